/*
 * Answers account, SID and session queries from tables held in memory. Names pass through fold
 * both when an account is stored and when it is looked up, so the two sides must keep using the
 * same folding. Each query runs inside journaled, which gets the arguments before the answer is
 * worked out.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {

// A name that folds to an existing key replaces that account, built-in ones included.
void SimIdentity::add_account(const std::u16string& name, SimAccount account) {
  accounts_[fold(name)] = std::move(account);
}

void SimIdentity::set_session(std::uint32_t session_id) { state_->session_id = session_id; }

os::Result<os::AccountLookup, os::Win32Code> SimIdentity::lookup_account_name(
    std::u16string_view system_name, std::u16string_view account, std::uint32_t sid_bytes,
    std::uint32_t domain_units) {
  const AccountLookupRequest request{std::u16string(system_name), std::u16string(account),
                                     sid_bytes, domain_units};
  return journaled(*state_, Call::lookup_account_name, request, [&]() -> std::expected<os::AccountLookup, os::Win32Code> {
    const auto found = accounts_.find(fold(account));
    if (found == accounts_.end()) return std::unexpected(os::error::none_mapped);
    const auto sid = Sid::parse(text::to_utf16(found->second.sid));
    if (!sid) return std::unexpected(os::error::none_mapped);
    // Windows reports the sizes it needs and writes nothing when either buffer
    // is short.
    if (sid->bytes.size() > sid_bytes || found->second.domain.size() + 1 > domain_units) {
      // The domain counts with its terminating NUL: BUILTIN has 7 units, so a domain_units of 7
      // fails and 8 passes.
      return std::unexpected(os::error::insufficient_buffer);
    }
    return os::AccountLookup{sid->bytes, found->second.domain, found->second.type};
  });
}

os::Result<std::u16string, os::Win32Code> SimIdentity::sid_bytes_to_string(
    std::span<const std::uint8_t> sid) {
  return journaled(*state_, Call::sid_bytes_to_string, call_arguments(sid), [&]() -> std::expected<std::u16string, os::Win32Code> {
    // Revision 1, then as many sub-authorities as the count says.
    if (sid.size() < 8 || sid[0] != 1 || sid.size() != 8 + 4 * std::size_t{sid[1]}) {
      // The length test comes first so that sid[0] and sid[1] exist. Two sub-authorities need
      // exactly 8 + 4 * 2 = 16 bytes.
      return std::unexpected(os::error::invalid_sid);
    }
    return Sid{{sid.begin(), sid.end()}}.text();
  });
}

os::Result<std::uint32_t, os::Win32Code> SimIdentity::process_session_id(std::uint32_t process_id) {
  return journaled(*state_, Call::process_session_id, process_id, [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    // The program's own id has no entry in processes, so it must be answered before the lookup.
    if (process_id == state_->own_pid) return state_->session_id;
    const auto it = state_->processes.find(process_id);
    if (it == state_->processes.end()) return std::unexpected(os::error::invalid_parameter);
    return it->second->session;
  });
}

}  // namespace nevik::sim
