#pragma once
// Conversions between Windows text (UTF-16) and the UTF-8 of JSON, log lines
// and technical texts. The U+FFFD replacement rules live here and nowhere else.

#include <optional>
#include <string>
#include <string_view>

namespace nevik::text {

// True when the text holds no unpaired surrogate.
bool is_valid_utf16(std::u16string_view text);

// Unicode's White_Space property (every such code point lies in the BMP).
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view text);

// UTF-16 to UTF-8; none when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8_strict(std::u16string_view text);

// UTF-8 to UTF-16; every ill-formed sequence becomes U+FFFD (one per maximal
// ill-formed subpart, as Unicode recommends).
std::u16string to_utf16(std::string_view text);

// The same UTF-16 text with every unpaired surrogate replaced by U+FFFD.
std::u16string replace_unpaired_surrogates(std::u16string_view text);

}  // namespace nevik::text
