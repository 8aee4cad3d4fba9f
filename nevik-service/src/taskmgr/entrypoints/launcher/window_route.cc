#include "taskmgr/entrypoints/launcher/window_route.h"

#include "base/try.h"
#include "taskmgr/entrypoints/launcher/window_program.h"
#include "taskmgr/journal.h"
#include "taskmgr/platform_error.h"
#include "taskmgr/recovery_record.h"
#include "text/utf.h"
#include "util/known_folders.h"

namespace nevik::taskmgr {

std::expected<void, TaskmgrError> product_window_route(os::System& system) {
  const auto folder =
      NEVIK_TRY_MAP(util::find_privileged_folder(system), privileged_folder_failure);
  // Held until the window has started, so the folder cannot be swapped for
  // another while its record and program are used.
  auto held = NEVIK_TRY(inspect_in_privileged_folder(system, folder, folder));

  const auto record = NEVIK_TRY(read_recovery_record(system, folder));
  if (!record) return std::unexpected(TaskmgrError::of(TaskmgrError::Kind::recordMissing));
  const Journal& journal = *record;
  if (journal.phase != Phase::active) {
    return std::unexpected(TaskmgrError::of(TaskmgrError::Kind::notActive));
  }

  // The record was validated: its image is a window program name, never a path.
  auto started = start_window_program(system, folder, text::to_utf16(journal.image),
                                      journal.owner, /*probe=*/false);
  held.reset();
  return started;
}

}  // namespace nevik::taskmgr
