#include "taskmgr/entrypoints/launcher/dispatch.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

struct Form {
  std::u16string_view option;
  LauncherMode mode;
  // Arguments after the option; none means any number, all ignored.
  std::optional<std::size_t> further;
};

// Looked up by the whole option text, so options of one length (such as
// --nevik-launch and --task-manager) are told apart.
constexpr std::array forms{
    Form{nevik_launch_option, LauncherMode::nevik_launch, std::nullopt},
    Form{u"--native", LauncherMode::native, 0},
    Form{u"--probe-ui", LauncherMode::probe_ui, 2},
    Form{u"--probe-child", LauncherMode::probe_child, 0},
    Form{u"--task-manager", LauncherMode::task_manager, std::nullopt},
};

}  // namespace

LauncherMode choose_launcher_mode(std::span<const std::u16string> arguments) {
  if (arguments.empty()) return LauncherMode::rejected;
  const std::u16string& first = arguments.front();
  const auto form = std::ranges::find(forms, std::u16string_view(first), &Form::option);
  if (form == forms.end()) return LauncherMode::rejected;
  const std::size_t further = arguments.size() - 1;
  if (form->further && further != *form->further) return LauncherMode::rejected;
  if (form->mode == LauncherMode::probe_ui) {
    // Image and owner are used as text; anything that is not valid Unicode
    // cannot name either.
    for (const std::u16string& argument : arguments.subspan(1)) {
      if (!text::is_valid_utf16(argument)) return LauncherMode::rejected;
    }
  }
  return form->mode;
}

}  // namespace nevik::taskmgr
