#include "os-win32/win32_internal.h"

#include <vector>

namespace nevik::win32 {

// ---- Processes ----

std::expected<os::CreatedProcess, os::Win32Code> Win32System::create_process(
    const os::ProcessCreation& creation) {
  // CreateProcessW may write into the command line buffer, so it gets a copy.
  std::u16string command_line = creation.command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(creation.application_name ? wide(*creation.application_name) : nullptr,
                      wide(command_line), nullptr, nullptr, creation.inherit_handles,
                      creation.creation_flags, nullptr,
                      creation.current_directory ? wide(*creation.current_directory) : nullptr,
                      &startup, &started)) {
    return std::unexpected(last_error());
  }
  return os::CreatedProcess{os::Handle(*this, reinterpret_cast<std::uintptr_t>(started.hProcess)),
                            os::Handle(*this, reinterpret_cast<std::uintptr_t>(started.hThread)),
                            started.dwProcessId, started.dwThreadId};
}

os::Win32Code Win32System::debug_set_process_kill_on_exit(bool kill_on_exit) {
  return result(DebugSetProcessKillOnExit(kill_on_exit));
}

os::Win32Code Win32System::debug_active_process_stop(std::uint32_t process_id) {
  return result(DebugActiveProcessStop(process_id));
}

std::expected<std::uint32_t, os::Win32Code> Win32System::resume_thread(const os::Handle& thread) {
  const DWORD previous = ResumeThread(handle_of(thread));
  if (previous == static_cast<DWORD>(-1)) return std::unexpected(last_error());
  return previous;
}

os::Win32Code Win32System::terminate_process(const os::Handle& process, std::uint32_t exit_code) {
  return result(TerminateProcess(handle_of(process), exit_code));
}

std::expected<std::uint32_t, os::Win32Code> Win32System::exit_code(const os::Handle& process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(handle_of(process), &code)) return std::unexpected(last_error());
  return code;
}

std::uint32_t Win32System::current_process_id() { return GetCurrentProcessId(); }

std::expected<std::u16string, os::Win32Code> Win32System::own_program_path() {
  // A truncated result fills the buffer exactly; grow until it fits.
  for (std::uint32_t units = MAX_PATH;; units *= 2) {
    std::u16string path(units, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, wide(path), units);
    if (length == 0) return std::unexpected(last_error());
    if (length < units) {
      path.resize(length);
      return path;
    }
    if (units >= max_path_units) return std::unexpected(os::error::insufficient_buffer);
  }
}

}  // namespace nevik::win32
