/*
 * Opens, inspects and duplicates access tokens, checks a descriptor against them and switches
 * their privileges, through advapi32 functions looked up at run time. Tokens leave as handles tied
 * to the shared closer; the queries and checks borrow them. These functions return FALSE on
 * failure and leave the reason in the thread's last error, so a failed lookup and a failed call
 * can share one branch as long as nothing runs before last_error().
 */
#include "os-win32/win32_security.h"

#include "os-win32/win32_internal.h"

#include <sddl.h>

#include <cstring>
#include <vector>

namespace nevik::win32 {

// ---- Security ----

os::Result<os::Handle, os::Win32Code> Security::open_current_process_token(std::uint32_t access) {
  const auto open_token = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", OpenProcessToken);
  HANDLE token = nullptr;
  // GetCurrentProcess() gives a pseudo-handle, which needs no closing. The || stops at a null
  // function, so it is not called.
  if (open_token == nullptr || !open_token(GetCurrentProcess(), access, &token)) {
    return std::unexpected(last_error());
  }
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(token));
}

os::Result<std::uint32_t, os::Win32Code> Security::token_elevation_type(const os::Handle& token) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetTokenInformation);
  TOKEN_ELEVATION_TYPE type{};
  DWORD returned = 0;
  if (query == nullptr ||
      !query(handle_of(token), TokenElevationType, &type, sizeof(type), &returned)) {
    return std::unexpected(last_error());
  }
  // The number is Windows' own: 1 for a token without a linked one, 2 for the elevated and 3 for
  // the limited token of a pair.
  return static_cast<std::uint32_t>(type);
}

os::Result<std::uint32_t, os::Win32Code> Security::token_elevation(const os::Handle& token) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetTokenInformation);
  TOKEN_ELEVATION elevation{};
  DWORD returned = 0;
  if (query == nullptr ||
      !query(handle_of(token), TokenElevation, &elevation, sizeof(elevation), &returned)) {
    return std::unexpected(last_error());
  }
  // Any non-zero value means elevated; it is passed on as it is, not reduced to 1.
  return elevation.TokenIsElevated;
}

os::Result<os::Handle, os::Win32Code> Security::duplicate_token(const os::Handle& token,
                                                                std::uint32_t level) {
  const auto duplicate = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", DuplicateToken);
  HANDLE copy = nullptr;
  // DuplicateToken makes an impersonation token, the kind AccessCheck demands, so a process's
  // primary token has to pass through here before access_check. level is the number of a
  // SECURITY_IMPERSONATION_LEVEL, such as 1 for SecurityIdentification.
  if (duplicate == nullptr ||
      !duplicate(handle_of(token), static_cast<SECURITY_IMPERSONATION_LEVEL>(level), &copy)) {
    return std::unexpected(last_error());
  }
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(copy));
}

os::Result<os::AccessCheckResult, os::Win32Code> Security::access_check(
    std::span<const std::uint8_t> descriptor, const os::Handle& token, std::uint32_t desired,
    const os::GenericMapping& mapping, std::uint32_t privilege_set_length) {
  const auto check = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", AccessCheck);
  if (check == nullptr) return std::unexpected(last_error());
  // Copies in 8-byte units, so both are aligned as Windows expects; the
  // privilege set has room for at least the length given.
  std::vector<std::uint64_t> copy((descriptor.size() + 7) / 8, 0);
  // The size above is rounded up, so 20 bytes take 3 units or 24 bytes. The copy length stays at
  // 20, so nothing past the span is read.
  std::memcpy(copy.data(), descriptor.data(), descriptor.size());
  // The added unit keeps the vector from being empty: a length of 20 gives 4 units, a length of 0
  // gives 1.
  std::vector<std::uint64_t> privileges((privilege_set_length + 7) / 8 + 1, 0);
  GENERIC_MAPPING generic{mapping.read, mapping.write, mapping.execute, mapping.all};
  // Set to the caller's figure and not to the larger vector, so Windows judges the length that was
  // asked for. The length it writes back on failure is dropped.
  DWORD length = privilege_set_length;
  DWORD granted = 0;
  BOOL access_status = FALSE;
  // data() of an empty vector need not be null, so an empty descriptor is turned into a null
  // pointer by hand.
  if (!check(copy.empty() ? nullptr : copy.data(), handle_of(token), desired, &generic,
             reinterpret_cast<PPRIVILEGE_SET>(privileges.data()), &length, &granted,
             &access_status)) {
    return std::unexpected(last_error());
  }
  // The return value tells whether the check ran, access_status whether access was granted. A
  // denial is therefore a result with false in it, not an error.
  return os::AccessCheckResult{granted, access_status != FALSE};
}

os::Result<os::Handle, os::Win32Code> Security::open_process_token(const os::Handle& process,
                                                                   std::uint32_t access) {
  const auto open_token = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", OpenProcessToken);
  HANDLE token = nullptr;
  // The process handle must itself have been opened with query access, whatever access is asked
  // for on the token.
  if (open_token == nullptr || !open_token(handle_of(process), access, &token)) {
    return std::unexpected(last_error());
  }
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(token));
}

os::Result<std::u16string, os::Win32Code> Security::token_user(const os::Handle& token) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetTokenInformation);
  if (query == nullptr) return std::unexpected(last_error());
  // TOKEN_USER with the largest SID (68 bytes) fits in 88 bytes; the size
  // query covers anything larger all the same.
  DWORD needed = 0;
  // 16 units are 128 bytes, and their 8-byte alignment suits the pointer inside TOKEN_USER.
  std::vector<std::uint64_t> buffer(16, 0);
  if (!query(handle_of(token), TokenUser, buffer.data(),
             static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &needed)) {
    const os::Win32Code error = last_error();
    if (error != ERROR_INSUFFICIENT_BUFFER) return std::unexpected(error);
    // needed is in bytes and is rounded up to whole units: 130 gives 17, or 136 bytes. The larger
    // buffer is tried once, and a second failure goes to the caller.
    buffer.assign((needed + 7) / 8, 0);
    if (!query(handle_of(token), TokenUser, buffer.data(),
               static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &needed)) {
      return std::unexpected(last_error());
    }
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  // Sid points into buffer, so the text has to be made before buffer goes out of scope.
  return sid_string(user->User.Sid);
}

os::Result<std::uint64_t, os::Win32Code> Security::lookup_privilege_value(
    std::u16string_view name) {
  const auto lookup = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", LookupPrivilegeValueW);
  const std::u16string terminated(name);
  LUID luid{};
  // The null system name asks the local computer. A LUID holds until the next restart, so it must
  // not be stored for later runs.
  if (lookup == nullptr || !lookup(nullptr, wide(terminated), &luid)) {
    return std::unexpected(last_error());
  }
  // HighPart fills the upper 32 bits: HighPart 1 with LowPart 20 makes 0x100000014.
  // adjust_token_privilege splits the number the same way, so both must change together.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) |
         luid.LowPart;
}

os::Result<os::Win32Code, os::Win32Code> Security::adjust_token_privilege(
    const os::Handle& token, std::uint64_t luid, std::uint32_t attributes) {
  const auto adjust = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", AdjustTokenPrivileges);
  if (adjust == nullptr) return std::unexpected(last_error());
  TOKEN_PRIVILEGES privileges{};
  // TOKEN_PRIVILEGES has room for one entry; a higher count would need a larger buffer.
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid.LowPart = static_cast<DWORD>(luid & 0xFFFFFFFFu);
  privileges.Privileges[0].Luid.HighPart = static_cast<LONG>(luid >> 32);
  privileges.Privileges[0].Attributes = attributes;
  // FALSE leaves privileges that are not listed alone. The previous state is not requested, so the
  // caller cannot restore it from here.
  const BOOL returned = adjust(handle_of(token), FALSE, &privileges, 0, nullptr, nullptr);
  // Read at once: a non-zero return with ERROR_NOT_ALL_ASSIGNED is a failure.
  const os::Win32Code last = last_error();
  if (returned == FALSE) return std::unexpected(last);
  // Can be ERROR_NOT_ALL_ASSIGNED, so a result with a value does not yet prove that the privilege
  // changed: the caller has to compare it with ERROR_SUCCESS.
  return last;
}

}  // namespace nevik::win32
