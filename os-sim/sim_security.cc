#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Token ----

void SimWindows::set_token(std::uint32_t elevation_type, bool elevated) {
  state_->elevation_type = elevation_type;
  state_->elevated = elevated;
}

const std::vector<std::uint32_t>& SimWindows::token_accesses() const {
  return state_->token_accesses;
}

std::expected<os::Handle, os::Win32Code> SimWindows::open_current_process_token(std::uint32_t access) {
  state_->token_accesses.push_back(access);
  if (const auto f = injected(*state_, Call::open_process_token)) return std::unexpected(*f);
  return add_handle(*this, state_->next_handle, state_->handles, std::make_shared<TokenObj>());
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::token_elevation_type(const os::Handle& token) {
  if (const auto f = injected(*state_, Call::token_elevation_type)) return std::unexpected(*f);
  if (!object_as<TokenObj>(state_->handles, token)) return std::unexpected(os::error::invalid_handle);
  return state_->elevation_type;
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::token_elevation(const os::Handle& token) {
  if (const auto f = injected(*state_, Call::token_elevation)) return std::unexpected(*f);
  if (!object_as<TokenObj>(state_->handles, token)) return std::unexpected(os::error::invalid_handle);
  return state_->elevated ? 1u : 0u;
}

}  // namespace nevik::sim
