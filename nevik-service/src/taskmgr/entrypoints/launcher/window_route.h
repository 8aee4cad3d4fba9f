#pragma once
// The product window route of a Task Manager start: the product's own
// window in place of Windows Task Manager, only while the replacement is
// active and every file it relies on is in a safe place.

#include <expected>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

// Finds and inspects the privileged folder, reads its recovery record
// (phase "active" only), inspects the window program the record names and
// starts it as the record's owner, holding both inspected paths until the
// start has returned. Success means the window confirmed that it is shown.
// Fails with the error of the first step that failed: the folder's lookup
// or inspection (`service`), `recordMissing`, the record's own errors,
// `notActive`, the program's inspection (`service`), or start_interface's.
// Writes nothing.
std::expected<void, TaskmgrError> product_window_route(os::System& system);

}  // namespace nevik::taskmgr
