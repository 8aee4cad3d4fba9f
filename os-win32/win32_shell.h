#pragma once
// Known folders and ShellExecuteExW (shell32); the message box and windows (user32).
// Pulls in no Windows header.

#include "os/shell.h"

namespace nevik::win32 {

class Shell final : public os::Shell {
 public:
  explicit Shell(os::ObjectCloser& closer) : closer_(closer) {}

  std::expected<std::u16string, os::HResult> known_folder_path(const os::Guid& folder,
                                                               std::uint32_t flags) override;
  std::expected<os::ShellExecuted, os::Win32Code> shell_execute(
      const os::ShellExecution& execution) override;
  std::int32_t message_box(std::u16string_view text, std::u16string_view caption,
                           std::uint32_t style) override;
  std::uintptr_t shell_window() override;
  os::WindowOwner window_thread_process_id(std::uintptr_t window) override;
  os::Win32Code allow_set_foreground_window(std::uint32_t process_id) override;

 private:
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
