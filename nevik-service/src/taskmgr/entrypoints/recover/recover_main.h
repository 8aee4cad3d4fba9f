#pragma once
// The recovery program's entry: its command line, the elevated relaunch
// through the consent prompt, and the one alert on failure.

#include <expected>
#include <functional>
#include <span>
#include <string>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

// What a recovery program command line asks for. Options are compared as
// whole arguments, exactly and case-sensitively.
enum class RecoverCommand {
  rejected,         // exit code 87, nothing done, nothing shown
  relaunch,         // no argument: restore through an elevated instance
  // --restore: here when elevated, else as relaunch; a relaunch's copy
  // that is not elevated fails with restoreNeedsAdmin instead.
  restore,
  uninstall_check,  // --uninstall-check
};

// `arguments` excludes the program name.
RecoverCommand choose_recover_command(std::span<const std::u16string> arguments);

// One operation of the recovery program, run in this process.
using RecoverOperation = std::function<std::expected<void, TaskmgrError>(os::System&)>;

// The operations behind the command line, both set (tests hand in their
// own to see the dispatch alone).
struct RecoverOperations {
  // Restores Windows Task Manager; run only in an elevated process.
  RecoverOperation restore;
  // Makes sure the product's launcher is no longer the IFEO Debugger; may
  // relaunch elevated itself.
  RecoverOperation uninstall_check;
};

// The program's own: restore_task_manager and uninstall_check.
RecoverOperations recover_operations();

// The recovery program's process entry; returns the process exit code:
// 0 done, 1 failed after one alert, 87 for a command line not accepted.
int recover_main(os::System& system, const RecoverOperations& operations);

}  // namespace nevik::taskmgr
