// The grant and launch record reader on arbitrary text: it must refuse or
// accept without fault, the same way every time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "admin/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto grant = nevik::admin::parse_grant(text);
  if (grant) {
    (void)nevik::admin::is_admin_image_name(grant->image);
    const auto again = nevik::admin::parse_grant(text);
    if (!again || !(*again == *grant)) std::abort();
  } else if (nevik::admin::parse_grant(text).has_value()) {
    std::abort();
  }
  (void)nevik::admin::is_valid_version(std::u16string(text.begin(), text.end()));
  return 0;
}
