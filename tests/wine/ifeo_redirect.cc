#include "ifeo_redirect.h"

#include "taskmgr/ifeo_key.h"

namespace nevik::contract {
namespace {

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Registry names compare ignoring case; these paths are ASCII.
bool same_name(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::u16string IfeoRedirect::redirected(std::u16string_view path) const {
  const std::u16string_view key = taskmgr::ifeo_key_path;
  if (path.size() < key.size() || !same_name(path.substr(0, key.size()), key) ||
      (path.size() > key.size() && path[key.size()] != u'\\')) {
    return std::u16string(path);
  }
  return target_ + std::u16string(path.substr(key.size()));
}

}  // namespace nevik::contract
