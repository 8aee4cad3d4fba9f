#pragma once
// Processes of the simulated Windows: processes, their start, debugging and attribute lists.
// One part of SimWindows (sim_windows.h).

#include <deque>

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimProcesses : public os::Processes, protected virtual SimPart {
 public:
  // Programs. A program is a file; its script runs when its process starts.
  void add_program(const std::u16string& path, ProgramScript script,
                   bool requires_elevation = false);
  void set_own_program_path(std::u16string path);
  std::uint32_t own_process_id() const;
  const std::deque<ProcessRecord>& processes_created() const;
  bool kill_on_exit() const;
  // The running program among other processes. By default its parent is the
  // desktop shell, process 3000 of the same account with a standard token,
  // whose window is 0x10010 (thread 3004); it was created 5 s before the
  // program, which itself was created at virtual time 0.
  void set_parent_process_id(std::uint32_t process_id);
  void set_own_creation_time(std::uint64_t filetime);
  std::uint64_t own_creation_time() const;
  // Another process; its id must be free.
  void add_process(const SimProcess& process);

  // ---- The seam ----
  os::Result<os::CreatedProcess, os::Win32Code> create_process(
      const os::ProcessCreation& creation) override;
  os::Result<void, os::Win32Code> debug_set_process_kill_on_exit(bool kill_on_exit) override;
  os::Result<void, os::Win32Code> debug_active_process_stop(std::uint32_t process_id) override;
  os::Result<std::uint32_t, os::Win32Code> resume_thread(const os::Handle& thread) override;
  os::Result<void, os::Win32Code> terminate_process(const os::Handle& process, std::uint32_t exit_code) override;
  os::Result<std::uint32_t, os::Win32Code> exit_code(const os::Handle& process) override;
  std::uint32_t current_process_id() override;
  os::Result<std::u16string, os::Win32Code> own_program_path() override;
  os::Result<std::uint32_t, os::NtStatus> parent_process_id() override;
  os::Result<os::Handle, os::Win32Code> open_process(std::uint32_t process_id,
                                                        std::uint32_t access, bool inherit) override;
  os::Result<std::uint64_t, os::Win32Code> process_creation_time(
      const os::Handle& process) override;
  os::Result<std::uint64_t, os::Win32Code> own_process_creation_time() override;
  os::Result<std::u16string, os::Win32Code> process_image_path(
      const os::Handle& process) override;
  os::Result<std::size_t, os::Win32Code> attribute_list_size(std::uint32_t attribute_count) override;
  os::Result<os::AttributeList, os::Win32Code> initialize_attribute_list(
      std::uint32_t attribute_count, std::size_t size) override;
  os::Result<void, os::Win32Code> update_attribute_list(const os::AttributeList& list, std::uintptr_t attribute,
                                      const os::Handle& value, std::size_t size) override;
  os::Result<void, os::Win32Code> set_redirection_trust_policy(std::uint32_t flags) override;

  // TerminateProcess, and a scripted process ending through ProgramContext.
  void end_process(std::uint32_t process_id, std::uint32_t code);
  // CreateProcessW's work, also for ShellExecuteExW's start, which may
  // elevate the child.
  std::expected<os::CreatedProcess, os::Win32Code> spawn(const os::ProcessCreation& creation,
                                                         bool elevate);
};

}  // namespace nevik::sim
