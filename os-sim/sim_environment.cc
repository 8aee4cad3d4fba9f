/*
 * Answers for the command line, variables and environment blocks, the first two from what the
 * setters stored. The calls of the seam go through journaled, and a block is granted according to
 * the token behind the handle.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Environment ----

void SimEnvironment::set_command_line(std::u16string command_line) {
  command_line_ = std::move(command_line);
}

void SimEnvironment::set_variable(const std::u16string& name, std::u16string value) {
  // Stored under the folded name, as variable looks it up, so names that fold alike share one
  // entry and the last value wins.
  variables_[fold(name)] = std::move(value);
}

std::u16string SimEnvironment::command_line() {
  return journaled(*state_, Call::command_line, call_arguments(), [&]() -> std::u16string {
    return command_line_;
  });
}

os::Result<std::u16string, os::Win32Code> SimEnvironment::variable(std::u16string_view name) {
  return journaled(*state_, Call::variable, call_arguments(name), [&]() -> std::expected<std::u16string, os::Win32Code> {
    const auto it = variables_.find(fold(name));
    if (it == variables_.end()) return std::unexpected(os::error::envvar_not_found);
    return it->second;
  });
}

os::Result<os::EnvironmentBlock, os::Win32Code> SimEnvironment::create_environment_block(
    const os::Handle& token, bool inherit) {
  // Looked up ahead of the journal because the record needs the token's access and account. A bad
  // handle is thus still recorded, with access 0 and no account, before it is refused.
  const auto t = object_as<TokenObj>(state_->handles, token);
  const std::string account = t && t->process ? t->process->account : state_->own_account;
  const EnvironmentBlockRecord record{t ? t->access : 0u, inherit, t ? account : std::string()};
  return journaled(*state_, Call::create_environment_block, record, [&]() -> std::expected<os::EnvironmentBlock, os::Win32Code> {
    if (!t) return std::unexpected(os::error::invalid_handle);
    // A primary token needs query and duplicate rights, an impersonation token query.
    const std::uint32_t needed = t->impersonation
                                     ? os::access::token_query
                                     : os::access::token_query | os::access::token_duplicate;
    // Every needed bit must be there: token_query alone is enough for an impersonation token but
    // not for a primary one.
    if ((t->access & needed) != needed) return std::unexpected(os::error::access_denied);
    return add_object(*state_, std::make_shared<EnvironmentBlockObj>(account));
  });
}

}  // namespace nevik::sim
