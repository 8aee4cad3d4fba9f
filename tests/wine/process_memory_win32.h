#pragma once
// The memory reading of the Win32 contract host.

#include <cstdint>
#include <optional>

namespace nevik::contract {

// The bytes allocated in the process's heaps and not freed; none, and a
// failure of the running test, if a heap cannot be walked.
std::optional<std::uint64_t> process_private_memory();

}  // namespace nevik::contract
