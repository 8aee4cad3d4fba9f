#pragma once
// Identity of the simulated Windows: accounts and sessions.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimIdentity : public os::Identity, protected virtual SimPart {
 public:
  // Accounts by name (compared ignoring ASCII case; Administrators, Users
  // and SYSTEM are there from the start), and the session of the
  // program's own process (1 unless set).
  void add_account(const std::u16string& name, SimAccount account);
  void set_session(std::uint32_t session_id);

  // ---- The seam ----
  os::Result<os::AccountLookup, os::Win32Code> lookup_account_name(
      std::u16string_view system_name, std::u16string_view account, std::uint32_t sid_bytes,
      std::uint32_t domain_units) override;
  os::Result<std::u16string, os::Win32Code> sid_bytes_to_string(
      std::span<const std::uint8_t> sid) override;
  os::Result<std::uint32_t, os::Win32Code> process_session_id(std::uint32_t process_id) override;

 private:
  // By folded name; the machine's own built-in aliases and SYSTEM from the
  // start (SidTypeAlias 4, SidTypeWellKnownGroup 5).
  std::map<std::u16string, SimAccount> accounts_{
      {u"administrators", {sids::administrators, u"BUILTIN", 4}},
      {u"users", {sids::users, u"BUILTIN", 4}},
      {u"system", {sids::local_system, u"NT AUTHORITY", 5}}};
};

}  // namespace nevik::sim
