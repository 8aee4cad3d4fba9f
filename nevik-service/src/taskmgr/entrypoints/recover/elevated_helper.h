#pragma once
// Starting a program elevated through the Windows consent prompt and waiting
// for it: the recovery program's way to its own elevated instance. The
// failures are named after the product's elevated maintenance helper, whose
// error report (taskmgr-error.json) is the one read when the program fails.

#include <cstdint>
#include <expected>
#include <string_view>

#include "os/system.h"
#include "taskmgr/entrypoints/recover/error_report.h"

namespace nevik::taskmgr {

inline constexpr std::uint32_t elevated_helper_wait_ms = 120'000;

// Runs `program_path` through "runas" with the one argument `argument`
// (quoted), hidden, in the system directory, and waits up to two minutes for
// it. Success when it ended with 0. Otherwise the failure: a usable error
// report with the exit code attached, or step `helper` with
// noSystemDirectory, a Windows failure of the start ('(cancelled; code=1223
// (0x000004c7))' for a declined prompt), helperNotStarted (no process
// handle), helperBusy (still running after two minutes; it is left running),
// a Windows failure of the wait or of reading the exit code, or helperExited
// with the code.
std::expected<void, HelperFailure> run_elevated_helper(os::System& system,
                                                       std::u16string_view program_path,
                                                       std::u16string_view argument);

// The restore in an elevated instance of the running program: its own path
// (an unknown one is `io` with the system's text) run through
// run_elevated_helper with --restore. Fails with the failure's error.
std::expected<void, TaskmgrError> restore_in_elevated_instance(os::System& system);

}  // namespace nevik::taskmgr
