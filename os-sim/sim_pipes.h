#pragma once
// Pipes of the simulated Windows: named pipes.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimPipes : public os::Pipes, protected virtual SimPart {
 public:
  // Named pipes (names compare ignoring case). Another process holds a pipe
  // of that name.
  void add_foreign_pipe(const std::u16string& name);
  bool pipe_exists(const std::u16string& name) const;

  // ---- The seam ----
  os::Result<os::Handle, os::Win32Code> create_named_pipe(
      const os::NamedPipeCreation& creation, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override;
  os::Result<std::uint32_t, os::Win32Code> named_pipe_client_process_id(
      const os::Handle& pipe) override;

  // What a scripted process does through ProgramContext.
  bool process_connect_pipe(std::uint32_t process_id, const std::u16string& name,
                            std::uint32_t access);

 private:
  std::map<std::u16string, std::weak_ptr<PipeObj>> pipes_;
  std::vector<std::shared_ptr<PipeObj>> foreign_pipes_;
};

}  // namespace nevik::sim
