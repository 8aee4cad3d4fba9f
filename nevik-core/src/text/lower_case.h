#pragma once
// Lower-casing of Windows text: by Unicode's mapping, or of ASCII letters alone.

#include <string>
#include <string_view>

namespace nevik::text {

// Every code point replaced by its Unicode lower-case mapping (U+0130
// becomes two code points); unpaired surrogates are kept as they are.
// Context-free: a final capital sigma lowers to U+03C3 like any other.
std::u16string unicode_lower(std::u16string_view text);

// Whether `a` and `b` are the same text once A-Z are taken as a-z; every
// other unit must be the same, so nothing outside ASCII can pass for a
// letter inside it.
bool equals_ignoring_ascii_case(std::u16string_view a, std::u16string_view b);

}  // namespace nevik::text
