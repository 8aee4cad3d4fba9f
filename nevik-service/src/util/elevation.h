#pragma once
#include "os/system.h"

namespace nevik::util {

// True when the current process token is elevated. A token that cannot be
// opened or read counts as not elevated, so callers ask for elevation rather
// than assume it.
bool is_elevated(os::System& system);

// Called before a program touches its first file: elevated, it follows no
// junction or mount point that a non-administrator made, such as one set in
// the user's own Local AppData on the way to the log. Standard, it keeps
// following them, as its user may have moved a profile folder through one.
// Windows without the policy refuses it, and the program runs all the same.
void trust_only_administrators_redirections(os::System& system);

}  // namespace nevik::util
