#pragma once
#include "os/system.h"

namespace nevik::util {

// True when the current process token is elevated. A token that cannot be
// opened or read counts as not elevated, so callers ask for elevation rather
// than assume it.
bool is_elevated(os::System& system);

}  // namespace nevik::util
