#include "text/path.h"

namespace nevik::text {

std::u16string join_path(std::u16string_view folder, std::u16string_view name) {
  std::u16string joined(folder);
  if (!joined.empty() && !is_path_separator(joined.back())) joined.push_back(u'\\');
  joined += name;
  return joined;
}

std::u16string_view parent_path(std::u16string_view path) {
  const auto slash = path.find_last_of(u"\\/");
  if (slash == std::u16string_view::npos) return {};
  return path.substr(0, slash);
}

}  // namespace nevik::text
