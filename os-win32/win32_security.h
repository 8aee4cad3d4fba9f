/*
 * Declares the Win32 implementation of the security interface. A token is opened from a process,
 * then queried, adjusted, or duplicated for an access check. Tokens are borrowed by each method
 * that takes one and owned by the handle that was returned.
 */
#pragma once
// Tokens, access checks and privileges over advapi32.
// Pulls in no Windows header.

#include "os/security.h"

namespace nevik::win32 {

// Keeps just a reference to the closer, which must outlive this object and its tokens.
class Security final : public os::Security {
 public:
  explicit Security(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<os::Handle, os::Win32Code> open_current_process_token(
      std::uint32_t access) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> token_elevation_type(
      const os::Handle& token) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> token_elevation(
      const os::Handle& token) override;
  [[nodiscard]] os::Result<os::Handle, os::Win32Code> duplicate_token(const os::Handle& token,
                                                                      std::uint32_t level) override;
  // token must be an impersonation token, as duplicate_token makes them. Denied access is a normal
  // result.
  [[nodiscard]] os::Result<os::AccessCheckResult, os::Win32Code> access_check(
      std::span<const std::uint8_t> descriptor, const os::Handle& token, std::uint32_t desired,
      const os::GenericMapping& mapping, std::uint32_t privilege_set_length) override;
  [[nodiscard]] os::Result<os::Handle, os::Win32Code> open_process_token(
      const os::Handle& process, std::uint32_t access) override;
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> token_user(
      const os::Handle& token) override;
  [[nodiscard]] os::Result<std::uint64_t, os::Win32Code> lookup_privilege_value(
      std::u16string_view name) override;
  // luid comes from lookup_privilege_value. The value type is an error code as well, so a result
  // that holds a value still has to be looked at.
  [[nodiscard]] os::Result<os::Win32Code, os::Win32Code> adjust_token_privilege(
      const os::Handle& token, std::uint64_t luid, std::uint32_t attributes) override;

 private:
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
