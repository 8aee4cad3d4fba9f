#pragma once
// What an interrupted startup self-test leaves in the privileged folder: the
// probe record "taskmgr-probe.txt" and the test program it names. The record
// is trusted only after its inspection, only two exact shapes of program
// name are accepted, and nothing outside the folder is ever deleted.

#include <cstdint>
#include <expected>
#include <string_view>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

inline constexpr std::u16string_view probe_record_name = u"taskmgr-probe.txt";
inline constexpr std::uint64_t max_probe_record_bytes = 128;

// "nevik-taskmgr-probe.exe", or "NevikTaskmgrProbe-" + 36 hexadecimal
// digits (either case) or hyphens in any arrangement + ".exe"; compared byte
// for byte otherwise.
bool is_probe_program_name(std::string_view name);

// Removes the test program named by the probe record in `folder` (when it is
// still there) and then the record. No record (its metadata query fails
// with 2 or 3): success, nothing touched. Any failure is probeLeftoverFailed
// around:
// - `io` with the system's text and code when that query fails otherwise;
// - `service` with the unsafe-path issue of the folder when the record or the
//   program fails the path inspection;
// - probeRecordInvalid for a record over 128 bytes or a content that is not
//   an accepted name;
// - `io` ("stream did not contain valid UTF-8", no code) for a record that
//   is not UTF-8;
// - `io` with the system's text and code when reading or a deletion fails.
std::expected<void, TaskmgrError> clean_self_test_leftovers(os::System& system,
                                                            std::u16string_view folder);

}  // namespace nevik::taskmgr
