#pragma once
// The mode --task-manager: every start of taskmgr.exe that Windows sends to
// the launcher through the IFEO Debugger value ends here. The user always
// gets a Task Manager: the product's window, or Windows' own.

#include "os/system.h"

namespace nevik::taskmgr {

// Recognises Windows Task Manager, natively started by a launcher,
// restarting itself elevated (its native start event exists and it was
// created no later than this process): signals the event and starts
// Windows Task Manager. Otherwise runs the product window route and, when
// that fails, logs why and starts Windows Task Manager. Returns 0 when the
// product window was shown, else the code of start_windows_task_manager.
// The arguments after --task-manager (the intercepted command line) are
// not used.
int task_manager_entry(os::System& system);

}  // namespace nevik::taskmgr
