#include "taskmgr/entrypoints/launcher/native_start.h"

#include <expected>
#include <optional>

#include "base/try.h"
#include "i18n/messages.h"
#include "log/launcher_log.h"
#include "taskmgr/error.h"
#include "taskmgr/process_start.h"
#include "text/command_line.h"
#include "text/path.h"
#include "util/elevation.h"
#include "util/parent_process.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

constexpr std::uint32_t native_event_wait_ms = 60'000;
constexpr std::uint32_t native_event_grace_ms = 15'000;
constexpr std::uint32_t terminated_wait_ms = 1'000;
constexpr std::uint32_t elevated_copy_wait_ms = 30'000;

// Under debugging Windows does not apply the IFEO Debugger value; suspended
// so that the debugger is gone before Task Manager's first instruction.
constexpr std::uint32_t native_creation_flags = os::creation_flag::create_no_window |
                                                os::creation_flag::create_suspended |
                                                os::creation_flag::debug_only_this_process;

bool token_is_limited(os::System& system) {
  const auto token = system.security.open_current_process_token(os::access::token_query);
  if (!token) return false;
  const auto type = system.security.token_elevation_type(*token);
  return type && *type == os::elevation_type::limited;
}

bool is_windows_error(const TaskmgrError& error, diagnostics::NativeCode code) {
  return error.windows_code() == code;
}

std::expected<os::CreatedProcess, TaskmgrError> create_task_manager(os::System& system) {
  auto directory = NEVIK_TRY(read_system_directory(system));
  os::ProcessCreation creation;
  creation.application_name = text::join_path(directory, u"taskmgr.exe");
  creation.command_line = text::quote_command_argument(*creation.application_name);
  creation.inherit_handles = false;
  creation.creation_flags = native_creation_flags;
  creation.current_directory = std::move(directory);
  return create_process_while_busy(system, creation);
}

// The code of the first detach step that failed; success when all did.
os::Win32Code detach(os::System& system, const os::CreatedProcess& created) {
  if (const auto kept = system.processes.debug_set_process_kill_on_exit(false); !kept) {
    return kept.error();
  }
  if (const auto stopped = system.processes.debug_active_process_stop(created.process_id);
      !stopped) {
    return stopped.error();
  }
  const auto resumed = system.processes.resume_thread(created.thread);
  return resumed ? os::error::success : resumed.error();
}

std::expected<void, TaskmgrError> start_native(os::System& system) {
  const bool limited = token_is_limited(system);
  auto created = NEVIK_TRY(create_task_manager(system));

  // Only an administrator without elevation sees Task Manager restart itself
  // elevated; the event lets the launcher of that restart recognise it.
  os::Handle event;
  if (limited) {
    auto made = system.sync.create_event(native_start_event_name(created.process_id), true, false);
    if (made && !made->already_existed) event = std::move(made->event);
  }

  if (const os::Win32Code code = detach(system, created); code != os::error::success) {
    // The detach failure is what is reported; a Task Manager that cannot be
    // ended is waited for no longer than the limit below.
    (void)system.processes.terminate_process(created.process, 1);
    (void)system.sync.wait_one(created.process, terminated_wait_ms);
    return std::unexpected(
        TaskmgrError::wrapping(Kind::detachFailed, TaskmgrError::windows_failure(code)));
  }
  created.thread.reset();

  if (event) {
    const os::Handle* objects[] = {&event, &created.process};
    const auto woke = system.sync.wait_many(objects, false, native_event_wait_ms);
    if (woke && *woke == os::wait::object_0 + 1) {
      (void)system.sync.wait_one(event, native_event_grace_ms);
    }
  }
  return {};
}

// Runs the launcher's own program elevated with --native and returns its
// exit code.
std::expected<std::uint32_t, TaskmgrError> run_elevated_copy(os::System& system) {
  constexpr auto windows_failure = TaskmgrError::windows_failure;
  auto own_path = NEVIK_TRY_MAP(system.processes.own_program_path(), windows_failure);
  const auto process =
      NEVIK_TRY(start_elevated(system, std::move(own_path), u"--native", windows_failure));

  const auto waited = system.sync.wait_one(process, elevated_copy_wait_ms);
  if (!waited || *waited != os::wait::object_0) {
    return std::unexpected(TaskmgrError::of(Kind::helperBusy));
  }
  return NEVIK_TRY_MAP(system.processes.exit_code(process), windows_failure);
}

}  // namespace

std::u16string native_start_event_name(std::uint32_t process_id) {
  std::u16string name(native_start_event_prefix);
  for (const char digit : std::to_string(process_id)) name.push_back(static_cast<char16_t>(digit));
  return name;
}

int start_windows_task_manager(os::System& system) {
  auto started = start_native(system);
  if (started) return 0;
  TaskmgrError failure = std::move(started.error());

  // The elevated copy that meets 740 again without elevation fails here as
  // an elevated launcher does: elevating once more would start copy after
  // copy, each waiting for the next.
  if (!util::is_elevated(system) && is_windows_error(failure, os::error::elevation_required) &&
      !util::is_relaunched_copy(system)) {
    log::log_line(system, "Windows Task Manager requires elevation", "elevating native launcher");
    auto copy = run_elevated_copy(system);
    if (copy && *copy == 0) return 0;
    // A declined prompt is the user's answer, and a failing copy has shown
    // its own alert: neither is alerted again.
    if (copy || is_windows_error(copy.error(), os::error::cancelled)) {
      log::log_line(system, "Windows Task Manager launch did not complete",
                    "cancelled or reported by elevated launcher");
      return 1;
    }
    failure = std::move(copy.error());
  }

  const std::string text = failure.technical_text();
  log::log_line(system, "Windows Task Manager launch failed", text);
  i18n::show_alert(system, text);
  return 1;
}

}  // namespace nevik::taskmgr
