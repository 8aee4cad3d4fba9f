#include "taskmgr/entrypoints/launcher/window_program.h"

#include <string>

#include "diagnostics/service_issue.h"
#include "taskmgr/entrypoints/start/interface_start.h"
#include "text/path.h"
#include "util/path_trust.h"

namespace nevik::taskmgr {

std::expected<os::Handle, TaskmgrError> inspect_in_privileged_folder(os::System& system,
                                                                     std::u16string_view path,
                                                                     std::u16string_view folder) {
  auto held = util::inspect_path(system, path, folder);
  if (!held) {
    return std::unexpected(TaskmgrError::service(diagnostics::issue_for_path(held.error(), path)));
  }
  return std::move(*held);
}

std::expected<void, TaskmgrError> start_window_program(os::System& system,
                                                       std::u16string_view folder,
                                                       std::u16string_view image,
                                                       std::string_view owner, bool probe) {
  const std::u16string program = text::join_path(folder, image);
  auto held = inspect_in_privileged_folder(system, program, folder);
  if (!held) return std::unexpected(std::move(held.error()));
  // The program cannot be replaced while the window starts from it.
  auto started = start_interface(system, program, owner, probe);
  held->reset();
  return started;
}

}  // namespace nevik::taskmgr
