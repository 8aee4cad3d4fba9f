#pragma once
#include <array>
#include <cstdint>
#include <string>

// The seam's GUID value, kept in the seam's namespace, is declared here
// because it is plain data: the seam is built on text, text knows nothing of
// the seam.
namespace nevik::os {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace nevik::os

namespace nevik::text {

// The 36-character form without braces, hexadecimal digits in lower case:
// "0123abcd-4567-89ef-0123-456789abcdef".
std::u16string guid_text(const os::Guid& guid);

}  // namespace nevik::text
