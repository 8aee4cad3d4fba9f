#pragma once
// Shell of the simulated Windows: known folders, ShellExecuteExW, message boxes and the desktop shell.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimShell : public os::Shell, protected virtual SimPart {
 public:
  // The desktop shell's window and what GetWindowThreadProcessId gives for
  // it; window 0: no shell.
  void set_shell_window(std::uintptr_t window, std::uint32_t thread_id, std::uint32_t process_id);
  // The shell's process is replaced by `shell` (same window and thread).
  void set_shell_process(const SimProcess& shell);
  std::uint32_t shell_process_id() const;
  // Whether the user accepts an elevation prompt. Message boxes return at
  // once with IDOK.
  void set_consent(Consent consent);
  // ShellExecuteExW succeeds but hands back no process handle.
  void set_shell_execute_without_process(bool without);

  // ---- The seam ----
  os::Result<std::u16string, os::HResult> known_folder_path(const os::Guid& folder,
                                                               std::uint32_t flags) override;
  os::Result<os::ShellExecuted, os::Win32Code> shell_execute(
      const os::ShellExecution& execution) override;
  os::Result<std::int32_t, os::Win32Code> message_box(std::u16string_view text, std::u16string_view caption,
                           std::uint32_t style) override;
  std::optional<std::uintptr_t> shell_window() override;
  os::Result<os::WindowOwner, os::Win32Code> window_thread_process_id(std::uintptr_t window) override;
  os::Result<void, os::Win32Code> allow_set_foreground_window(std::uint32_t process_id) override;

 private:
  Consent consent_ = Consent::accept;
  bool without_process_ = false;
  std::uintptr_t shell_window_ = 0x10010;
  std::uint32_t shell_thread_ = 3004;
};

}  // namespace nevik::sim
