#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Environment ----

void SimWindows::set_command_line(std::u16string command_line) {
  state_->command_line = std::move(command_line);
}

void SimWindows::set_variable(const std::u16string& name, std::u16string value) {
  state_->variables[fold(name)] = std::move(value);
}

std::u16string SimWindows::command_line() { return state_->command_line; }

std::expected<std::u16string, os::Win32Code> SimWindows::variable(std::u16string_view name) {
  if (const auto f = injected(*state_, Call::variable)) return std::unexpected(*f);
  const auto it = state_->variables.find(fold(name));
  if (it == state_->variables.end()) return std::unexpected(os::error::envvar_not_found);
  return it->second;
}

}  // namespace nevik::sim
