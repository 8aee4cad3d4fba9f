#pragma once

#include <expected>
#include <string>

#include "os/system.h"

namespace nevik::util {

// The SID string of the account the current process runs as, read from its
// own token opened for TOKEN_QUERY; the Win32 code of the failed call.
std::expected<std::u16string, os::Win32Code> own_account_sid(os::System& system);

}  // namespace nevik::util
