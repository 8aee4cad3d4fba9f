#pragma once
// Conversions between Windows text (UTF-16) and the UTF-8 of JSON, log lines
// and technical texts. The U+FFFD replacement rules live here and nowhere else.

#include <optional>
#include <string>
#include <string_view>

namespace nevik::text {

// True when the text holds no unpaired surrogate.
bool is_valid_utf16(std::u16string_view text);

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
