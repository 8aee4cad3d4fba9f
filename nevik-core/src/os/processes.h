#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

// CreateProcessW without security attributes, with the inherited
// environment and a STARTUPINFOW that has only its size set.
struct ProcessCreation {
  std::optional<std::u16string> application_name;
  std::u16string command_line;
  bool inherit_handles = false;
  std::uint32_t creation_flags = 0;
  std::optional<std::u16string> current_directory;
};

struct CreatedProcess {
  Handle process;
  Handle thread;
  std::uint32_t process_id = 0;
  std::uint32_t thread_id = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // CreateProcessW.
  virtual std::expected<CreatedProcess, Win32Code> create_process(const ProcessCreation& creation) = 0;
  // DebugSetProcessKillOnExit.
  virtual Win32Code debug_set_process_kill_on_exit(bool kill_on_exit) = 0;
  // DebugActiveProcessStop.
  virtual Win32Code debug_active_process_stop(std::uint32_t process_id) = 0;
  // ResumeThread; returns the previous suspend count.
  virtual std::expected<std::uint32_t, Win32Code> resume_thread(const Handle& thread) = 0;
  // TerminateProcess.
  virtual Win32Code terminate_process(const Handle& process, std::uint32_t exit_code) = 0;
  // GetExitCodeProcess; 259 (STILL_ACTIVE) while the process runs.
  virtual std::expected<std::uint32_t, Win32Code> exit_code(const Handle& process) = 0;
  // GetCurrentProcessId.
  virtual std::uint32_t current_process_id() = 0;
  // GetModuleFileNameW(nullptr), the full path of the running program.
  virtual std::expected<std::u16string, Win32Code> own_program_path() = 0;
};

}  // namespace nevik::os
