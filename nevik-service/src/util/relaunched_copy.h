#pragma once
#include "os/system.h"

namespace nevik::util {

// True when this process is a copy that a process of its own program file
// started: its parent, no younger than it, runs the same file. Both
// programs relaunch themselves through the consent prompt with an argument
// that a person may type too, so only the parent tells a relaunch's copy.
// Any obstacle (no parent, one that cannot be opened or read) means no.
bool is_relaunched_copy(os::System& system);

}  // namespace nevik::util
