#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "os/codes.h"
#include "os/owned.h"
#include "text/guid.h"

namespace nevik::os {

namespace known_folder {
// FOLDERID_ProgramFiles {905E63B6-C1BF-494E-B29C-65B732D3D21A}
inline constexpr Guid program_files{
    0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
// FOLDERID_LocalAppData {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}
inline constexpr Guid local_app_data{
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
}  // namespace known_folder

// SHELLEXECUTEINFOW: the members that may be set; all others are zero.
struct ShellExecution {
  std::uint32_t mask = 0;
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  std::int32_t show = 0;
};

struct ShellExecuted {
  // hProcess; empty when Windows returned none.
  Handle process;
};

// GetWindowThreadProcessId: the thread id it returned and the process id
// it wrote.
struct WindowOwner {
  std::uint32_t thread_id = 0;
  std::uint32_t process_id = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // SHGetKnownFolderPath without a token; the returned buffer is released here.
  [[nodiscard]] virtual Result<std::u16string, HResult> known_folder_path(const Guid& folder,
                                                                          std::uint32_t flags) = 0;
  // ShellExecuteExW without an owner window; fails with the last error.
  [[nodiscard]] virtual Result<ShellExecuted, Win32Code> shell_execute(
      const ShellExecution& execution) = 0;
  // MessageBoxW without an owner window: what the box returned; a return of
  // 0 fails with the last error.
  [[nodiscard]] virtual Result<std::int32_t, Win32Code> message_box(std::u16string_view text,
                                                                    std::u16string_view caption,
                                                                    std::uint32_t style) = 0;
  // GetShellWindow: the desktop shell's window, none when there is none. A
  // window is not owned: nothing is released.
  [[nodiscard]] virtual std::optional<std::uintptr_t> shell_window() = 0;
  // GetWindowThreadProcessId; a thread id of 0 fails with the last error.
  [[nodiscard]] virtual Result<WindowOwner, Win32Code> window_thread_process_id(
      std::uintptr_t window) = 0;
  // AllowSetForegroundWindow.
  [[nodiscard]] virtual Result<void, Win32Code> allow_set_foreground_window(
      std::uint32_t process_id) = 0;
};

}  // namespace nevik::os
