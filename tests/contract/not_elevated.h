#pragma once
// A Security seam that reports the process's token as a standard user's
// (elevation type default, TokenElevation 0) and passes every other call
// through: Wine gives every process a full elevated token and has no
// desktop shell, so only this way does a start with standard rights reach
// its program there, or a relaunch meet a copy that is not elevated.

#include "os/security.h"

namespace nevik::contract {

class NotElevated final : public os::Security {
 public:
  explicit NotElevated(os::Security& inner) : inner_(inner) {}
  os::Result<os::Handle, os::Win32Code> open_current_process_token(std::uint32_t access) override {
    return inner_.open_current_process_token(access);
  }
  os::Result<std::uint32_t, os::Win32Code> token_elevation_type(const os::Handle& token) override {
    const auto type = inner_.token_elevation_type(token);
    if (!type) return type;
    return os::elevation_type::default_type;
  }
  os::Result<std::uint32_t, os::Win32Code> token_elevation(const os::Handle& token) override {
    const auto elevation = inner_.token_elevation(token);
    if (!elevation) return elevation;
    return 0u;
  }
  os::Result<os::Handle, os::Win32Code> duplicate_token(const os::Handle& token,
                                                        std::uint32_t level) override {
    return inner_.duplicate_token(token, level);
  }
  os::Result<os::AccessCheckResult, os::Win32Code> access_check(
      std::span<const std::uint8_t> descriptor, const os::Handle& token, std::uint32_t desired,
      const os::GenericMapping& mapping, std::uint32_t privilege_set_length) override {
    return inner_.access_check(descriptor, token, desired, mapping, privilege_set_length);
  }
  os::Result<os::Handle, os::Win32Code> open_process_token(const os::Handle& process,
                                                           std::uint32_t access) override {
    return inner_.open_process_token(process, access);
  }
  os::Result<std::u16string, os::Win32Code> token_user(const os::Handle& token) override {
    return inner_.token_user(token);
  }
  os::Result<std::uint64_t, os::Win32Code> lookup_privilege_value(
      std::u16string_view name) override {
    return inner_.lookup_privilege_value(name);
  }
  os::Result<os::Win32Code, os::Win32Code> adjust_token_privilege(
      const os::Handle& token, std::uint64_t luid, std::uint32_t attributes) override {
    return inner_.adjust_token_privilege(token, luid, attributes);
  }

 private:
  os::Security& inner_;
};

}  // namespace nevik::contract
