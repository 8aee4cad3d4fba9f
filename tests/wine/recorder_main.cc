// Stands in for Windows Task Manager in the Wine tests: records how it was
// started into the file that NEVIK_RECORDER_OUT names, or else into
// "<own path>.record" beside itself. One "name=value" line each, UTF-8.

#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring record_path() {
  wchar_t named[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"NEVIK_RECORDER_OUT", named, MAX_PATH * 4);
  if (length > 0 && length < MAX_PATH * 4) return std::wstring(named, length);
  wchar_t own[MAX_PATH * 4];
  const DWORD own_length = GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
  return std::wstring(own, own_length) + L".record";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t directory[MAX_PATH * 4];
  const DWORD directory_length = GetCurrentDirectoryW(MAX_PATH * 4, directory);
  wchar_t system[MAX_PATH * 4];
  const UINT system_length = GetSystemDirectoryW(system, MAX_PATH * 4);

  std::string record;
  record += "command_line=" + utf8(GetCommandLineW()) + "\n";
  record += "current_directory=" + utf8(std::wstring(directory, directory_length)) + "\n";
  record += "system_directory=" + utf8(std::wstring(system, system_length)) + "\n";
  record += std::string("debugger_present=") + (IsDebuggerPresent() ? "1" : "0") + "\n";

  // Written under a temporary name and moved into place, so a reader never
  // sees half a record.
  const std::wstring path = record_path();
  const std::wstring partial = path + L".partial";
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written,
                               nullptr);
  CloseHandle(file);
  if (!wrote || written != record.size()) return 2;
  if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 2;
  return 0;
}
