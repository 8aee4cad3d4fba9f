/*
 * Lower-cases UTF-16 by joining surrogate pairs into code points, looking each up in a table of
 * runs and encoding the result again. The comparison of ASCII letters stands apart and works on
 * single units without the table.
 */
#include "text/lower_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace nevik::text {
namespace {

// Code points from first to last, stride apart, that share one offset to their lower case. A
// stride of 2 fits alternating capital and small letters.
struct Run {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t offset;
};

constexpr Run runs[] = {
#include "text/lower_case_table.inc"
};

char32_t lower(char32_t c) {
  // Runs are sorted and disjoint: the candidate is the last that starts at
  // or before c.
  const auto after = std::upper_bound(std::begin(runs), std::end(runs), c,
                                      [](char32_t value, const Run& run) { return value < run.first; });
  if (after == std::begin(runs)) return c;
  const Run& run = *std::prev(after);
  // Past the run's end, or between two of its strides, c has no mapping here and stays.
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.offset);
}

void append(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+10400 leaves 0x400, whose upper ten bits give 0xD801 and lower ten 0xDC00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::u16string unicode_lower(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                         (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      append(out, lower(c));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Only a surrogate without its partner gets here; the valid pair was taken above.
      out.push_back(unit);
    } else if (unit == 0x0130) {
      // Handled outside the table, since a run maps one code point to just one other.
      out += u"i\u0307";  // LATIN CAPITAL LETTER I WITH DOT ABOVE: i, COMBINING DOT ABOVE
    } else {
      append(out, lower(unit));
    }
  }
  return out;
}

bool equals_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
  // Folding A-Z keeps one unit per unit, so different lengths can never match.
  if (a.size() != b.size()) return false;
  const auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace nevik::text
