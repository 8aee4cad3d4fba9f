#pragma once
// The process that started this one, as far as it can be told.

#include <cstdint>
#include <optional>

#include "os/system.h"

namespace nevik::util {

// The process `process_id` opened with PROCESS_QUERY_LIMITED_INFORMATION
// alone, when it was created no later than this process; none when it is
// younger (it holds the reused id of a process that has ended) or when
// anything on the way fails.
std::optional<os::Handle> open_older_process(os::System& system, std::uint32_t process_id);

// True when this process is a copy that a process of its own program file
// started: its parent, no younger than it, runs the same file. Both
// programs relaunch themselves through the consent prompt with an argument
// that a person may type too, so only the parent tells a relaunch's copy.
// Any obstacle (no parent, one that cannot be opened or read) means no.
bool is_relaunched_copy(os::System& system);

}  // namespace nevik::util
