#pragma once
// Environment of the simulated Windows: the command line, variables and environment blocks.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimEnvironment : public os::Environment, protected virtual SimPart {
 public:
  // Environment.
  void set_command_line(std::u16string command_line);
  void set_variable(const std::u16string& name, std::u16string value);

  // ---- The seam ----
  std::u16string command_line() override;
  os::Result<std::u16string, os::Win32Code> variable(std::u16string_view name) override;
  os::Result<os::EnvironmentBlock, os::Win32Code> create_environment_block(
      const os::Handle& token, bool inherit) override;

 private:
  std::u16string command_line_ =
      u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\"";
  std::map<std::u16string, std::u16string> variables_;
};

}  // namespace nevik::sim
