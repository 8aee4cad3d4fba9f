#include "os-win32/win32_identity.h"

#include "os-win32/win32_internal.h"

#include <sddl.h>

#include <vector>

namespace nevik::win32 {

namespace {

// Revision 1, the count of sub-authorities, six bytes of authority, then
// the sub-authorities: read here so that no more of advapi32 is needed.
std::size_t sid_length(std::span<const std::uint8_t> sid) {
  if (sid.size() < 8 || sid[0] != SID_REVISION || sid[1] > SID_MAX_SUB_AUTHORITIES) return 0;
  return 8 + 4 * std::size_t{sid[1]};
}

}  // namespace

os::Result<os::AccountLookup, os::Win32Code> Identity::lookup_account_name(
    std::u16string_view system_name, std::u16string_view account, std::uint32_t sid_bytes,
    std::uint32_t domain_units) {
  const auto lookup = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", LookupAccountNameW);
  if (lookup == nullptr) return std::unexpected(last_error());
  const std::u16string system_text(system_name);
  const std::u16string name(account);
  std::vector<std::uint8_t> sid(sid_bytes);
  std::u16string domain(domain_units, u'\0');
  DWORD sid_size = sid_bytes;
  DWORD domain_size = domain_units;
  SID_NAME_USE use = SidTypeUnknown;
  if (!lookup(wide_or_null(system_text), wide(name), sid.empty() ? nullptr : sid.data(), &sid_size,
              domain.empty() ? nullptr : wide(domain), &domain_size, &use)) {
    return std::unexpected(last_error());
  }
  sid.resize(sid_length(sid));
  domain.resize(domain_size);  // the characters written, without the NUL
  return os::AccountLookup{std::move(sid), std::move(domain), static_cast<std::uint32_t>(use)};
}

os::Result<std::u16string, os::Win32Code> Identity::sid_bytes_to_string(
    std::span<const std::uint8_t> sid) {
  const std::size_t length = sid_length(sid);
  if (length == 0 || length != sid.size()) return std::unexpected(os::error::invalid_sid);
  // The SID is only read; the API is declared with a writable pointer.
  return sid_string(const_cast<std::uint8_t*>(sid.data()));
}

os::Result<std::uint32_t, os::Win32Code> Identity::process_session_id(std::uint32_t process_id) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(process_id, &session)) return std::unexpected(last_error());
  return static_cast<std::uint32_t>(session);
}

}  // namespace nevik::win32
