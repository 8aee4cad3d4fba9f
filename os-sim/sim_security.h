#pragma once
// Security of the simulated Windows: tokens, AccessCheck and privileges.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimSecurity : public os::Security, protected virtual SimPart {
 public:
  // Token of the running program. Its user is sids::user; its groups are
  // Everyone, Users, Authenticated Users and Interactive, and Administrators:
  // enabled when elevated, deny-only for the limited token of a split
  // administrator, absent otherwise.
  void set_token(std::uint32_t elevation_type, bool elevated);
  // Runs `action` as another process of an elevated administrator: the seam
  // calls it makes are checked against that token, not the program's.
  void as_administrator(const std::function<void()>& action);
  // CreateRestrictedToken beside the seam: a primary token like `token`
  // with the named groups made deny-only. Counted like every object.
  os::Handle restricted_token(const os::Handle& token, const std::vector<std::string>& deny_only);
  // The access mask of every OpenProcessToken.
  std::vector<std::uint32_t> token_accesses() const;
  // The user of the running program's token (default sids::user).
  void set_token_user(std::string sid);
  // Privileges the token holds, disabled until AdjustTokenPrivileges
  // enables them (default none).
  void set_token_privileges(std::vector<std::u16string> names);
  bool privilege_enabled(std::u16string_view name) const;

  // ---- The seam ----
  os::Result<os::Handle, os::Win32Code> open_current_process_token(std::uint32_t access) override;
  os::Result<std::uint32_t, os::Win32Code> token_elevation_type(const os::Handle& token) override;
  os::Result<std::uint32_t, os::Win32Code> token_elevation(const os::Handle& token) override;
  os::Result<os::Handle, os::Win32Code> duplicate_token(const os::Handle& token,
                                                           std::uint32_t level) override;
  os::Result<os::AccessCheckResult, os::Win32Code> access_check(
      std::span<const std::uint8_t> descriptor, const os::Handle& token, std::uint32_t desired,
      const os::GenericMapping& mapping, std::uint32_t privilege_set_length) override;
  os::Result<os::Handle, os::Win32Code> open_process_token(const os::Handle& process,
                                                              std::uint32_t access) override;
  os::Result<std::u16string, os::Win32Code> token_user(const os::Handle& token) override;
  os::Result<std::uint64_t, os::Win32Code> lookup_privilege_value(
      std::u16string_view name) override;
  os::Result<os::Win32Code, os::Win32Code> adjust_token_privilege(const os::Handle& token, std::uint64_t luid,
                                                 std::uint32_t attributes) override;
};

}  // namespace nevik::sim
