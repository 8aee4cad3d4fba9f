#pragma once
// Whether a runtime copy has fallen behind its source program. An outdated
// copy is never started elevated; the standard start then prefers the
// source. A copy whose version or source cannot be read is kept in use.

#include <string_view>

#include "admin/image/file_version.h"
#include "admin/records.h"
#include "os/system.h"

namespace nevik::admin {

// The oldest runtime copy still accepted, as major.minor.patch.
inline constexpr std::string_view minimum_copy_version_text = "0.8.0";

// minimum_copy_version_text read as a version.
FileVersion minimum_copy_version();

// True when the copy (directory joined with record.image) is below 0.8.0,
// when the source's version is higher, or when the versions are equal and
// the files differ in size or SHA-256 digest. Equal-version comparisons are
// kept in one process-wide memo, keyed by both paths, sizes and last-write
// times, so an unchanged pair is not read again.
bool is_runtime_copy_outdated(os::System& system, std::u16string_view directory,
                              const Grant& record);

// Empties the memo (tests start from a fresh process's state).
void forget_comparison_memo();

}  // namespace nevik::admin
