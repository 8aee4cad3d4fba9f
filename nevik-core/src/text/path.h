#pragma once
// Windows path text: both `\` and `/` separate.

#include <optional>
#include <string>
#include <string_view>

namespace nevik::text {

inline bool is_path_separator(char16_t c) { return c == u'\\' || c == u'/'; }

inline bool is_drive_letter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// `folder` and `name` with a backslash between them, unless `folder`
// already ends with a separator.
std::u16string join_path(std::u16string_view folder, std::u16string_view name);

// The folder that holds `path`, aware of roots ("C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", "\"): the parent of C:\A is C:\.
// Trailing separators are ignored; none for a root or a bare name.
std::optional<std::u16string_view> parent_folder(std::u16string_view path);

}  // namespace nevik::text
