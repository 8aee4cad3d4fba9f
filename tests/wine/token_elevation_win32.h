#pragma once
// The elevation of this process's token, for the contract host and for the
// contract program's --contract-elevation.

#include <optional>

namespace nevik::contract {

// TokenElevation of the process token; none when it cannot be read.
std::optional<bool> process_token_elevated();

}  // namespace nevik::contract
