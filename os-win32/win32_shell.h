/*
 * Declares the Win32 implementation of the shell interface, with one method per task and no state
 * carried from one call to the next.
 */
#pragma once
// Known folders and ShellExecuteExW (shell32); the message box and windows (user32).
// Pulls in no Windows header.

#include "os/shell.h"

namespace nevik::win32 {

// The closer is borrowed and must outlive this object and any process handle that shell_execute
// returns.
class Shell final : public os::Shell {
 public:
  explicit Shell(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<std::u16string, os::HResult> known_folder_path(
      const os::Guid& folder, std::uint32_t flags) override;
  [[nodiscard]] os::Result<os::ShellExecuted, os::Win32Code> shell_execute(
      const os::ShellExecution& execution) override;
  [[nodiscard]] os::Result<std::int32_t, os::Win32Code> message_box(std::u16string_view text,
                                                                    std::u16string_view caption,
                                                                    std::uint32_t style) override;
  // Empty is a normal answer that callers must handle. The number is a window handle that nobody
  // has to close.
  [[nodiscard]] std::optional<std::uintptr_t> shell_window() override;
  // The window can vanish between the two calls, which then shows up as an error here.
  [[nodiscard]] os::Result<os::WindowOwner, os::Win32Code> window_thread_process_id(
      std::uintptr_t window) override;
  [[nodiscard]] os::Result<void, os::Win32Code> allow_set_foreground_window(
      std::uint32_t process_id) override;

 private:
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
