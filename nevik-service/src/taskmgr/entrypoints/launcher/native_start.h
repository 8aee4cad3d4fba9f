#pragma once
// The one way the launcher starts the real Windows Task Manager while the
// IFEO Debugger value points at the launcher: taskmgr.exe is created under
// debugging, which Windows starts without consulting that value, and the
// debugger detaches before the first instruction runs.

#include <cstdint>
#include <string>
#include <string_view>

#include "os/system.h"

namespace nevik::taskmgr {

// Named after the process id of a Task Manager that a launcher with a
// limited token started; the launcher that Windows runs for that Task
// Manager's elevated restart finds and signals it.
inline constexpr std::u16string_view native_start_event_prefix = u"Local\\Nevik.Taskmgr.Native.";
std::u16string native_start_event_name(std::uint32_t process_id);

// Starts Windows Task Manager, through an elevated copy of the launcher
// when Windows requires elevation (never from such a copy itself). Returns
// the exit code: 0 when Task Manager was started, 1 when not (logged, and
// alerted unless the user declined the consent prompt or the elevated copy
// alerted itself).
int start_windows_task_manager(os::System& system);

}  // namespace nevik::taskmgr
