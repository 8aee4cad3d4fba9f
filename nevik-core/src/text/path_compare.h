#pragma once
// Whether one Windows path lies within another, by their components: no
// file system is asked, nothing is resolved.

#include <string_view>

namespace nevik::text {

enum class PathRelation { equal, inside, outside };

// Both paths are split into a prefix ("C:", "\\server\share", "\\?\C:",
// "\\?\UNC\server\share", "\\?\name", "\\.\name"), a root separator and
// names; `\` and `/` both separate and "." is dropped. Walking both
// together, drive letters and other prefixes compare ignoring ASCII case
// (prefixes of different forms never match), root separators match each
// other, and names are equal when byte-equal or equal after Unicode
// lower-casing. `path` equals `base` when both end together and lies inside
// it when `base` ends first.
PathRelation path_relation(std::u16string_view path, std::u16string_view base);

}  // namespace nevik::text
