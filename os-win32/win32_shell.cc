/*
 * Finds known folders, starts programs, shows message boxes and identifies the shell's window,
 * through shell32, ole32 and user32 functions looked up at run time. known_folder_path reports
 * failure as an HRESULT, while the other methods that report an error use Win32 codes. The window
 * from shell_window can go straight into window_thread_process_id.
 */
#include "os-win32/win32_shell.h"

#include "os-win32/win32_internal.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <cwchar>

namespace nevik::win32 {

// ---- Shell ----

os::Result<std::u16string, os::HResult> Shell::known_folder_path(const os::Guid& folder,
                                                                 std::uint32_t flags) {
  const auto get_path = NEVIK_SYSTEM_FUNCTION(L"shell32.dll", SHGetKnownFolderPath);
  const auto free_memory = NEVIK_SYSTEM_FUNCTION(L"ole32.dll", CoTaskMemFree);
  // Both are needed before the first call, since a path obtained without CoTaskMemFree at hand
  // would leak.
  if (get_path == nullptr || free_memory == nullptr) {
    return std::unexpected(proc_not_found_hresult);
  }
  const GUID id = to_guid(folder);
  PWSTR path = nullptr;
  // The null token asks for the folder of the current user.
  const HRESULT hr = get_path(id, flags, nullptr, &path);
  // The buffer is the caller's to free even when the call fails.
  std::expected<std::u16string, os::HResult> found =
      SUCCEEDED(hr) ? std::expected<std::u16string, os::HResult>(from_wide(path, wcslen(path)))
                    : std::unexpected(static_cast<os::HResult>(hr));
  // Has to come after the text was copied into found. CoTaskMemFree accepts null, so a failure
  // that left path null needs no check.
  free_memory(path);
  return found;
}

os::Result<os::ShellExecuted, os::Win32Code> Shell::shell_execute(
    const os::ShellExecution& execution) {
  SHELLEXECUTEINFOW info{};
  // Windows tells the layout of the structure by cbSize, so it must be set before the call. Fields
  // not set here stay zero, the owner window among them.
  info.cbSize = sizeof(info);
  info.fMask = execution.mask;
  info.lpVerb = wide_or_null(execution.verb);
  info.lpFile = wide_or_null(execution.file);
  info.lpParameters = wide_or_null(execution.parameters);
  info.lpDirectory = wide_or_null(execution.directory);
  info.nShow = execution.show;
  const auto execute = NEVIK_SYSTEM_FUNCTION(L"shell32.dll", ShellExecuteExW);
  if (execute == nullptr || !execute(&info)) return std::unexpected(last_error());
  os::ShellExecuted executed;
  // Filled when the mask holds SEE_MASK_NOCLOSEPROCESS, and possibly null even then, as when a
  // running program takes over the file. That is still a success, with no process set.
  if (info.hProcess != nullptr) {
    executed.process = os::Handle(closer_, reinterpret_cast<std::uintptr_t>(info.hProcess));
  }
  return executed;
}

os::Result<std::int32_t, os::Win32Code> Shell::message_box(std::u16string_view text,
                                                           std::u16string_view caption,
                                                           std::uint32_t style) {
  const std::u16string terminated_text(text);
  const std::u16string terminated_caption(caption);
  const auto show = NEVIK_SYSTEM_FUNCTION(L"user32.dll", MessageBoxW);
  if (show == nullptr) return std::unexpected(last_error());
  // Blocks until the user answers. With a null owner, no other window is disabled meanwhile.
  const int shown = show(nullptr, wide(terminated_text), wide(terminated_caption), style);
  // Zero is the failure value; a button has a positive number, such as 1 for IDOK.
  if (shown == 0) return std::unexpected(last_error());
  return shown;
}

std::optional<std::uintptr_t> Shell::shell_window() {
  const auto get_shell_window = NEVIK_SYSTEM_FUNCTION(L"user32.dll", GetShellWindow);
  if (get_shell_window == nullptr) return std::nullopt;
  const HWND window = get_shell_window();
  // GetShellWindow gives no error code, so a session without a shell and a failed lookup look
  // alike to the caller.
  if (window == nullptr) return std::nullopt;
  return reinterpret_cast<std::uintptr_t>(window);
}

os::Result<os::WindowOwner, os::Win32Code> Shell::window_thread_process_id(std::uintptr_t window) {
  const auto owner = NEVIK_SYSTEM_FUNCTION(L"user32.dll", GetWindowThreadProcessId);
  if (owner == nullptr) return std::unexpected(last_error());
  DWORD process_id = 0;
  const DWORD thread_id = owner(reinterpret_cast<HWND>(window), &process_id);
  // No thread has the identifier 0, so it marks a window that does not exist.
  if (thread_id == 0) return std::unexpected(last_error());
  return os::WindowOwner{thread_id, process_id};
}

os::Result<void, os::Win32Code> Shell::allow_set_foreground_window(std::uint32_t process_id) {
  const auto allow = NEVIK_SYSTEM_FUNCTION(L"user32.dll", AllowSetForegroundWindow);
  // The && skips the call when the lookup failed, so result() gets false in both cases.
  return result(allow != nullptr && allow(process_id));
}

}  // namespace nevik::win32
