#pragma once
// The recovery record "taskmgr-recovery.json" in the installation folder on
// disk: read only through a handle that passed the installation path
// inspection, trusted only after it has been checked against the
// installation, and replaced atomically with its own security descriptor.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "diagnostics/native_code.h"
#include "os/system.h"
#include "taskmgr/error.h"
#include "taskmgr/journal.h"

namespace nevik::taskmgr {

inline constexpr std::u16string_view recovery_record_name = u"taskmgr-recovery.json";
inline constexpr std::u16string_view record_stage_prefix = u"taskmgr-stage-";
// Owner and group Administrators; a protected DACL: full access for SYSTEM
// and Administrators, read and execute for Users.
inline constexpr std::u16string_view record_sddl =
    u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
inline constexpr std::uint64_t max_record_size = 65536;

// Reads and validates the record of the installation in `folder`. None
// when the file does not exist; otherwise the validated record or:
// - `io` when it cannot be queried or read;
// - `recordTooLong` above 65536 bytes, also when it grew after the size was
//   checked (the read stops one byte past the limit);
// - `service` with the unsafe-path issue when the file fails inspection;
// - `recordCorrupt` when it is not a strict record;
// - `recordMismatch` for a wrong version, an unclean "before", a foreign
//   "replacement" or an invalid "image";
// - `service` with the code of `check_account_sid` for an invalid "owner".
std::expected<std::optional<Journal>, TaskmgrError> read_recovery_record(
    os::System& system, std::u16string_view folder);

// Replaces the record of the installation in `folder` with `journal`, after
// inspecting the folder (if it exists) and holding it until the record is in
// place. Fails with the error of the step that failed; the old record then
// stays as it was and no temporary file is left.
std::expected<void, TaskmgrError> write_recovery_record(os::System& system,
                                                        std::u16string_view folder,
                                                        const Journal& journal);

}  // namespace nevik::taskmgr
