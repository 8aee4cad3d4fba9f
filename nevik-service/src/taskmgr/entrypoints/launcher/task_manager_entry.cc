#include "taskmgr/entrypoints/launcher/task_manager_entry.h"

#include "log/launcher_log.h"
#include "taskmgr/entrypoints/launcher/native_start.h"
#include "taskmgr/entrypoints/launcher/window_route.h"
#include "util/parent_process.h"

namespace nevik::taskmgr {
namespace {

// An elevated restart passes through IFEO again and must reach Windows
// Task Manager. Any obstacle only means that this start is no restart.
bool is_elevated_restart(os::System& system) {
  const auto parent = system.processes.parent_process_id();
  if (!parent) return false;
  const auto event = system.sync.open_event(native_start_event_name(*parent),
                                            os::access::event_modify_state, /*inherit=*/false);
  if (!event) return false;
  // A parent younger than this process holds a reused id: the event then
  // belongs to the Task Manager that had the id before it.
  if (!util::open_older_process(system, *parent)) return false;
  // The native launcher stops waiting; if the signal is lost it waits out
  // its own limits, which costs nobody a Task Manager.
  (void)system.sync.set_event(*event);
  return true;
}

}  // namespace

int task_manager_entry(os::System& system) {
  if (is_elevated_restart(system)) {
    log::log_line(system, "Windows Task Manager restarted elevated", "opening it");
    return start_windows_task_manager(system);
  }
  const auto shown = product_window_route(system);
  if (shown) return 0;
  log::log_line(system, "Nevik launch failed; opening Windows Task Manager",
                shown.error().technical_text());
  return start_windows_task_manager(system);
}

}  // namespace nevik::taskmgr
