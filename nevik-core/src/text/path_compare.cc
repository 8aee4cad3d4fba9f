/*
 * Splits both paths into a prefix, a root flag and names, then walks the two name lists in step to
 * tell whether one path equals the other, lies inside it or does neither. Prefix and root have to
 * match before a name is looked at. The parts are views into the caller's text, so no text is
 * copied until two names differ and have to be lower-cased.
 */
#include "text/path_compare.h"

#include <string>
#include <vector>

#include "text/lower_case.h"
#include "text/path.h"

namespace nevik::text {
namespace {

enum class PrefixKind { none, verbatim, verbatim_unc, verbatim_disk, device, unc, disk };

struct Components {
  PrefixKind kind = PrefixKind::none;
  std::u16string_view prefix;
  bool root = false;
  std::vector<std::u16string_view> names;
};

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool is_drive(std::u16string_view text, std::size_t at) {
  return at + 1 < text.size() && ascii_lower(text[at]) >= u'a' && ascii_lower(text[at]) <= u'z' &&
         text[at + 1] == u':';
}

// End of the component that starts at `from`.
std::size_t component_end(std::u16string_view path, std::size_t from) {
  while (from < path.size() && !is_path_separator(path[from])) ++from;
  return from;
}

// "server\share" from `from` on: the end of the share name.
std::size_t server_share_end(std::u16string_view path, std::size_t from) {
  const std::size_t server = component_end(path, from);
  // Without a separator after the server, the prefix ends with the server. In `\\server\share\x`,
  // read from 2, the server ends at 8 and the share at 14.
  return server < path.size() ? component_end(path, server + 1) : server;
}

Components split(std::u16string_view path) {
  Components out;
  std::size_t at = 0;
  const auto sep = [&](std::size_t i) { return i < path.size() && is_path_separator(path[i]); };
  // Tested before the plain UNC case, because these forms begin with two separators as well and
  // would be taken for a server and share.
  if (sep(0) && sep(1) && path.size() > 2 && (path[2] == u'?' || path[2] == u'.') && sep(3)) {
    if (path[2] == u'.') {
      out.kind = PrefixKind::device;
      at = component_end(path, 4);
    } else if (is_drive(path, 4) && (path.size() == 6 || sep(6))) {
      out.kind = PrefixKind::verbatim_disk;
      at = 6;
    } else if (path.size() >= 8 && ascii_lower(path[4]) == u'u' && ascii_lower(path[5]) == u'n' &&
               ascii_lower(path[6]) == u'c' && sep(7)) {
      out.kind = PrefixKind::verbatim_unc;
      at = server_share_end(path, 8);
    } else {
      out.kind = PrefixKind::verbatim;
      at = component_end(path, 4);
    }
  } else if (sep(0) && sep(1)) {
    out.kind = PrefixKind::unc;
    at = server_share_end(path, 2);
  } else if (is_drive(path, 0)) {
    out.kind = PrefixKind::disk;
    at = 2;
  }
  out.prefix = path.substr(0, at);
  // Every prefix but a drive's stands for a root of its own ("\\server\share"
  // is the root of that share).
  out.root = sep(at) || (out.kind != PrefixKind::none && out.kind != PrefixKind::disk);
  while (at < path.size()) {
    while (sep(at)) ++at;
    const std::size_t end = component_end(path, at);
    const std::u16string_view name = path.substr(at, end - at);
    // Trailing separators leave an empty name here; dropping it gives `C:\A\` and `C:\A` the same
    // list.
    if (!name.empty() && name != u".") out.names.push_back(name);
    at = end;
  }
  return out;
}

bool same_prefix(const Components& a, const Components& b) {
  // Equal sizes also keep the index into b.prefix in range below.
  if (a.kind != b.kind || a.prefix.size() != b.prefix.size()) return false;
  for (std::size_t i = 0; i < a.prefix.size(); ++i) {
    const char16_t x = a.prefix[i];
    const char16_t y = b.prefix[i];
    if (ascii_lower(x) != ascii_lower(y) && !(is_path_separator(x) && is_path_separator(y))) {
      return false;
    }
  }
  return true;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  return a == b || unicode_lower(a) == unicode_lower(b);
}

}  // namespace

PathRelation path_relation(std::u16string_view path, std::u16string_view base) {
  const Components p = split(path);
  const Components b = split(base);
  // `C:A` has no root and `C:\A` has one, so neither lies within the other.
  if (!same_prefix(p, b) || p.root != b.root) return PathRelation::outside;
  std::size_t i = 0;
  for (; i < p.names.size() && i < b.names.size(); ++i) {
    if (!same_name(p.names[i], b.names[i])) return PathRelation::outside;
  }
  // With base `C:\A`, the path `c:/a/b` leaves the loop at i = 1 with a name to spare and is
  // inside; `C:\AB` already failed on its first name, since whole names are compared.
  if (i == b.names.size()) return i == p.names.size() ? PathRelation::equal : PathRelation::inside;
  return PathRelation::outside;
}

}  // namespace nevik::text
