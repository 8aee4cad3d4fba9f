#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "text/utf.h"

namespace nevik::text {
namespace {

// Unicode's White_Space property, all 25 code points (PropList.txt).
constexpr char32_t white_space[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

// Every code point is tested: what the set holds, and nothing else (not the
// look-alikes U+001C to U+001F, U+180E, U+200B or U+FEFF).
TEST(WhiteSpace, IsExactlyTheUnicodeSet) {
  static_assert(std::size(white_space) == 25);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool listed = std::find(std::begin(white_space), std::end(white_space), c) !=
                        std::end(white_space);
    ASSERT_EQ(is_white_space(c), listed) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace nevik::text
