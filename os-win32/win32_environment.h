#pragma once
// The command line and variables from kernel32; environment blocks from userenv.
// Pulls in no Windows header.

#include "os/environment.h"

namespace nevik::win32 {

class Environment final : public os::Environment {
 public:
  explicit Environment(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] std::u16string command_line() override;
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> variable(
      std::u16string_view name) override;
  [[nodiscard]] os::Result<os::EnvironmentBlock, os::Win32Code> create_environment_block(
      const os::Handle& token, bool inherit) override;

 private:
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
