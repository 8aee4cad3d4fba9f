/*
 * Compares the Debugger value now in the registry with the launch command of this installation's
 * folder and, only on an exact match, hands over to the full restore, in this process or in an
 * elevated one.
 */
#include "taskmgr/entrypoints/recover/uninstall_check.h"

#include "base/try.h"
#include "taskmgr/entrypoints/recover/elevated_helper.h"
#include "taskmgr/entrypoints/recover/restore.h"
#include "taskmgr/ifeo_key.h"
#include "taskmgr/observation.h"
#include "taskmgr/platform_error.h"
#include "util/elevation.h"
#include "util/known_folders.h"

namespace nevik::taskmgr {

std::expected<void, TaskmgrError> uninstall_check(os::System& system) {
  const auto folder =
      NEVIK_TRY_MAP(util::find_privileged_folder(system), privileged_folder_failure);
  // Returning here, before elevation is looked at, keeps another program's value from ever leading
  // to an elevated instance.
  if (NEVIK_TRY(observe_ifeo_key_or_error(system)).debugger != expected_debugger_value(folder)) {
    return {};
  }

  if (util::is_elevated(system)) return restore_task_manager(system);
  // The elevated instance does the whole restore, not this check again.
  return restore_in_elevated_instance(system);
}

}  // namespace nevik::taskmgr
