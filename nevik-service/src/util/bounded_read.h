#pragma once
// Reading a file whole through a handle already held, with a cap.

#include <cstddef>
#include <expected>
#include <string>

#include "os/system.h"

namespace nevik::util {

// Reads from `file` until the end or until limit + 1 bytes are in: a file
// that grew after its size was checked is never read whole, and a result
// longer than `limit` tells the caller so. The Win32 code of a failed read
// stops the reading.
std::expected<std::string, os::Win32Code> read_at_most(os::System& system, const os::Handle& file,
                                                       std::size_t limit);

}  // namespace nevik::util
