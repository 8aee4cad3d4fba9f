#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

// SECURITY_IMPERSONATION_LEVEL.
namespace impersonation_level {
inline constexpr std::uint32_t anonymous = 0;
inline constexpr std::uint32_t identification = 1;
inline constexpr std::uint32_t impersonation = 2;
inline constexpr std::uint32_t delegation = 3;
}  // namespace impersonation_level

// SECURITY_INFORMATION flags.
namespace security_information {
inline constexpr std::uint32_t owner = 0x1;
inline constexpr std::uint32_t group = 0x2;
inline constexpr std::uint32_t dacl = 0x4;
}  // namespace security_information

// GENERIC_MAPPING.
struct GenericMapping {
  std::uint32_t read = 0;
  std::uint32_t write = 0;
  std::uint32_t execute = 0;
  std::uint32_t all = 0;
  friend bool operator==(const GenericMapping&, const GenericMapping&) = default;
};

// What a successful AccessCheck call gives back.
struct AccessCheckResult {
  std::uint32_t granted = 0;  // GrantedAccess
  bool status = false;        // AccessStatus: the access is granted
};

class Security {
 public:
  virtual ~Security() = default;
  // OpenProcessToken(GetCurrentProcess(), access).
  [[nodiscard]] virtual Result<Handle, Win32Code> open_current_process_token(
      std::uint32_t access) = 0;
  // GetTokenInformation(TokenElevationType): an elevation_type value.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> token_elevation_type(
      const Handle& token) = 0;
  // GetTokenInformation(TokenElevation): TOKEN_ELEVATION::TokenIsElevated.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> token_elevation(const Handle& token) = 0;
  // DuplicateToken(token, level): an impersonation token at `level` (an
  // impersonation_level value), with TOKEN_IMPERSONATE | TOKEN_QUERY access.
  [[nodiscard]] virtual Result<Handle, Win32Code> duplicate_token(const Handle& token,
                                                                  std::uint32_t level) = 0;
  // AccessCheck(descriptor, token, desired, mapping, a privilege-set buffer
  // of `privilege_set_length` bytes with that length, granted, status). The
  // descriptor is passed as the bytes it is, self-relative.
  [[nodiscard]] virtual Result<AccessCheckResult, Win32Code> access_check(
      std::span<const std::uint8_t> descriptor, const Handle& token, std::uint32_t desired,
      const GenericMapping& mapping, std::uint32_t privilege_set_length) = 0;
  // OpenProcessToken(process, access).
  [[nodiscard]] virtual Result<Handle, Win32Code> open_process_token(const Handle& process,
                                                                     std::uint32_t access) = 0;
  // GetTokenInformation(TokenUser), the user's SID converted with
  // ConvertSidToStringSidW; the buffers are released here.
  [[nodiscard]] virtual Result<std::u16string, Win32Code> token_user(const Handle& token) = 0;
  // LookupPrivilegeValueW on the local system: the LUID as one 64-bit value
  // (HighPart above LowPart).
  [[nodiscard]] virtual Result<std::uint64_t, Win32Code> lookup_privilege_value(
      std::u16string_view name) = 0;
  // AdjustTokenPrivileges(token, FALSE, one entry {luid, attributes}, 0,
  // nullptr, nullptr), with GetLastError read right after it. A non-zero
  // return gives that last error as its value (0, or
  // error::not_all_assigned when the token does not hold the privilege); a
  // zero return fails with it.
  [[nodiscard]] virtual Result<Win32Code, Win32Code> adjust_token_privilege(
      const Handle& token, std::uint64_t luid, std::uint32_t attributes) = 0;
};

}  // namespace nevik::os
