#pragma once
// Native error codes: Win32, WinSock and WinINet codes as Windows gives them,
// and the product's own codes, which carry the customer bit 0x20000000. The
// texts here are shared with the rest of the product and must not change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nevik::diagnostics {

using NativeCode = std::uint32_t;

// The product's own codes.
namespace product_code {
inline constexpr NativeCode unsafe_path = 0x20000001;
inline constexpr NativeCode other_owner = 0x20000002;
inline constexpr NativeCode incompatible = 0x20000003;
inline constexpr NativeCode foreign_service = 0x20000004;
inline constexpr NativeCode task_manager_active = 0x20000005;
inline constexpr NativeCode task_manager_conflict = 0x20000006;
inline constexpr NativeCode task_manager_follow = 0x20000007;
inline constexpr NativeCode admin_outdated = 0x20000008;
inline constexpr NativeCode damaged_owner = 0x20000009;
inline constexpr NativeCode task_rejected = 0x2000000A;
inline constexpr NativeCode service_missing = 0x2000000B;
inline constexpr NativeCode start_denied = 0x2000000C;
inline constexpr NativeCode unsafe_path_first = 0x20000020;
inline constexpr NativeCode unsafe_path_last = 0x20000033;
}  // namespace product_code

// The place that an installation path inspection found unsafe.
enum class UnsafeItem : std::uint8_t {
  programFilesDirectory = 0,
  protectedDirectory = 1,
  protectedDirectoryEntry = 2,
  legacyRuntimeDirectory = 3,
  legacyRuntimeEntry = 4,
};

enum class UnsafeReason : std::uint8_t {
  writable = 0,
  owner = 1,
  reparsePoint = 2,
  permissions = 3,
};

std::string_view unsafe_item_text(UnsafeItem item);
std::string_view unsafe_reason_text(UnsafeReason reason);
// True for the entries inside a directory rather than the directories.
bool is_entry(UnsafeItem item);

// The code of the unsafe-path family for one item and reason.
NativeCode unsafe_path_code(UnsafeItem item, UnsafeReason reason);
bool is_unsafe_path_code(NativeCode code);
// Item and reason of a code of the family; none for any other code.
std::optional<UnsafeItem> unsafe_path_item(NativeCode code);
std::optional<UnsafeReason> unsafe_path_reason(NativeCode code);

// An HRESULT that wraps a Win32 error (0x8007xxxx) gives that error; any
// other value is kept as it is.
NativeCode native_code_from_hresult(std::int32_t hresult);

// A failed call's last error as the product reports it. A failure must
// never be reported as 0, which means success: a read or a start without a
// code gives 31 (ERROR_GEN_FAILURE), a version resource without one 13
// (ERROR_INVALID_DATA).
NativeCode code_or_gen_failure(std::uint32_t last_error);
NativeCode code_or_invalid_data(std::uint32_t last_error);

// HRESULT_FROM_WIN32: a positive code goes into the Win32 facility with its
// low 16 bits; zero and values with the top bit set stay as they are.
std::int32_t hresult_from_win32(std::uint32_t code);

// The short kind text of a code: "access denied", "unsafe path", ...;
// "native failure" for every code without one.
std::string native_code_kind_text(NativeCode code);

// "{kind}; code={decimal} (0x{eight lower-case hex digits})".
std::string native_code_text(NativeCode code);

// The display text that accompanies a code when it becomes a ServiceIssue:
// for the unsafe-path family the place that was unsafe, derived from the
// inspected installation folder; for a start refusal the path itself. None
// for other codes and when no path is given.
std::optional<std::string> issue_detail_text(NativeCode code,
                                             std::optional<std::u16string_view> path);

// Eight hexadecimal digits, zero-padded.
std::string hex8_lower(std::uint32_t value);
std::string hex8_upper(std::uint32_t value);

}  // namespace nevik::diagnostics
