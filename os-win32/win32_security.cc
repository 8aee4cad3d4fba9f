#include "os-win32/win32_internal.h"

#include <cstring>
#include <vector>

namespace nevik::win32 {

// ---- Security ----

std::expected<os::Handle, os::Win32Code> Win32System::open_current_process_token(
    std::uint32_t access) {
  const auto open_token = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", OpenProcessToken);
  HANDLE token = nullptr;
  if (open_token == nullptr || !open_token(GetCurrentProcess(), access, &token)) {
    return std::unexpected(last_error());
  }
  return os::Handle(*this, reinterpret_cast<std::uintptr_t>(token));
}

std::expected<std::uint32_t, os::Win32Code> Win32System::token_elevation_type(
    const os::Handle& token) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetTokenInformation);
  TOKEN_ELEVATION_TYPE type{};
  DWORD returned = 0;
  if (query == nullptr ||
      !query(handle_of(token), TokenElevationType, &type, sizeof(type), &returned)) {
    return std::unexpected(last_error());
  }
  return static_cast<std::uint32_t>(type);
}

std::expected<std::uint32_t, os::Win32Code> Win32System::token_elevation(const os::Handle& token) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetTokenInformation);
  TOKEN_ELEVATION elevation{};
  DWORD returned = 0;
  if (query == nullptr ||
      !query(handle_of(token), TokenElevation, &elevation, sizeof(elevation), &returned)) {
    return std::unexpected(last_error());
  }
  return elevation.TokenIsElevated;
}

std::expected<os::Handle, os::Win32Code> Win32System::duplicate_token(const os::Handle& token,
                                                                      std::uint32_t level) {
  const auto duplicate = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", DuplicateToken);
  HANDLE copy = nullptr;
  if (duplicate == nullptr ||
      !duplicate(handle_of(token), static_cast<SECURITY_IMPERSONATION_LEVEL>(level), &copy)) {
    return std::unexpected(last_error());
  }
  return os::Handle(*this, reinterpret_cast<std::uintptr_t>(copy));
}

std::expected<os::AccessCheckResult, os::Win32Code> Win32System::access_check(
    std::span<const std::uint8_t> descriptor, const os::Handle& token, std::uint32_t desired,
    const os::GenericMapping& mapping, std::uint32_t privilege_set_length) {
  const auto check = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", AccessCheck);
  if (check == nullptr) return std::unexpected(last_error());
  // Copies in 8-byte units, so both are aligned as Windows expects; the
  // privilege set has room for at least the length given.
  std::vector<std::uint64_t> copy((descriptor.size() + 7) / 8, 0);
  std::memcpy(copy.data(), descriptor.data(), descriptor.size());
  std::vector<std::uint64_t> privileges((privilege_set_length + 7) / 8 + 1, 0);
  GENERIC_MAPPING generic{mapping.read, mapping.write, mapping.execute, mapping.all};
  DWORD length = privilege_set_length;
  DWORD granted = 0;
  BOOL access_status = FALSE;
  if (!check(copy.empty() ? nullptr : copy.data(), handle_of(token), desired, &generic,
             reinterpret_cast<PPRIVILEGE_SET>(privileges.data()), &length, &granted,
             &access_status)) {
    return std::unexpected(last_error());
  }
  return os::AccessCheckResult{granted, access_status != FALSE};
}

}  // namespace nevik::win32
