/*
 * Simulates access tokens: who the running program is, what its token handles may do, and how
 * access checks turn out. The program's account, elevation and privileges live in the shared
 * Machine, which the set-up calls write. Opening a token copies the identity into a TokenObj.
 * Questions about the user or elevation of the program's own token still read the Machine, while
 * access_check uses the copy. A check therefore takes three steps: open a token with the right to
 * duplicate it, duplicate it for impersonation, then pass the duplicate to access_check.
 */
#include "os-sim/sim_state.h"
#include "base/try.h"

namespace nevik::sim {

// Built from the current state at each call, so the result is a snapshot. A privilege that is held
// but disabled is left out.
Token process_token(const Machine& s) {
  Token token = signed_in_token(s.own_account, s.elevated, s.elevation_type);
  for (const auto& [name, enabled] : s.privileges) {
    if (enabled) token.enabled_privileges.push_back(name);
  }
  return token;
}

// ---- Token ----

void SimSecurity::set_token_user(std::string sid_text) { state_->own_account = std::move(sid_text); }

// Replaces the whole set. Each privilege starts disabled, and adjust_token_privilege is what
// enables it.
void SimSecurity::set_token_privileges(std::vector<std::u16string> names) {
  state_->privileges.clear();
  for (auto& name : names) state_->privileges.emplace(std::move(name), false);
}

// False both for a privilege that is not held and for one that is held but disabled.
bool SimSecurity::privilege_enabled(std::u16string_view name) const {
  const auto it = state_->privileges.find(std::u16string(name));
  return it != state_->privileges.end() && it->second;
}

// Both values are stored as given, without a check that they fit together. Handles already open
// report the new elevation but keep their old identity for access_check.
void SimSecurity::set_token(std::uint32_t elevation_type, bool elevated) {
  state_->elevation_type = elevation_type;
  state_->elevated = elevated;
}

// Lists the access asked for when the program opened its own token. Opens through a process handle
// are journaled under another call and do not appear here.
std::vector<std::uint32_t> SimSecurity::token_accesses() const {
  std::vector<std::uint32_t> accesses;
  for (const RecordedCall& open : state_->journal.of<RecordedCall>(Call::open_process_token)) {
    accesses.push_back(open.access);
  }
  return accesses;
}

void SimSecurity::as_administrator(const std::function<void()>& action) {
  Machine& s = *state_;
  // The tuple holds copies, and std::tie writes them back after the action. Changes the action
  // makes to these three fields are therefore undone; changes to privileges stay.
  const auto saved = std::tuple{s.own_account, s.elevated, s.elevation_type};
  s.own_account = sids::user;
  s.elevated = true;
  s.elevation_type = os::elevation_type::full;
  action();
  std::tie(s.own_account, s.elevated, s.elevation_type) = saved;
}

os::Handle SimSecurity::restricted_token(const os::Handle& token,
                                        const std::vector<std::string>& deny_only) {
  // Works on a copy, so the source token keeps its groups. A handle that is no token gives a
  // default TokenObj instead of an error.
  const auto source = object_as<TokenObj>(state_->handles, token);
  auto restricted = std::make_shared<TokenObj>(source ? *source : TokenObj{});
  // The result is a primary token, even if the source was an impersonation token. access_check
  // refuses it until duplicate_token has made an impersonation token of it.
  restricted->impersonation = false;
  restricted->level = 0;
  for (Token::Group& group : restricted->identity.groups) {
    for (const std::string& name : deny_only) {
      if (group.sid == Sid::of(name)) group.enabled = false;
    }
  }
  return add_object(*state_, std::move(restricted));
}

namespace {
// A handle to the token of `process` (null: the running program's), when
// the program's token is granted `access` to it.
std::expected<os::Handle, os::Win32Code> open_token(Machine& s, std::shared_ptr<ProcessObj> process,
                                                    std::uint32_t access) {
  // The identity is fixed now, and a later change of the account does not reach this token's
  // access checks. It is needed for the security check below before it is moved into the object.
  Token identity = process ? token_of(*process) : process_token(s);
  if (!check_access(token_security(identity), process_token(s), access, mapping::token).allowed) {
    return std::unexpected(os::error::access_denied);
  }
  // A null process is kept as it is: it marks the program's own token, for which later questions
  // read the Machine.
  auto token = std::make_shared<TokenObj>(
      TokenObj{.access = access, .process = std::move(process), .identity = std::move(identity)});
  return add_object(s, std::move(token));
}

// The token behind a handle that carries `rights`.
std::expected<std::shared_ptr<TokenObj>, os::Win32Code> token_with(Machine& s, const os::Handle& token,
                                                                   std::uint32_t rights) {
  // Every bit of `rights` must be on the handle; having some of them is not enough. A bad handle
  // is reported before missing access.
  const auto t = object_as<TokenObj>(s.handles, token);
  if (!t) return std::unexpected(os::error::invalid_handle);
  if ((t->access & rights) != rights) return std::unexpected(os::error::access_denied);
  return t;
}

// The privilege set that AccessCheck writes has room for no privilege at
// least: PRIVILEGE_SET with one LUID_AND_ATTRIBUTES is 20 bytes.
constexpr std::uint32_t minimal_privilege_set = 20;

// The LUIDs of the privileges os-sim knows, as a machine numbers them.
std::optional<std::uint64_t> privilege_luid(std::u16string_view name) {
  // Names must match exactly, case included. A name not listed here cannot be looked up, nor can
  // adjust_token_privilege enable it, since it has no LUID to match.
  if (name == u"SeShutdownPrivilege") return 19;
  if (name == u"SeDebugPrivilege") return 20;
  if (name == u"SeChangeNotifyPrivilege") return 23;
  if (name == u"SeIncreaseWorkingSetPrivilege") return 33;
  return std::nullopt;
}
}  // namespace

os::Result<os::Handle, os::Win32Code> SimSecurity::open_current_process_token(
    std::uint32_t access) {
  const RecordedCall record{.call = Call::open_process_token, .access = access};
  return journaled(*state_, Call::open_process_token, record, [&]() -> std::expected<os::Handle, os::Win32Code> {
    return open_token(*state_, nullptr, access);
  });
}

os::Result<std::uint32_t, os::Win32Code> SimSecurity::token_elevation_type(
    const os::Handle& token) {
  const RecordedCall record{.call = Call::token_elevation_type};
  return journaled(*state_, Call::token_elevation_type, record, [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const auto t = NEVIK_TRY(token_with(*state_, token, os::access::token_query));
    // For the program's own token the answer is the present state, not the one at the time of
    // opening.
    return t->process ? t->process->elevation_type : state_->elevation_type;
  });
}

os::Result<std::uint32_t, os::Win32Code> SimSecurity::token_elevation(const os::Handle& token) {
  const RecordedCall record{.call = Call::token_elevation};
  return journaled(*state_, Call::token_elevation, record, [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const auto t = NEVIK_TRY(token_with(*state_, token, os::access::token_query));
    return (t->process ? t->process->elevated : state_->elevated) ? 1u : 0u;
  });
}

os::Result<os::Handle, os::Win32Code> SimSecurity::duplicate_token(const os::Handle& token,
                                                                     std::uint32_t level) {
  const RecordedCall record{.call = Call::duplicate_token, .level = level};
  return journaled(*state_, Call::duplicate_token, record, [&]() -> std::expected<os::Handle, os::Win32Code> {
    const auto source = NEVIK_TRY(token_with(*state_, token, os::access::token_duplicate));
    // The level is unsigned and delegation is the highest, so this one comparison covers the whole
    // range.
    if (level > os::impersonation_level::delegation) {
      return std::unexpected(os::error::invalid_parameter);
    }
    auto copy = std::make_shared<TokenObj>(*source);
    // The duplicate gets these two rights whatever the source handle had. Without the right to
    // duplicate, it cannot be duplicated again.
    copy->access = os::access::token_impersonate | os::access::token_query;
    copy->impersonation = true;
    copy->level = level;
    return add_object(*state_, std::move(copy));
  });
}

os::Result<os::AccessCheckResult, os::Win32Code> SimSecurity::access_check(
    std::span<const std::uint8_t> bytes, const os::Handle& token, std::uint32_t desired,
    const os::GenericMapping& mapping, std::uint32_t privilege_set_length) {
  const RecordedCall record{.call = Call::access_check, .bytes = {bytes.begin(), bytes.end()},
                            .size = privilege_set_length, .desired = desired, .mapping = mapping};
  return journaled(*state_, Call::access_check, record, [&]() -> std::expected<os::AccessCheckResult, os::Win32Code> {
    // token_with is not used because a missing query right must be reported after the token's kind
    // and level: a primary token fails with no_impersonation_token even if it also lacks that
    // right.
    const auto client = object_as<TokenObj>(state_->handles, token);
    if (!client) return std::unexpected(os::error::invalid_handle);
    if (!client->impersonation) return std::unexpected(os::error::no_impersonation_token);
    if (client->level < os::impersonation_level::identification) {
      return std::unexpected(os::error::bad_impersonation_level);
    }
    if (!(client->access & os::access::token_query)) {
      return std::unexpected(os::error::access_denied);
    }
    // The top four bits are the generic rights. The caller must map them to specific ones first,
    // so a request of 0x80000000 is refused.
    if (desired & 0xF0000000u) return std::unexpected(os::error::generic_not_mapped);
    const auto descriptor = Descriptor::decode(bytes);
    // AccessCheck needs the owner and the group besides the DACL.
    if (!descriptor || !descriptor->owner || !descriptor->group) {
      return std::unexpected(os::error::invalid_security_descriptor);
    }
    // Checked only once the descriptor has proved valid, so a bad descriptor wins over a short
    // buffer. A length of 19 fails, 20 passes.
    if (privilege_set_length < minimal_privilege_set) {
      return std::unexpected(os::error::insufficient_buffer);
    }
    // A denied access is no error: the call succeeds, and the result says that access is not
    // allowed.
    const AccessResult checked = check_access(*descriptor, client->identity, desired, mapping);
    return os::AccessCheckResult{checked.granted, checked.allowed};
  });
}

// ---- Tokens of processes, privileges ----

os::Result<os::Handle, os::Win32Code> SimSecurity::open_process_token(const os::Handle& process,
                                                                        std::uint32_t access) {
  // Looked up before journaling so that the record can name the target process, with 0 for a bad
  // handle.
  const auto target = object_as<ProcessObj>(state_->handles, process);
  const ProcessTokenOpen record{target ? target->process_id : 0u, access};
  return journaled(*state_, Call::open_token_of_process, record, [&]() -> std::expected<os::Handle, os::Win32Code> {
    // The handle is checked again inside the journaled call, so its error becomes the recorded
    // result.
    return open_token(*state_, NEVIK_TRY(queryable_process(*state_, process)), access);
  });
}

os::Result<std::u16string, os::Win32Code> SimSecurity::token_user(const os::Handle& token) {
  return journaled(*state_, Call::token_user, call_arguments(token), [&]() -> std::expected<std::u16string, os::Win32Code> {
    const auto t = NEVIK_TRY(token_with(*state_, token, os::access::token_query));
    const std::string& text = t->process ? t->process->account : state_->own_account;
    // Copies character by character, which is enough because the text of a SID is plain ASCII.
    return std::u16string(text.begin(), text.end());
  });
}

os::Result<std::uint64_t, os::Win32Code> SimSecurity::lookup_privilege_value(
    std::u16string_view name) {
  return journaled(*state_, Call::lookup_privilege_value, std::u16string(name), [&]() -> std::expected<std::uint64_t, os::Win32Code> {
    const auto luid = privilege_luid(name);
    // A privilege the program does not hold still has a LUID; only an unknown name fails.
    if (!luid) return std::unexpected(os::error::no_such_privilege);
    return *luid;
  });
}

os::Result<os::Win32Code, os::Win32Code> SimSecurity::adjust_token_privilege(const os::Handle& token,
                                                           std::uint64_t luid,
                                                           std::uint32_t attributes) {
  // Resolved early for the record, which shows the handle's access, or 0 for a bad handle.
  const auto t = object_as<TokenObj>(state_->handles, token);
  const PrivilegeAdjustmentRecord record{t ? t->access : 0u, luid, attributes};
  return journaled(*state_, Call::adjust_token_privilege, record, [&]() -> std::expected<os::Win32Code, os::Win32Code> {
    if (!t) return std::unexpected(os::error::invalid_handle);
    if (!(t->access & os::access::token_adjust_privileges)) {
      return std::unexpected(os::error::access_denied);
    }
    // The privileges of other processes' tokens are not modelled: they hold none.
    if (!t->process) {
      // The caller passes a LUID while the state is kept by name, so each name held is translated
      // and compared.
      for (auto& [name, enabled] : state_->privileges) {
        if (privilege_luid(name) == luid) {
          // Attributes without the enabled bit switch the privilege off. The new state counts for
          // tokens built from now on.
          enabled = (attributes & os::se_privilege_enabled) != 0;
          return os::error::success;
        }
      }
    }
    // The call itself succeeds and this code is its value, as with AdjustTokenPrivileges. A caller
    // must look at the value to learn that the privilege was not held.
    return os::error::not_all_assigned;
  });
}

}  // namespace nevik::sim
