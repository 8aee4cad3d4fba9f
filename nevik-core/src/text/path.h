#pragma once
// Windows path text: both `\` and `/` separate.

#include <string>
#include <string_view>

namespace nevik::text {

inline bool is_path_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// `folder` and `name` with a backslash between them, unless `folder`
// already ends with a separator.
std::u16string join_path(std::u16string_view folder, std::u16string_view name);

// The folder part of `path` (without the trailing separator), or empty when
// the path has no separator.
std::u16string_view parent_path(std::u16string_view path);

}  // namespace nevik::text
