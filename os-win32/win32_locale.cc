/*
 * Reads the user's UI languages in two steps: preferred_ui_languages_size asks for the length in
 * characters, and preferred_ui_languages fills a buffer of that length.
 */
#include "os-win32/win32_locale.h"

#include "os-win32/win32_internal.h"

#include <vector>

namespace nevik::win32 {

// ---- Locale ----

std::uint16_t Locale::user_default_ui_language() { return GetUserDefaultUILanguage(); }

os::Result<std::uint32_t, os::Win32Code> Locale::preferred_ui_languages_size(std::uint32_t flags) {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(flags, &count, nullptr, &size)) {
    return std::unexpected(last_error());
  }
  return size;
}

os::Result<std::u16string, os::Win32Code> Locale::preferred_ui_languages(std::uint32_t flags,
                                                                         std::uint32_t size) {
  std::u16string list(size, u'\0');
  ULONG count = 0;
  ULONG written = size;
  // With size 0 the null buffer makes this a size query, and the resize below then gives an empty
  // list.
  if (!GetUserPreferredUILanguages(flags, &count, size == 0 ? nullptr : wide(list), &written)) {
    return std::unexpected(last_error());
  }
  // The count includes the NULs: en-US alone takes 7 units, its own NUL and the list's closing
  // one.
  list.resize(written < size ? written : size);
  return list;
}

}  // namespace nevik::win32
