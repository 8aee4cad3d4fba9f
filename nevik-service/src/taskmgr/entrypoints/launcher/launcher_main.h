#pragma once
#include "os/system.h"

namespace nevik::taskmgr {

// The launcher's process entry: splits the command line, runs the chosen
// mode and returns the process exit code.
int launcher_main(os::System& system);

}  // namespace nevik::taskmgr
