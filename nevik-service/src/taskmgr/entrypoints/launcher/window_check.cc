#include "taskmgr/entrypoints/launcher/window_check.h"

#include <expected>

#include "base/try.h"
#include "log/launcher_log.h"
#include "taskmgr/entrypoints/launcher/window_program.h"
#include "taskmgr/journal.h"
#include "taskmgr/platform_error.h"
#include "text/utf.h"
#include "util/known_folders.h"

namespace nevik::taskmgr {
namespace {

constexpr int rejected_command_line = 87;

std::expected<void, TaskmgrError> check_window(os::System& system, std::u16string_view image,
                                               std::u16string_view owner) {
  const auto folder =
      NEVIK_TRY_MAP(util::find_privileged_folder(system), privileged_folder_failure);
  auto held = NEVIK_TRY(inspect_in_privileged_folder(system, folder, folder));
  // The dispatch let only valid UTF-16 through, so the owner converts exactly.
  auto started = start_window_program(system, folder, image, text::to_utf8(owner), /*probe=*/true);
  held.reset();
  return started;
}

}  // namespace

int window_check(os::System& system, std::u16string_view image, std::u16string_view owner) {
  // The name rule keeps the image a plain file name inside the folder.
  if (!is_window_image_name(image)) return rejected_command_line;
  const auto checked = check_window(system, image, owner);
  if (checked) return 0;
  log::log_line(system, "enable check failed", checked.error().technical_text());
  return 1;
}

}  // namespace nevik::taskmgr
