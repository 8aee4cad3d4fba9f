#pragma once
// Turns the free text of an error raised elsewhere in the product into a
// short kind text, recovering a Windows code from the text where it can.

#include <string>
#include <string_view>

namespace nevik::diagnostics {

// Looks at no more than the first 4096 characters of `message` (UTF-8;
// ill-formed bytes count as U+FFFD). Results: "{kind} (os error {code})",
// "os error {code}", "hresult 0x{hex}", or a keyword kind such as
// "access denied", down to "operation failed".
std::string classify_message_text(std::string_view message);

}  // namespace nevik::diagnostics
