#include "os-win32/win32_internal.h"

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

}  // namespace nevik::win32
