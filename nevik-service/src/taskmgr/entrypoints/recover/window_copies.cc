/*
 * Lists the privileged folder and deletes the entries whose names have one of the accepted copy
 * shapes. The recovery record is read first, because the image it may still name has to be known
 * before the first deletion. Names are matched without regard to ASCII case, and the outcome of a
 * deletion does not affect the rest of the pass.
 */
#include "taskmgr/entrypoints/recover/window_copies.h"

#include <optional>
#include <string>

#include "base/try.h"
#include "taskmgr/journal.h"
#include "taskmgr/recovery_record.h"
#include "text/lower_case.h"
#include "text/path.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

constexpr std::u16string_view exe_suffix = u".exe";
constexpr std::u16string_view old_name = u"nevik-taskmgr-ui.old.exe";
constexpr std::u16string_view numbered_old_prefix = u"nevik-taskmgr-ui.old-";

bool starts_with_ignoring_ascii_case(std::u16string_view name, std::u16string_view prefix) {
  return name.size() >= prefix.size() &&
         text::equals_ignoring_ascii_case(name.substr(0, prefix.size()), prefix);
}

bool ends_with_ignoring_ascii_case(std::u16string_view name, std::u16string_view suffix) {
  return name.size() >= suffix.size() &&
         text::equals_ignoring_ascii_case(name.substr(name.size() - suffix.size()), suffix);
}

// The image that a record not yet restored still names; none otherwise, and
// none when the record cannot be read (the cleanup then ends).
std::expected<std::optional<std::u16string>, TaskmgrError> protected_name(
    os::System& system, std::u16string_view folder) {
  const auto record = NEVIK_TRY(read_recovery_record(system, folder));
  if (!record || record->phase == Phase::restored) return std::optional<std::u16string>();
  return std::optional<std::u16string>(text::to_utf16(record->image));
}

}  // namespace

bool is_window_program_copy_name(std::u16string_view name) {
  if (is_window_image_name(name) || text::equals_ignoring_ascii_case(name, old_name)) return true;
  // The exact length, 21 + 1 + 4 = 26 characters, leaves room for one digit between prefix and
  // suffix and makes the index below valid. "nevik-taskmgr-ui.old-2.exe" passes; "old-1" and
  // "old-10" do not.
  if (name.size() == numbered_old_prefix.size() + 1 + exe_suffix.size() &&
      starts_with_ignoring_ascii_case(name, numbered_old_prefix) &&
      ends_with_ignoring_ascii_case(name, exe_suffix)) {
    const char16_t digit = name[numbered_old_prefix.size()];
    return digit >= u'2' && digit <= u'9';
  }
  return false;
}

void clean_window_program_copies(os::System& system, std::u16string_view folder) {
  const auto spared = protected_name(system, folder);
  // With an unreadable record the image to spare is unknown, so nothing is deleted at all.
  if (!spared) return;

  auto search = system.files.find_first_file(text::join_path(folder, u"*"), os::find_info::basic,
                                             os::find_flag::none);
  if (!search) return;
  std::optional<os::FoundFile> entry = std::move(search->first);
  while (entry) {
    const std::u16string& name = entry->name;
    // `spared` is an optional inside an expected: the first star reaches the optional, the second
    // the name. An empty optional spares nothing.
    if (text::is_valid_utf16(name) && is_window_program_copy_name(name) &&
        !(*spared && text::equals_ignoring_ascii_case(name, **spared))) {
      // A copy still in use stays; the next cleanup tries it again.
      (void)system.files.delete_file(text::join_path(folder, name));
    }
    // The end of the listing and a failed call both give no entry, which ends the loop.
    auto next = system.files.find_next_file(search->search);
    entry = next ? std::optional<os::FoundFile>(std::move(*next)) : std::nullopt;
  }
}

}  // namespace nevik::taskmgr
