#pragma once
#include <string>

#include "os/shell.h"

namespace nevik::text {

// The 36-character form without braces, hexadecimal digits in lower case:
// "0123abcd-4567-89ef-0123-456789abcdef".
std::u16string guid_text(const os::Guid& guid);

}  // namespace nevik::text
