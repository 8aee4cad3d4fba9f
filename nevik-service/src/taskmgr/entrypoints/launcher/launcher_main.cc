/*
 * Turns the process command line into one launcher mode and returns that mode's result as the exit
 * code. The mode is chosen before anything else runs, and the redirection setup comes ahead of the
 * handlers that follow it.
 */
#include "taskmgr/entrypoints/launcher/launcher_main.h"

#include <string>
#include <string_view>
#include <vector>

#include "taskmgr/entrypoints/launcher/dispatch.h"
#include "taskmgr/entrypoints/launcher/native_start.h"
#include "taskmgr/entrypoints/launcher/nevik_launch.h"
#include "taskmgr/entrypoints/launcher/task_manager_entry.h"
#include "taskmgr/entrypoints/launcher/window_check.h"
#include "text/command_line.h"
#include "util/elevation.h"

namespace nevik::taskmgr {
namespace {

constexpr int rejected_command_line = 87;

}  // namespace

int launcher_main(os::System& system) {
  const std::vector<std::u16string> elements =
      text::split_command_line(system.environment.command_line());
  // Drops the program name; `subspan(1)` requires at least one element in the split result.
  const std::span<const std::u16string> arguments = std::span(elements).subspan(1);
  const LauncherMode mode = choose_launcher_mode(arguments);
  // The two modes left out only return a fixed code, so they need no setup.
  if (mode != LauncherMode::probe_child && mode != LauncherMode::rejected) {
    util::trust_only_administrators_redirections(system);
  }
  switch (mode) {
    case LauncherMode::native:
      return start_windows_task_manager(system);
    case LauncherMode::probe_child:
      return 0;
    case LauncherMode::nevik_launch:
      return run_nevik_launch(system, arguments);
    case LauncherMode::probe_ui:
      // Both indexes exist because the dispatch accepts this mode only with exactly two arguments
      // after the option.
      return window_check(system, arguments[1], arguments[2]);
    case LauncherMode::task_manager:
      return task_manager_entry(system);
    case LauncherMode::rejected:
      break;
  }
  return rejected_command_line;
}

}  // namespace nevik::taskmgr
