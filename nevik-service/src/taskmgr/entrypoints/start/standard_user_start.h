#pragma once
// Starting a program as the signed-in user with a standard token: when the
// launcher's own token is a full elevated one, the desktop shell becomes the
// new process's parent, so that the process inherits the shell's token.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

// The access the shell process is opened with: SYNCHRONIZE,
// PROCESS_QUERY_LIMITED_INFORMATION and PROCESS_CREATE_PROCESS.
inline constexpr std::uint32_t shell_process_access = 0x00101080;

// True for a token of elevation type full whose TokenIsElevated is set;
// false for the types default and limited (TokenElevation is then not
// asked). A failing query is an error.
std::expected<bool, TaskmgrError> is_full_elevated(os::System& system, const os::Handle& token);

// A process started for the user: the handle, which the caller owns, and
// the id CreateProcessW gave it.
struct StartedProcess {
  os::Handle process;
  std::uint32_t process_id = 0;
};

// Creates `image_path` with the quoted arguments, the default environment of
// the launcher's account and the system directory as current directory,
// with `parent` (a process handle with PROCESS_CREATE_PROCESS) as parent
// when given. Retries for 10 seconds, every 250 ms, while the program file
// is locked (programBusy after that). Returns the process; the thread
// handle is closed.
std::expected<StartedProcess, TaskmgrError> create_child_process(
    os::System& system, std::u16string_view image_path, std::span<const std::u16string> arguments,
    const os::Handle* parent);

// Starts `image_path` with `arguments` as the signed-in standard user:
// directly when the launcher is not fully elevated, else as a child of the
// desktop shell. Fails with noShell, noStandardToken (the shell runs as
// another account or is itself elevated), the errors of
// create_child_process, or a Windows failure; access to the shell that
// stays denied after SeDebugPrivilege is tried is code 5.
std::expected<StartedProcess, TaskmgrError> start_as_standard_user(
    os::System& system, std::u16string_view image_path, std::span<const std::u16string> arguments);

}  // namespace nevik::taskmgr
