/*
 * Answers the program's shell calls from the simulated machine's shared state and from a few
 * settings of its own. Each seam call does its work in a lambda passed to journaled, which logs
 * the call first and lets an injected failure replace that work. Setters shape later answers. The
 * shell's process id lives in the shared state, while its window and thread stay in this class.
 */
#include "os-sim/sim_state.h"
#include "base/try.h"

namespace nevik::sim {

namespace {
constexpr os::Win32Code invalid_window_handle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
}  // namespace

// ---- Shell ----

void SimShell::set_consent(Consent consent) { consent_ = consent; }

void SimShell::set_shell_execute_without_process(bool without) { without_process_ = without; }

os::Result<std::u16string, os::HResult> SimShell::known_folder_path(const os::Guid& folder,
                                                                        std::uint32_t flags) {
  const KnownFolderRequest record{folder, flags};
  return journaled(*state_, Call::known_folder_path, record, [&]() -> std::expected<std::u16string, os::HResult> {
    const auto it = state_->known_folders.find(folder);
    // The HRESULT form of Win32 error 2, file not found; a folder that is registered with a
    // failure returns that code instead.
    if (it == state_->known_folders.end()) return std::unexpected(static_cast<os::HResult>(0x80070002u));
    if (const auto* failure = std::get_if<os::HResult>(&it->second)) return std::unexpected(*failure);
    return std::get<std::u16string>(it->second);
  });
}

os::Result<os::ShellExecuted, os::Win32Code> SimShell::shell_execute(
    const os::ShellExecution& execution) {
  return journaled(*state_, Call::shell_execute, execution, [&]() -> std::expected<os::ShellExecuted, os::Win32Code> {
    const bool runas = execution.verb == u"runas";
    // Consent comes before the lookup, so a declined prompt gives cancelled even when the program
    // does not exist.
    if (runas && consent_ == Consent::decline) return std::unexpected(os::error::cancelled);
    // Programs are stored under folded keys: C:/App/X.exe is looked up as c:\app\x.exe.
    if (!state_->programs.contains(path_key(execution.file))) {
      return std::unexpected(os::error::file_not_found);
    }

    os::ProcessCreation creation;
    creation.application_name = execution.file;
    // The quotes keep a path with spaces as one argument: C:\a b.exe with /x becomes "C:\a b.exe"
    // /x.
    creation.command_line = u"\"" + execution.file + u"\"";
    if (!execution.parameters.empty()) creation.command_line += u" " + execution.parameters;
    if (!execution.directory.empty()) creation.current_directory = execution.directory;
    auto created = NEVIK_TRY(state_->sim->spawn(creation, runas));
    os::ShellExecuted result;
    // The process has been spawned either way; this decides only whether the caller receives its
    // handle.
    if ((execution.mask & os::see_mask::nocloseprocess) && !without_process_) {
      result.process = std::move(created.process);
    }
    return result;
  });
}

os::Result<std::int32_t, os::Win32Code> SimShell::message_box(std::u16string_view text, std::u16string_view caption,
                                     std::uint32_t style) {
  // The record owns copies of both texts, because the journal entry outlasts the caller's views.
  const MessageBoxRecord record{std::u16string(text), std::u16string(caption), style};
  return journaled(*state_, Call::message_box, record,
                   []() -> std::expected<std::int32_t, os::Win32Code> { return 1; });  // IDOK
}

// ---- The desktop shell's window, the foreground ----

void SimShell::set_shell_window(std::uintptr_t window, std::uint32_t thread_id,
                                  std::uint32_t process_id) {
  shell_window_ = window;
  shell_thread_ = thread_id;
  state_->shell_pid = process_id;
}

void SimShell::set_shell_process(const SimProcess& shell) {
  // Erasing comes first: if the new shell reuses the old id, erasing afterwards would remove the
  // process just added.
  state_->processes.erase(state_->shell_pid);
  state_->sim->add_process(shell);
  state_->shell_pid = shell.process_id;
}

std::uint32_t SimShell::shell_process_id() const { return state_->shell_pid; }

std::optional<std::uintptr_t> SimShell::shell_window() {
  return journaled(*state_, Call::shell_window, call_arguments(), [&]() -> std::optional<std::uintptr_t> {
    if (shell_window_ == 0) return std::nullopt;
    return shell_window_;
  });
}

os::Result<os::WindowOwner, os::Win32Code> SimShell::window_thread_process_id(std::uintptr_t window) {
  return journaled(*state_, Call::window_thread_process_id, call_arguments(window), [&]() -> std::expected<os::WindowOwner, os::Win32Code> {
    // Zero needs its own test, since with no shell shell_window_ is 0 too and would match.
    if (window == 0 || window != shell_window_) return std::unexpected(invalid_window_handle);
    // A shell window set with thread 0 stands for a call that failed.
    if (shell_thread_ == 0) return std::unexpected(invalid_window_handle);
    return os::WindowOwner{shell_thread_, state_->shell_pid};
  });
}

os::Result<void, os::Win32Code> SimShell::allow_set_foreground_window(std::uint32_t process_id) {
  return journaled(*state_, Call::allow_set_foreground_window, process_id, [&]() -> std::expected<void, os::Win32Code> {
    // 0xFFFFFFFF is ASFW_ANY, which names no single process and so skips the lookup.
    if (process_id != 0xFFFFFFFFu && !state_->processes.contains(process_id)) {
      return std::unexpected(os::error::invalid_parameter);
    }
    return {};
  });
}

}  // namespace nevik::sim
