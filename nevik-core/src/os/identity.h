#pragma once
// Who and where: accounts looked up by name, and the session a process runs in.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/codes.h"

namespace nevik::os {

// SID_NAME_USE.
namespace sid_type {
inline constexpr std::uint32_t user = 1;
inline constexpr std::uint32_t domain = 3;
}  // namespace sid_type

namespace error {
inline constexpr Win32Code none_mapped = 1332;
}  // namespace error

// What LookupAccountNameW wrote: the SID (as many bytes as it is long), the
// referenced domain and the account type.
struct AccountLookup {
  std::vector<std::uint8_t> sid;
  std::u16string domain;
  std::uint32_t type = 0;
};

class Identity {
 public:
  virtual ~Identity() = default;
  // LookupAccountNameW(system_name, or none when empty; account; a SID
  // buffer of `sid_bytes` bytes; a domain buffer of `domain_units`
  // characters).
  [[nodiscard]] virtual Result<AccountLookup, Win32Code> lookup_account_name(
      std::u16string_view system_name, std::u16string_view account, std::uint32_t sid_bytes,
      std::uint32_t domain_units) = 0;
  // ConvertSidToStringSidW of a SID given as its bytes; the string Windows
  // allocated is released here.
  [[nodiscard]] virtual Result<std::u16string, Win32Code> sid_bytes_to_string(
      std::span<const std::uint8_t> sid) = 0;
  // ProcessIdToSessionId.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> process_session_id(
      std::uint32_t process_id) = 0;
};

}  // namespace nevik::os
