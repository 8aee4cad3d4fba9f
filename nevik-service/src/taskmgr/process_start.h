#pragma once
// What every start of a program shares: the system directory it starts in,
// and the retry while the program file is still held.

#include <expected>
#include <string>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

// GetSystemDirectoryW with room for 1024 units; noSystemDirectory when it
// fails.
std::expected<std::u16string, TaskmgrError> read_system_directory(os::System& system);

// CreateProcessW with `creation`. A sharing violation is tried again every
// 250 ms until 10 s after the first attempt, then it is programBusy around
// the Windows failure; any other failure is the Windows failure at once.
std::expected<os::CreatedProcess, TaskmgrError> create_process_while_busy(
    os::System& system, const os::ProcessCreation& creation);

// ShellExecuteExW with "runas": `file` with `parameters`, hidden, in the
// system directory, its process handle kept and the call synchronous. The
// shell's failure is `shell_failure` of its code; a start that gave no
// process is helperNotStarted. The caller waits as its start needs.
std::expected<os::Handle, TaskmgrError> start_elevated(
    os::System& system, std::u16string file, std::u16string parameters,
    TaskmgrError (*shell_failure)(os::Win32Code));

}  // namespace nevik::taskmgr
