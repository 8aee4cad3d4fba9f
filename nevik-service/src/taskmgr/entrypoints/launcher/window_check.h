#pragma once
// The mode --probe-ui IMAGE OWNER: the window check that the product's
// privileged side runs before it enables the replacement. It starts the
// window program IMAGE of the privileged folder as OWNER in self-test mode
// ("probe": asked for readiness, not shown) and reports through its exit
// code. The recovery record is not read: the replacement is not active yet.

#include <string_view>

#include "os/system.h"

namespace nevik::taskmgr {

// 87 at once, nothing logged, when IMAGE is not a window program name; 0
// when the handshake succeeded; 1 after the log line "enable check failed"
// with the error's technical text. Never alerts, never starts Windows Task
// Manager.
int window_check(os::System& system, std::u16string_view image, std::u16string_view owner);

}  // namespace nevik::taskmgr
