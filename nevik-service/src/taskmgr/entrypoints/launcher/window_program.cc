/*
 * Inspects paths against the privileged folder and starts a window program while holding the
 * handle its inspection returned. The folder's own handle stays with the caller, who must keep it
 * until the start returns.
 */
#include "taskmgr/entrypoints/launcher/window_program.h"

#include <string>

#include "base/try.h"
#include "taskmgr/entrypoints/start/interface_start.h"
#include "taskmgr/platform_error.h"
#include "text/path.h"
#include "util/path_trust.h"

namespace nevik::taskmgr {

std::expected<os::Handle, TaskmgrError> inspect_in_privileged_folder(os::System& system,
                                                                     std::u16string_view path,
                                                                     std::u16string_view folder) {
  return NEVIK_TRY_MAP(util::inspect_path(system, path, folder), to_path_issue_failure(path));
}

std::expected<void, TaskmgrError> start_window_program(os::System& system,
                                                       std::u16string_view folder,
                                                       std::u16string_view image,
                                                       std::string_view owner, bool probe) {
  const std::u16string program = text::join_path(folder, image);
  // A failed inspection returns here, before any start is attempted.
  auto held = NEVIK_TRY(inspect_in_privileged_folder(system, program, folder));
  // The program cannot be replaced while the window starts from it.
  auto started = start_interface(system, program, owner, probe);
  // `started` already holds the outcome, so the handle is released after success and failure
  // alike, and releasing it cannot change the result.
  held.reset();
  return started;
}

}  // namespace nevik::taskmgr
