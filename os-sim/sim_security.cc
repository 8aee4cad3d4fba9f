#include "os-sim/sim_state.h"

namespace nevik::sim {

namespace {

// The privilege set that AccessCheck writes has room for no privilege at
// least: PRIVILEGE_SET with one LUID_AND_ATTRIBUTES is 20 bytes.
constexpr std::uint32_t minimal_privilege_set = 20;

descriptor::Sid sid(const std::string& text) {
  auto parsed = descriptor::parse_sid(text);
  if (!parsed) {
    std::fprintf(stderr, "os-sim: not a SID: %s\n", text.c_str());
    std::abort();
  }
  return *parsed;
}

template <class Value>
std::expected<Value, os::Win32Code> finish(SimWindows::State& s, std::size_t record,
                                           std::expected<Value, os::Win32Code> result) {
  s.recorded[record].result = result ? 0 : result.error();
  return result;
}

}  // namespace

descriptor::Identity process_identity(const SimWindows::State& s) {
  descriptor::Identity identity;
  identity.user = sid(sids::user);
  if (s.token_groups) {
    for (const SimGroup& group : *s.token_groups)
      identity.groups.push_back({sid(group.sid), group.enabled});
    return identity;
  }
  for (const char* group :
       {sids::everyone, sids::users, sids::authenticated_users, sids::interactive}) {
    identity.groups.push_back({sid(group), true});
  }
  if (s.elevated) {
    identity.groups.push_back({sid(sids::administrators), true});
  } else if (s.elevation_type == os::elevation_type::limited) {
    identity.groups.push_back({sid(sids::administrators), false});
  }
  return identity;
}

// ---- Token ----

void SimWindows::set_token(std::uint32_t elevation_type, bool elevated) {
  state_->elevation_type = elevation_type;
  state_->elevated = elevated;
}

void SimWindows::set_token_groups(std::optional<std::vector<SimGroup>> groups) {
  state_->token_groups = std::move(groups);
}

const std::vector<std::uint32_t>& SimWindows::token_accesses() const {
  return state_->token_accesses;
}

os::Handle SimWindows::restricted_token(const os::Handle& token,
                                        const std::vector<std::string>& deny_only) {
  const auto source = object_as<TokenObj>(state_->handles, token);
  auto restricted = std::make_shared<TokenObj>(source ? *source : TokenObj{});
  restricted->impersonation = false;
  restricted->level = 0;
  for (descriptor::Group& group : restricted->identity.groups) {
    for (const std::string& name : deny_only) {
      if (group.sid == sid(name)) group.enabled = false;
    }
  }
  return add_handle(*this, state_->next_handle, state_->handles, std::move(restricted));
}

std::expected<os::Handle, os::Win32Code> SimWindows::open_current_process_token(
    std::uint32_t access) {
  state_->token_accesses.push_back(access);
  const std::size_t record = record_call(*state_, Call::open_process_token);
  state_->recorded[record].access = access;
  if (const auto f = injected(*state_, Call::open_process_token)) {
    return finish<os::Handle>(*state_, record, std::unexpected(*f));
  }
  auto token = std::make_shared<TokenObj>();
  token->access = access;
  token->identity = process_identity(*state_);
  return finish<os::Handle>(
      *state_, record, add_handle(*this, state_->next_handle, state_->handles, std::move(token)));
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::token_elevation_type(
    const os::Handle& token) {
  const std::size_t record = record_call(*state_, Call::token_elevation_type);
  using Result = std::expected<std::uint32_t, os::Win32Code>;
  if (const auto f = injected(*state_, Call::token_elevation_type)) {
    return finish<std::uint32_t>(*state_, record, std::unexpected(*f));
  }
  if (!object_as<TokenObj>(state_->handles, token)) {
    return finish<std::uint32_t>(*state_, record, std::unexpected(os::error::invalid_handle));
  }
  return finish<std::uint32_t>(*state_, record, Result(state_->elevation_type));
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::token_elevation(const os::Handle& token) {
  const std::size_t record = record_call(*state_, Call::token_elevation);
  using Result = std::expected<std::uint32_t, os::Win32Code>;
  if (const auto f = injected(*state_, Call::token_elevation)) {
    return finish<std::uint32_t>(*state_, record, std::unexpected(*f));
  }
  if (!object_as<TokenObj>(state_->handles, token)) {
    return finish<std::uint32_t>(*state_, record, std::unexpected(os::error::invalid_handle));
  }
  return finish<std::uint32_t>(*state_, record, Result(state_->elevated ? 1u : 0u));
}

std::expected<os::Handle, os::Win32Code> SimWindows::duplicate_token(const os::Handle& token,
                                                                     std::uint32_t level) {
  const std::size_t record = record_call(*state_, Call::duplicate_token);
  state_->recorded[record].level = level;
  const auto source = object_as<TokenObj>(state_->handles, token);
  if (source) state_->recorded[record].token_access = source->access;
  using Result = std::expected<os::Handle, os::Win32Code>;
  if (const auto f = injected(*state_, Call::duplicate_token)) {
    return finish<os::Handle>(*state_, record, std::unexpected(*f));
  }
  if (!source)
    return finish<os::Handle>(*state_, record, std::unexpected(os::error::invalid_handle));
  if (!(source->access & os::access::token_duplicate)) {
    return finish<os::Handle>(*state_, record, std::unexpected(os::error::access_denied));
  }
  if (level > os::impersonation_level::delegation) {
    return finish<os::Handle>(*state_, record, std::unexpected(os::error::invalid_parameter));
  }
  auto copy = std::make_shared<TokenObj>(*source);
  copy->access = os::access::token_impersonate | os::access::token_query;
  copy->impersonation = true;
  copy->level = level;
  return finish<os::Handle>(
      *state_, record,
      Result(add_handle(*this, state_->next_handle, state_->handles, std::move(copy))));
}

std::expected<os::AccessCheckResult, os::Win32Code> SimWindows::access_check(
    std::span<const std::uint8_t> bytes, const os::Handle& token, std::uint32_t desired,
    const os::GenericMapping& mapping, std::uint32_t privilege_set_length) {
  const std::size_t record = record_call(*state_, Call::access_check);
  RecordedCall& r = state_->recorded[record];
  r.bytes.assign(bytes.begin(), bytes.end());
  r.desired = desired;
  r.mapping = mapping;
  r.size = privilege_set_length;
  const auto client = object_as<TokenObj>(state_->handles, token);
  if (client) r.token_access = client->access;
  using Result = std::expected<os::AccessCheckResult, os::Win32Code>;
  const auto failed = [&](os::Win32Code code) {
    return finish<os::AccessCheckResult>(*state_, record, std::unexpected(code));
  };
  if (const auto f = injected(*state_, Call::access_check)) return failed(*f);
  if (!client) return failed(os::error::invalid_handle);
  if (!client->impersonation) return failed(os::error::no_impersonation_token);
  if (client->level < os::impersonation_level::identification) {
    return failed(os::error::bad_impersonation_level);
  }
  if (!(client->access & os::access::token_query)) return failed(os::error::access_denied);
  if (desired & 0xF0000000u) return failed(os::error::generic_not_mapped);
  const auto descriptor = descriptor::decode(bytes);
  // AccessCheck needs the owner and the group besides the DACL.
  if (!descriptor || !descriptor->owner || !descriptor->group) {
    return failed(os::error::invalid_security_descriptor);
  }
  if (privilege_set_length < minimal_privilege_set) return failed(os::error::insufficient_buffer);
  return finish<os::AccessCheckResult>(
      *state_, record,
      Result(descriptor::evaluate(*descriptor, client->identity, desired, mapping)));
}

}  // namespace nevik::sim
