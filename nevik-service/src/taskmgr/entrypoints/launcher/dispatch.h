#pragma once
// Which mode a launcher command line asks for. Options are compared as
// whole arguments, exactly and case-sensitively.

#include <span>
#include <string>
#include <string_view>

namespace nevik::taskmgr {

inline constexpr std::u16string_view nevik_launch_option = u"--nevik-launch";

enum class LauncherMode {
  rejected,      // no accepted form: exit code 87, nothing else
  nevik_launch,  // --nevik-launch, anything after
  native,        // --native
  probe_ui,      // --probe-ui image owner
  probe_child,   // --probe-child
  task_manager,  // --task-manager, anything after (the intercepted command line)
};

// `arguments` excludes the program name.
LauncherMode choose_launcher_mode(std::span<const std::u16string> arguments);

}  // namespace nevik::taskmgr
