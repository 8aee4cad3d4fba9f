#pragma once
// Unicode lower-casing of Windows text.

#include <string>
#include <string_view>

namespace nevik::text {

// Every code point replaced by its Unicode lower-case mapping (U+0130
// becomes two code points); unpaired surrogates are kept as they are.
// Context-free: a final capital sigma lowers to U+03C3 like any other.
std::u16string unicode_lower(std::u16string_view text);

}  // namespace nevik::text
