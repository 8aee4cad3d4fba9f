#pragma once
// --uninstall-check: for a caller such as the product's uninstaller, makes
// sure the product's launcher is no longer the IFEO Debugger of taskmgr.exe.
// It asks for no rights and changes nothing unless the Debugger value is
// byte for byte this installation's launch command.

#include <expected>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

// When Debugger is exactly the launch command of the privileged folder:
// restores Windows Task Manager in this process if it is elevated, else
// through an elevated instance of the running program started with
// --restore. Any other key (none, no Debugger, another value, whatever
// UseFilter or subkeys say) is success without a change. Fails with `service`
// when the privileged folder cannot be determined, with the observation's
// failure (registryCallFailed, valueTooLong), with `io` when the running
// program's path is unknown, or with the restore's or the relaunch's error.
std::expected<void, TaskmgrError> uninstall_check(os::System& system);

}  // namespace nevik::taskmgr
