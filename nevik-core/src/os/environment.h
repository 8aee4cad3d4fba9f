#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

class Environment {
 public:
  virtual ~Environment() = default;
  // GetCommandLineW.
  [[nodiscard]] virtual std::u16string command_line() = 0;
  // GetEnvironmentVariableW; error::envvar_not_found when the variable is not set.
  [[nodiscard]] virtual Result<std::u16string, Win32Code> variable(std::u16string_view name) = 0;
  // CreateEnvironmentBlock(token, inherit): the default environment of the
  // token's account.
  [[nodiscard]] virtual Result<EnvironmentBlock, Win32Code> create_environment_block(
      const Handle& token, bool inherit) = 0;
};

}  // namespace nevik::os
