/*
 * Converts text between UTF-16 and UTF-8 by way of single code points. One decoder walks UTF-16
 * and hands each code point, with a validity flag, to a callback; the validity check, the UTF-8
 * conversion and the surrogate repair differ only in what that callback does. The opposite
 * direction has its own decoder, which checks each byte before its bits are used. Ill-formed input
 * never stops a conversion, except in the strict variant, which checks the whole text first.
 */
#include "text/utf.h"

#include <cstdint>

namespace nevik::text {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls emit(code_point, valid) for each code point of the UTF-16 text.
template <class Emit>
void decode_utf16(std::u16string_view text, Emit emit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (is_high(unit) && i + 1 < text.size() && is_low(text[i + 1])) {
      // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      emit(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
               (static_cast<char32_t>(text[i + 1]) - 0xDC00),
           true);
      ++i;
    } else if (is_high(unit) || is_low(unit)) {
      // Uses up one unit only, so the next is judged afresh: D800 D800 DC00 gives U+FFFD and then
      // U+10000.
      emit(replacement, false);
    } else {
      emit(unit, true);
    }
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

bool is_valid_utf16(std::u16string_view text) {
  bool valid = true;
  // The flag decides, not the code point, because a real U+FFFD in the text is valid.
  decode_utf16(text, [&](char32_t, bool ok) { valid = valid && ok; });
  return valid;
}

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  decode_utf16(text, [&](char32_t cp, bool) { append_utf8(out, cp); });
  return out;
}

std::optional<std::string> to_utf8_strict(std::u16string_view text) {
  if (!is_valid_utf16(text)) return std::nullopt;
  return to_utf8(text);
}

std::u16string replace_unpaired_surrogates(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  decode_utf16(text, [&](char32_t cp, bool) { append_utf16(out, cp); });
  return out;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no UTF-8 byte yields more than one UTF-16 unit.
  out.reserve(text.size());
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (Unicode table 3-7).
    std::size_t length = 0;
    // Four leads narrow the second byte's range: E0 and F0 raise the lower bound to shut out
    // overlong forms, ED lowers the upper one to shut out surrogates, and F4 lowers it to stop at
    // U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(static_cast<char16_t>(replacement));
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool ok = true;
    for (; taken < length; ++taken) {
      if (i + taken >= text.size()) {
        ok = false;
        break;
      }
      const std::uint8_t next = byte(i + taken);
      const std::uint8_t min = taken == 1 ? low : 0x80;
      const std::uint8_t max = taken == 1 ? high : 0xBF;
      if (next < min || next > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    if (ok) {
      append_utf16(out, cp);
      i += length;
    } else {
      out.push_back(static_cast<char16_t>(replacement));
      // Skips the lead and the bytes accepted after it, but not the one that failed: E2 82 41
      // becomes one U+FFFD, and 41 is then read as "A".
      i += taken;
    }
  }
  return out;
}

}  // namespace nevik::text
