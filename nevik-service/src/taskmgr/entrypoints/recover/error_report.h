#pragma once
// The error report "taskmgr-error.json": what the product's elevated
// maintenance helper leaves in the privileged folder when it fails, so that
// the side that started it, which cannot look into the elevated process,
// learns why. The report is outside input: it is read strictly, bounded in
// size and nesting, counted only when it was written around the helper's
// run, and only its error text is ever used.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "diagnostics/native_code.h"
#include "json/fields.h"
#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

inline constexpr std::u16string_view error_report_file_name = u"taskmgr-error.json";
inline constexpr std::uint64_t error_report_max_bytes = 8192;
// Objects and arrays, the Failure object itself being the first level.
inline constexpr std::size_t error_report_max_depth = 127;
// How far the report's last-write time may lie before the helper's start
// (and, at most, after the moment it is read): 2 s in FILETIME units.
inline constexpr std::uint64_t error_report_time_window = 20'000'000;

// Where in the product's replacement work the helper failed.
enum class FailureStep : std::uint8_t {
  check,
  prepare,
  probeLeftover,
  probeFiles,
  probeStart,
  probeBypass,
  probeCleanup,
  interface,
  commit,
  restore,
  helper,  // running or waiting for the helper itself
};

std::string_view failure_step_name(FailureStep step);

// A failed registry call.
struct OsError {
  RegistryCall call;
  diagnostics::NativeCode code = 0;
  bool operator==(const OsError&) const = default;
};

// The report record.
struct Failure {
  Failure(FailureStep at, TaskmgrError failed) : step(at), error(std::move(failed)) {}

  FailureStep step;
  TaskmgrError error;
  std::optional<RefusalCause> cause;
  std::optional<OsError> registry;
  // The failure of a cleanup that followed, after which something was left.
  std::optional<TaskmgrError> kept;
  std::optional<OsError> kept_registry;
  std::optional<RefusalCause> kept_cause;
};

// What a failed run of the elevated helper comes to: a report, or a failure
// of the helper itself (step `helper` and nothing else), with the helper's
// exit code when it ended with one.
struct HelperFailure {
  Failure failure;
  std::optional<std::uint32_t> exit_code;
};

// The strict reading of a report's whole text: one `Failure`, as an object of
// exactly the declared members (none twice, `step` and `error` required) or
// as an array of all seven member values in their order, nested at most
// error_report_max_depth levels, nothing after it but white space.
std::expected<Failure, json::Fault> parse_failure(std::string_view text);

// Whether a report last written at `last_write` counts for a helper started
// at `start` and read at `read_at` (all FILETIMEs): written no earlier than
// 2 s before the start, and no later than 2 s after the moment of reading,
// which a set-back clock or a planted file would otherwise pass for ever.
bool is_fresh_report(std::uint64_t last_write, std::uint64_t start, std::uint64_t read_at);

// The report in the privileged folder for a helper started at `start_time`
// (GetSystemTimePreciseAsFileTime just before the launch) that ended with
// `exit_code`; none when there is no usable one (no folder, no file, a
// reparse point, too big, stale, unreadable, malformed). Silent, and never
// changes the file.
std::optional<HelperFailure> read_error_report(os::System& system, std::uint64_t start_time,
                                               std::uint32_t exit_code);

}  // namespace nevik::taskmgr
