#pragma once
#include "os/system.h"

namespace nevik::taskmgr {

// The recovery program's process entry; returns the process exit code.
int recover_main(os::System& system);

}  // namespace nevik::taskmgr
