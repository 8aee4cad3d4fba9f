/*
 * Builds the text from the numeric value of each field, highest digit first, so byte order in
 * memory has no effect.
 */
#include "text/guid.h"

#include <cstdint>

namespace nevik::text {
namespace {

void hex(std::u16string& out, std::uint64_t value, int digits) {
  constexpr char16_t digit[] = u"0123456789abcdef";
  // Leading zeros are kept: 0x1A with 4 digits shifts by 12, 8, 4 and 0, giving "001a".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(digit[(value >> shift) & 0xF]);
}

}  // namespace

std::u16string guid_text(const os::Guid& guid) {
  std::u16string out;
  out.reserve(36);
  hex(out, guid.data1, 8);
  out.push_back(u'-');
  hex(out, guid.data2, 4);
  out.push_back(u'-');
  hex(out, guid.data3, 4);
  out.push_back(u'-');
  hex(out, guid.data4[0], 2);
  hex(out, guid.data4[1], 2);
  out.push_back(u'-');
  for (std::size_t i = 2; i < 8; ++i) hex(out, guid.data4[i], 2);
  return out;
}

}  // namespace nevik::text
