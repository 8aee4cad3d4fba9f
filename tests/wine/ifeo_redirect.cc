#include "ifeo_redirect.h"

#include "taskmgr/ifeo_key.h"
#include "text/lower_case.h"

namespace nevik::contract {

std::u16string IfeoRedirect::redirected(std::u16string_view path) const {
  const std::u16string_view key = taskmgr::ifeo_key_path;
  // Registry names compare ignoring case; these paths are ASCII.
  if (path.size() < key.size() ||
      !text::equals_ignoring_ascii_case(path.substr(0, key.size()), key) ||
      (path.size() > key.size() && path[key.size()] != u'\\')) {
    return std::u16string(path);
  }
  return target_ + std::u16string(path.substr(key.size()));
}

}  // namespace nevik::contract
