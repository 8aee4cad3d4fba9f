#pragma once
// Starting the product window program and its readiness handshake: the
// window program is started as the signed-in standard user, signals ready,
// gets commit, and signals done once its window is shown.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

// Bounds of the handshake.
inline constexpr std::uint32_t ready_poll_ms = 25;
inline constexpr std::uint64_t ready_limit_ms = 10'000;
inline constexpr std::uint32_t done_limit_ms = 2'000;

// Starts `program_path` (already inspected by the caller) with the five
// handshake arguments and waits for the handshake: ready within 10 seconds,
// done within 2 seconds of commit. `expected_account` is the SID string the
// launcher must run as; `probe` selects the mode word "probe" (no
// foreground pipe) over "show"; in "show" only the started window, by its
// process id, may take the foreground. On failure writes one launcher log line
// naming the stage, and returns wrongAccount, uiExited, uiTimeout,
// uiNoResponse, an error of start_as_standard_user, or a Windows failure.
// The window process is never terminated and no handle to it is kept.
std::expected<void, TaskmgrError> start_interface(os::System& system,
                                                  std::u16string_view program_path,
                                                  std::string_view expected_account, bool probe);

}  // namespace nevik::taskmgr
