/*
 * Works on the text of Windows paths alone, without asking the file system. The length of the root
 * is found first, and the search for a parent then moves backwards from the end and never cuts
 * into that root. Joining only looks at the folder's last character.
 */
#include "text/path.h"

namespace nevik::text {
namespace {

// End of the path component that starts at `from`.
std::size_t component_end(std::u16string_view path, std::size_t from) {
  while (from < path.size() && !is_path_separator(path[from])) ++from;
  return from;
}

std::size_t with_separator(std::u16string_view path, std::size_t at) {
  return at < path.size() && is_path_separator(path[at]) ? at + 1 : at;
}

bool is_drive_at(std::u16string_view path, std::size_t at) {
  return at + 1 < path.size() && is_drive_letter(path[at]) && path[at + 1] == u':';
}

// Length of the root of a Windows path ("C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", "\"), zero for a relative path.
std::size_t root_length(std::u16string_view path) {
  // For "\\server\share\x" the server ends at 8 and the share at 14, so the root is 15 long with
  // its separator. Without a share the whole path is root.
  const auto unc_root = [&](std::size_t server) {
    const std::size_t server_end = component_end(path, server);
    if (server_end >= path.size()) return server_end;
    return with_separator(path, component_end(path, server_end + 1));
  };
  // Must come before the plain "\\" test, which would take the "?" or "." for a server name.
  if (path.size() >= 4 && is_path_separator(path[0]) && is_path_separator(path[1]) &&
      (path[2] == u'?' || path[2] == u'.') && is_path_separator(path[3])) {
    if (is_drive_at(path, 4)) return with_separator(path, 6);
    const std::u16string_view unc = path.substr(4, 3);
    if (unc.size() == 3 && (unc[0] == u'U' || unc[0] == u'u') && (unc[1] == u'N' || unc[1] == u'n') &&
        (unc[2] == u'C' || unc[2] == u'c') && 7 < path.size() && is_path_separator(path[7])) {
      return unc_root(8);
    }
    return with_separator(path, component_end(path, 4));
  }
  if (path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1])) return unc_root(2);
  if (is_drive_at(path, 0)) return with_separator(path, 2);
  if (!path.empty() && is_path_separator(path[0])) return 1;
  return 0;
}

}  // namespace

// The result is a view into `path` and must not outlive the caller's text.
std::optional<std::u16string_view> parent_folder(std::u16string_view path) {
  const std::size_t root = root_length(path);
  std::size_t end = path.size();
  while (end > root && is_path_separator(path[end - 1])) --end;
  // An empty path or a bare root has no parent.
  if (end == root) return std::nullopt;
  std::size_t start = end;
  while (start > root && !is_path_separator(path[start - 1])) --start;
  while (start > root && is_path_separator(path[start - 1])) --start;
  // "C:\a" gives "C:\" with its separator kept, while a lone relative name such as "a" gives none.
  if (start == root) {
    if (root == 0) return std::nullopt;
    return path.substr(0, root);
  }
  // Separators around the last component are gone: "C:\a\\b\" gives "C:\a".
  return path.substr(0, start);
}

std::u16string join_path(std::u16string_view folder, std::u16string_view name) {
  std::u16string joined(folder);
  // An empty folder gets no separator, which would turn a relative name into a rooted one.
  if (!joined.empty() && !is_path_separator(joined.back())) joined.push_back(u'\\');
  joined += name;
  return joined;
}

}  // namespace nevik::text
