/*
 * Accepts an account SID only if converting it to binary and back gives the same text and its
 * prefix is one of two. The SDDL builder inserts its argument unchecked, so check the text first.
 */
#include "taskmgr/account_check.h"

#include <cstddef>

#include "base/try.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using diagnostics::NativeCode;

constexpr std::size_t max_sid_text = 184;

}  // namespace

std::expected<void, NativeCode> check_account_sid(os::System& system, std::string_view sid) {
  if (sid.size() > max_sid_text || sid.find('\0') != std::string_view::npos) {
    return std::unexpected(os::error::invalid_parameter);
  }
  const auto binary = NEVIK_TRY(system.file_security.string_to_sid(text::to_utf16(sid)));
  const auto canonical = NEVIK_TRY(system.file_security.sid_to_string(os::sid_ref(binary)));
  // Refuses other spellings that convert: the alias "BA" comes back as "S-1-5-32-544", which
  // differs from the input.
  if (text::to_utf8(canonical) != sid) return std::unexpected(os::error::invalid_parameter);
  if (sid.size() <= 8 || !(sid.starts_with("S-1-5-21-") || sid.starts_with("S-1-12-1-"))) {
    return std::unexpected(os::error::invalid_parameter);
  }
  return {};
}

std::u16string handshake_sddl(std::u16string_view account) {
  return u"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100083;;;" + std::u16string(account) +
         u")S:(ML;;NW;;;ME)";
}

}  // namespace nevik::taskmgr
