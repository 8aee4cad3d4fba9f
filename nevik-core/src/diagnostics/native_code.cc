/*
 * Translates between native codes, the item and reason packed into an unsafe-path code, HRESULTs
 * and display text. The unsafe-path family is computed by arithmetic on its range, while other
 * codes get their text from a table, so text lookups test the family first and then search the
 * table. The functions keep no state. ServiceIssue builds on them in both directions: to split a
 * code into an issue and to print an issue's code.
 */
#include "diagnostics/native_code.h"

#include <array>
#include <cstddef>
#include <utility>

#include "os/codes.h"
#include "text/path.h"
#include "text/utf.h"

namespace nevik::diagnostics {
namespace {

struct KindEntry {
  NativeCode code;
  std::string_view text;
};

// Searched from the top, so the first row for a code wins. The unsafe-path family has no rows
// because native_code_kind_text handles it earlier; a product code without a row, such as
// admin_outdated, gets the fallback. The array size must equal the number of rows: a larger one
// would add zeroed rows, and code 0 would then get an empty text.
constexpr std::array<KindEntry, 45> kind_table{{
    {2, "not found"},
    {3, "not found"},
    {1060, "not found"},
    {5, "access denied"},
    {13, "invalid or unsupported data"},
    {87, "invalid or unsupported data"},
    {32, "in use"},
    {33, "in use"},
    {170, "in use"},
    {80, "already exists"},
    {183, "already exists"},
    {109, "pipe closed"},
    {232, "pipe closed"},
    {233, "pipe closed"},
    {121, "timeout"},
    {258, "timeout"},
    {1460, "timeout"},
    {10060, "timeout"},
    {12002, "timeout"},
    {1223, "cancelled"},
    {1641, "restart required"},
    {3010, "restart required"},
    {10061, "network error"},
    {11001, "network error"},
    {12007, "network error"},
    {12029, "network error"},
    {0x20000001, "unsafe path"},
    {0x20000002, "different service owner"},
    {0x20000003, "incompatible protocol"},
    {0x20000004, "foreign service"},
    {0x20000005, "task manager replacement active"},
    {0x20000006, "task manager replacement conflict"},
    {0x20000007, "task manager replacement update failed"},
    {0x20000009, "service authorization record missing or unreadable"},
    {0x2000000A, "scheduled task registration rejected"},
    {0x20000101, "driver download failed"},
    {0x20000102, "driver package invalid"},
    {0x20000103, "driver signature invalid"},
    {0x20000104, "foreign driver"},
    {0x20000105, "driver not ready"},
    {0x20000106, "unsafe driver path"},
    {0x20000107, "writable driver store"},
    {0x20000108, "unsafe installer staging path"},
    {0x20000109, "unsupported legacy installation layout"},
    {0x2000010A, "driver device disabled"},
}};

constexpr std::string_view fallback_kind = "native failure";

// Fills the digits from the right, four bits at a time, so the zeros on the left remain: 1223 is
// 0x4C7 and gives "000004c7" with the lower-case digits.
std::string hex8(std::uint32_t value, const char* digits) {
  std::string out(8, '0');
  for (std::size_t i = 8; i-- > 0;) {
    out[i] = digits[value & 0xF];
    value >>= 4;
  }
  return out;
}

}  // namespace

std::string_view unsafe_item_text(UnsafeItem item) {
  switch (item) {
    case UnsafeItem::programFilesDirectory: return "Program Files directory";
    case UnsafeItem::protectedDirectory: return "protected directory";
    case UnsafeItem::protectedDirectoryEntry: return "protected directory entry";
    case UnsafeItem::legacyRuntimeDirectory: return "legacy runtime directory";
    case UnsafeItem::legacyRuntimeEntry: return "legacy runtime entry";
  }
  // Reached only by a value that is no enumerator; the text is then empty.
  return {};
}

std::string_view unsafe_reason_text(UnsafeReason reason) {
  switch (reason) {
    case UnsafeReason::writable: return "writable";
    case UnsafeReason::owner: return "owner";
    case UnsafeReason::reparsePoint: return "reparse point";
    case UnsafeReason::permissions: return "permissions";
  }
  return {};
}

bool is_entry(UnsafeItem item) {
  return item == UnsafeItem::protectedDirectoryEntry || item == UnsafeItem::legacyRuntimeEntry;
}

// Each item owns four consecutive codes, one per reason. protectedDirectory (1) with reparsePoint
// (2) gives 0x20000020 + 4 + 2 = 0x20000026; the highest pair, 4 and 3, gives 0x20000033, which is
// unsafe_path_last. A fifth reason would run into the next item's codes.
NativeCode unsafe_path_code(UnsafeItem item, UnsafeReason reason) {
  return product_code::unsafe_path_first + 4 * static_cast<NativeCode>(item) +
         static_cast<NativeCode>(reason);
}

bool is_unsafe_path_code(NativeCode code) {
  return code >= product_code::unsafe_path_first && code <= product_code::unsafe_path_last;
}

// The range check keeps the quotient within 0 to 4, so the cast yields a declared item: 0x20000026
// has offset 6, and 6 / 4 is 1, protectedDirectory. The remainder, 2, is the reason.
std::optional<UnsafeItem> unsafe_path_item(NativeCode code) {
  if (!is_unsafe_path_code(code)) return std::nullopt;
  return static_cast<UnsafeItem>((code - product_code::unsafe_path_first) / 4);
}

std::optional<UnsafeReason> unsafe_path_reason(NativeCode code) {
  if (!is_unsafe_path_code(code)) return std::nullopt;
  return static_cast<UnsafeReason>((code - product_code::unsafe_path_first) % 4);
}

NativeCode native_code_from_hresult(std::int32_t hresult) {
  // Unsigned first: shifting the negative value would carry the sign down and the comparison with
  // 0x8007 would fail. 0x80070005 gives 5, 0x80004005 stays whole.
  const auto value = static_cast<std::uint32_t>(hresult);
  if ((value >> 16) == 0x8007) return value & 0xFFFF;
  return value;
}

NativeCode code_or_gen_failure(std::uint32_t last_error) {
  return last_error == 0 ? os::error::gen_failure : last_error;
}

NativeCode code_or_invalid_data(std::uint32_t last_error) {
  return last_error == 0 ? os::error::invalid_data : last_error;
}

// 5 becomes 0x80070005. Bits above the low 16 are lost for a positive code, so
// native_code_from_hresult gives back only codes from 1 to 0xFFFF unchanged.
std::int32_t hresult_from_win32(std::uint32_t code) {
  const auto as_signed = static_cast<std::int32_t>(code);
  if (as_signed <= 0) return as_signed;
  return static_cast<std::int32_t>((code & 0xFFFFu) | 0x80070000u);
}

std::string native_code_kind_text(NativeCode code) {
  if (const auto item = unsafe_path_item(code)) {
    std::string text = "unsafe ";
    text += unsafe_item_text(*item);
    text += " (";
    // Item and reason share one range check, so the reason has a value whenever the item has.
    // 0x20000026 reads "unsafe protected directory (reparse point)".
    text += unsafe_reason_text(*unsafe_path_reason(code));
    text += ")";
    return text;
  }
  for (const KindEntry& entry : kind_table) {
    if (entry.code == code) return std::string(entry.text);
  }
  return std::string(fallback_kind);
}

std::string native_code_text(NativeCode code) {
  std::string text = native_code_kind_text(code);
  text += "; code=";
  text += std::to_string(code);
  text += " (0x";
  text += hex8_lower(code);
  text += ")";
  return text;
}

// The path is the installation folder, but the unsafe place may be beside or above it. For
// C:\Program Files\App the protected items give the folder itself, programFilesDirectory gives
// C:\Program Files, and the legacy items give C:\Program Files\Nevik Runtime. Where a parent is
// needed and there is none, there is no text.
std::optional<std::string> issue_detail_text(NativeCode code,
                                             std::optional<std::u16string_view> path) {
  if (!path) return std::nullopt;
  if (code == product_code::start_denied) return text::to_utf8(*path);
  const auto item = unsafe_path_item(code);
  if (!item) return std::nullopt;
  switch (*item) {
    case UnsafeItem::protectedDirectory:
    case UnsafeItem::protectedDirectoryEntry:
      return text::to_utf8(*path);
    case UnsafeItem::programFilesDirectory: {
      const auto parent = text::parent_folder(*path);
      if (!parent) return std::nullopt;
      return text::to_utf8(*parent);
    }
    case UnsafeItem::legacyRuntimeDirectory:
    case UnsafeItem::legacyRuntimeEntry: {
      const auto parent = text::parent_folder(*path);
      if (!parent) return std::nullopt;
      return text::to_utf8(text::join_path(*parent, u"Nevik Runtime"));
    }
  }
  return std::nullopt;
}

std::string hex8_lower(std::uint32_t value) { return hex8(value, "0123456789abcdef"); }

std::string hex8_upper(std::uint32_t value) { return hex8(value, "0123456789ABCDEF"); }

}  // namespace nevik::diagnostics
