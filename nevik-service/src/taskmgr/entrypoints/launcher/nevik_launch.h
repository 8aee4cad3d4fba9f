#pragma once
// The --nevik-launch mode: its command line is checked here, the request
// itself is admin/'s.

#include <span>
#include <string>

#include "os/system.h"

namespace nevik::taskmgr {

// `arguments` excludes the program name: --nevik-launch, a version of
// admin's rule, then --updated and --hidden in any number and order. Any
// other form ends with 87 before anything is touched; else the exit code of
// admin::run_launch_request.
int run_nevik_launch(os::System& system, std::span<const std::u16string> arguments);

}  // namespace nevik::taskmgr
