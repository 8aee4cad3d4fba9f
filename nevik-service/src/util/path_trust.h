#pragma once
// Installation path inspection: before a path in the privileged folder is
// trusted, its owner and DACL must leave changes to the system's own
// principals, and it must not be a link. The handle of the inspected object
// is handed back; while the caller holds it nobody can delete, rename or
// replace the object.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "diagnostics/native_code.h"
#include "os/system.h"

namespace nevik::util {

// The open of an inspected object. FILE_READ_DATA (FILE_LIST_DIRECTORY on a
// folder) is there for the sharing rule alone: Windows checks and records
// share modes only for opens that ask for data or delete access, so without
// it the held handle would keep nobody from deleting or renaming the object.
inline constexpr std::uint32_t inspection_access =
    os::access::read_control | os::access::file_read_attributes | os::access::file_read_data;
inline constexpr std::uint32_t inspection_share = os::share::read | os::share::write;
inline constexpr std::uint32_t inspection_flags =
    os::file_flag::backup_semantics | os::file_flag::open_reparse_point;

// CreateFileW as the inspection opens: the object itself, never a link's
// target, folders included.
std::expected<os::Handle, os::Win32Code> open_for_inspection(os::System& system,
                                                             std::u16string_view path);

// ---- The rules, on plain data ----

// LocalSystem, Administrators and TrustedInstaller, by their SID strings.
bool is_trusted_principal(std::u16string_view sid);

// FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_EA, FILE_DELETE_CHILD,
// FILE_WRITE_ATTRIBUTES, DELETE, WRITE_DAC, WRITE_OWNER, MAXIMUM_ALLOWED,
// GENERIC_ALL, GENERIC_WRITE.
inline constexpr std::uint32_t write_rights = 0x520D0156;
bool grants_write(std::uint32_t mask);

// What one ACE of a DACL means for the inspection, taken in DACL order.
enum class AceVerdict {
  skip,           // inherit-only, or denying
  refuse,         // a type other than allowing or denying: `permissions`
  pass,           // allows no write right
  check_trustee,  // allows a write right: its trustee must be trusted
};
AceVerdict judge_ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask);

// The place of `path` relative to the root folder `root`: the root itself,
// inside it, the legacy runtime folder beside it or inside that, or the
// root's parent; none elsewhere.
std::optional<diagnostics::UnsafeItem> unsafe_item(std::u16string_view path,
                                                   std::u16string_view root);

// 0x20000020 + 4 x item + reason, or 0x20000001 when no item applies.
diagnostics::NativeCode unsafe_code(std::u16string_view path, std::u16string_view root,
                                    diagnostics::UnsafeReason reason);

// ---- The inspection ----

// Opens `path` (which belongs to the installation rooted at `root`) and
// checks it: not a reparse point, a trusted owner, a DACL, and no allowing
// ACE that gives write rights to an untrusted trustee. Returns the open
// handle, a Windows error code when a check could not run (2 or 3 for a
// missing path), or the unsafe-path code; on failure the handle is closed.
std::expected<os::Handle, diagnostics::NativeCode> inspect_path(os::System& system,
                                                                std::u16string_view path,
                                                                std::u16string_view root);

}  // namespace nevik::util
