#include "os-win32/win32_system.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <limits>
#include <vector>

namespace nevik::win32 {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// UTF-16 data is the same bytes under either character type on Windows.
const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
wchar_t* wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }
// An empty member is left out (null), as if it had not been set.
const wchar_t* wide_or_null(const std::u16string& text) {
  return text.empty() ? nullptr : wide(text);
}
std::u16string from_wide(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

HANDLE handle_of(const os::Handle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

os::Win32Code last_error() { return GetLastError(); }
os::Win32Code result(BOOL succeeded) { return succeeded ? os::error::success : last_error(); }

// mingw's headers hide FileDispositionInfoEx behind a version test that no
// _WIN32_WINNT value passes; 21 is its value in the Windows SDK.
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// The longest path Windows hands out, terminating NUL included.
constexpr std::uint32_t max_path_units = 32768;

// Only kernel32 is imported. Every other system DLL is loaded at its first
// use, from the system folder only: most runs (the self-test child, a plain
// native start) never show a box, ask the shell or read a token, and
// importing them would load a dozen DLLs before the entry runs.
template <class Function>
Function* system_function(const wchar_t* library, const char* name) {
  const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Through a generic function pointer: the cast between two function
  // pointer types is the documented use of GetProcAddress.
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Looked up once per function (a thread-safe static). A function that could
// not be had fails every call with ERROR_PROC_NOT_FOUND, so a failure never
// reads as success.
#define NEVIK_SYSTEM_FUNCTION(library, function)                                    \
  []() {                                                                             \
    static decltype(::function)* const slot =                                        \
        system_function<decltype(::function)>(library, #function);                   \
    if (slot == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);                         \
    return slot;                                                                     \
  }()

GUID to_guid(const os::Guid& guid) {
  GUID converted{};
  converted.Data1 = guid.data1;
  converted.Data2 = guid.data2;
  converted.Data3 = guid.data3;
  for (std::size_t i = 0; i < guid.data4.size(); ++i) converted.Data4[i] = guid.data4[i];
  return converted;
}

}  // namespace

os::System Win32System::system() {
  return os::System{*this, *this, *this, *this, *this, *this, *this, *this};
}

void Win32System::close_object(os::ObjectKind kind, std::uintptr_t value) noexcept {
  switch (kind) {
    case os::ObjectKind::kernel_handle: {
      const DWORD kept = GetLastError();
      CloseHandle(reinterpret_cast<HANDLE>(value));
      SetLastError(kept);
      return;
    }
  }
}

// ---- Clock ----

std::uint64_t Win32System::monotonic_ms() { return GetTickCount64(); }

void Win32System::sleep_ms(std::uint32_t milliseconds) { Sleep(milliseconds); }

os::LocalTime Win32System::local_time() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return os::LocalTime{now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                       now.wHour, now.wMinute, now.wSecond,   now.wMilliseconds};
}

std::uint64_t Win32System::precise_system_time() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

// ---- Environment ----

std::u16string Win32System::command_line() {
  const wchar_t* line = GetCommandLineW();
  return from_wide(line, wcslen(line));
}

std::expected<std::u16string, os::Win32Code> Win32System::variable(std::u16string_view name) {
  const std::u16string terminated(name);
  std::u16string value(256, u'\0');
  for (;;) {
    // An empty value also returns 0, without setting the last error.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide(terminated), wide(value),
                                                 static_cast<DWORD>(value.size()));
    if (length == 0) {
      const os::Win32Code error = last_error();
      if (error != ERROR_SUCCESS) return std::unexpected(error);
      return std::u16string();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    // Too small: `length` is the size needed, NUL included. The value may
    // grow between the calls, hence the loop.
    value.assign(length, u'\0');
  }
}

// ---- Files ----

std::expected<std::u16string, os::Win32Code> Win32System::system_directory(
    std::uint32_t buffer_units) {
  std::u16string directory(buffer_units, u'\0');
  const UINT length = GetSystemDirectoryW(buffer_units == 0 ? nullptr : wide(directory),
                                          buffer_units);
  if (length == 0) return std::unexpected(last_error());
  if (length >= buffer_units) return std::unexpected(os::error::insufficient_buffer);
  directory.resize(length);
  return directory;
}

os::Win32Code Win32System::create_directory(std::u16string_view path) {
  const std::u16string terminated(path);
  return result(CreateDirectoryW(wide(terminated), nullptr));
}

std::expected<os::FileAttributes, os::Win32Code> Win32System::file_attributes(
    std::u16string_view path) {
  const std::u16string terminated(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(terminated), GetFileExInfoStandard, &data)) {
    return std::unexpected(last_error());
  }
  return os::FileAttributes{data.dwFileAttributes,
                            (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

std::expected<os::Handle, os::Win32Code> Win32System::create_file(const os::FileOpen& open) {
  const HANDLE file = CreateFileW(wide(open.path), open.access, open.share, nullptr,
                                  open.disposition, open.flags_and_attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return os::Handle(*this, reinterpret_cast<std::uintptr_t>(file));
}

os::Win32Code Win32System::delete_file(std::u16string_view path) {
  const std::u16string terminated(path);
  return result(DeleteFileW(wide(terminated)));
}

os::Win32Code Win32System::set_disposition(const os::Handle& file, std::uint32_t flags) {
  FILE_DISPOSITION_INFO_EX info{};
  info.Flags = flags;
  return result(
      SetFileInformationByHandle(handle_of(file), file_disposition_info_ex, &info, sizeof(info)));
}

std::expected<std::uint32_t, os::Win32Code> Win32System::write_file(
    const os::Handle& file, std::span<const std::byte> data) {
  // One WriteFile takes at most 4 GiB - 1; nothing here writes that much.
  if (data.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(os::error::invalid_parameter);
  }
  DWORD written = 0;
  if (!WriteFile(handle_of(file), data.data(), static_cast<DWORD>(data.size()), &written,
                 nullptr)) {
    return std::unexpected(last_error());
  }
  return written;
}

// ---- Locale ----

std::uint16_t Win32System::user_default_ui_language() { return GetUserDefaultUILanguage(); }

std::expected<std::uint32_t, os::Win32Code> Win32System::preferred_ui_languages_size(
    std::uint32_t flags) {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(flags, &count, nullptr, &size)) {
    return std::unexpected(last_error());
  }
  return size;
}

std::expected<std::u16string, os::Win32Code> Win32System::preferred_ui_languages(
    std::uint32_t flags, std::uint32_t size) {
  std::u16string list(size, u'\0');
  ULONG count = 0;
  ULONG written = size;
  if (!GetUserPreferredUILanguages(flags, &count, size == 0 ? nullptr : wide(list), &written)) {
    return std::unexpected(last_error());
  }
  list.resize(written < size ? written : size);
  return list;
}

// ---- Processes ----

std::expected<os::CreatedProcess, os::Win32Code> Win32System::create_process(
    const os::ProcessCreation& creation) {
  // CreateProcessW may write into the command line buffer, so it gets a copy.
  std::u16string command_line = creation.command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(creation.application_name ? wide(*creation.application_name) : nullptr,
                      wide(command_line), nullptr, nullptr, creation.inherit_handles,
                      creation.creation_flags, nullptr,
                      creation.current_directory ? wide(*creation.current_directory) : nullptr,
                      &startup, &started)) {
    return std::unexpected(last_error());
  }
  return os::CreatedProcess{os::Handle(*this, reinterpret_cast<std::uintptr_t>(started.hProcess)),
                            os::Handle(*this, reinterpret_cast<std::uintptr_t>(started.hThread)),
                            started.dwProcessId, started.dwThreadId};
}

os::Win32Code Win32System::debug_set_process_kill_on_exit(bool kill_on_exit) {
  return result(DebugSetProcessKillOnExit(kill_on_exit));
}

os::Win32Code Win32System::debug_active_process_stop(std::uint32_t process_id) {
  return result(DebugActiveProcessStop(process_id));
}

std::expected<std::uint32_t, os::Win32Code> Win32System::resume_thread(const os::Handle& thread) {
  const DWORD previous = ResumeThread(handle_of(thread));
  if (previous == static_cast<DWORD>(-1)) return std::unexpected(last_error());
  return previous;
}

os::Win32Code Win32System::terminate_process(const os::Handle& process, std::uint32_t exit_code) {
  return result(TerminateProcess(handle_of(process), exit_code));
}

std::expected<std::uint32_t, os::Win32Code> Win32System::exit_code(const os::Handle& process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(handle_of(process), &code)) return std::unexpected(last_error());
  return code;
}

std::uint32_t Win32System::current_process_id() { return GetCurrentProcessId(); }

std::expected<std::u16string, os::Win32Code> Win32System::own_program_path() {
  // A truncated result fills the buffer exactly; grow until it fits.
  for (std::uint32_t units = MAX_PATH;; units *= 2) {
    std::u16string path(units, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, wide(path), units);
    if (length == 0) return std::unexpected(last_error());
    if (length < units) {
      path.resize(length);
      return path;
    }
    if (units >= max_path_units) return std::unexpected(os::error::insufficient_buffer);
  }
}

// ---- Security ----

std::expected<os::Handle, os::Win32Code> Win32System::open_current_process_token(
    std::uint32_t access) {
  const auto open_token = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", OpenProcessToken);
  HANDLE token = nullptr;
  if (open_token == nullptr || !open_token(GetCurrentProcess(), access, &token)) {
    return std::unexpected(last_error());
  }
  return os::Handle(*this, reinterpret_cast<std::uintptr_t>(token));
}

std::expected<std::uint32_t, os::Win32Code> Win32System::token_elevation_type(
    const os::Handle& token) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetTokenInformation);
  TOKEN_ELEVATION_TYPE type{};
  DWORD returned = 0;
  if (query == nullptr ||
      !query(handle_of(token), TokenElevationType, &type, sizeof(type), &returned)) {
    return std::unexpected(last_error());
  }
  return static_cast<std::uint32_t>(type);
}

std::expected<std::uint32_t, os::Win32Code> Win32System::token_elevation(const os::Handle& token) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetTokenInformation);
  TOKEN_ELEVATION elevation{};
  DWORD returned = 0;
  if (query == nullptr ||
      !query(handle_of(token), TokenElevation, &elevation, sizeof(elevation), &returned)) {
    return std::unexpected(last_error());
  }
  return elevation.TokenIsElevated;
}

// ---- Shell ----

std::expected<std::u16string, os::HResult> Win32System::known_folder_path(const os::Guid& folder,
                                                                         std::uint32_t flags) {
  const auto get_path = NEVIK_SYSTEM_FUNCTION(L"shell32.dll", SHGetKnownFolderPath);
  const auto free_memory = NEVIK_SYSTEM_FUNCTION(L"ole32.dll", CoTaskMemFree);
  if (get_path == nullptr || free_memory == nullptr) {
    return std::unexpected(static_cast<os::HResult>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)));
  }
  const GUID id = to_guid(folder);
  PWSTR path = nullptr;
  const HRESULT hr = get_path(id, flags, nullptr, &path);
  // The buffer is the caller's to free even when the call fails.
  std::expected<std::u16string, os::HResult> found =
      SUCCEEDED(hr) ? std::expected<std::u16string, os::HResult>(from_wide(path, wcslen(path)))
                    : std::unexpected(static_cast<os::HResult>(hr));
  free_memory(path);
  return found;
}

std::expected<os::ShellExecuted, os::Win32Code> Win32System::shell_execute(
    const os::ShellExecution& execution) {
  SHELLEXECUTEINFOW info{};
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
  if (info.hProcess != nullptr) {
    executed.process = os::Handle(*this, reinterpret_cast<std::uintptr_t>(info.hProcess));
  }
  return executed;
}

std::int32_t Win32System::message_box(std::u16string_view text, std::u16string_view caption,
                                      std::uint32_t style) {
  const std::u16string terminated_text(text);
  const std::u16string terminated_caption(caption);
  const auto show = NEVIK_SYSTEM_FUNCTION(L"user32.dll", MessageBoxW);
  if (show == nullptr) return 0;
  return show(nullptr, wide(terminated_text), wide(terminated_caption), style);
}

// ---- Sync ----

std::expected<os::CreatedEvent, os::Win32Code> Win32System::create_event(
    const std::optional<std::u16string>& name, bool manual_reset, bool initially_signalled) {
  const HANDLE event =
      CreateEventW(nullptr, manual_reset, initially_signalled, name ? wide(*name) : nullptr);
  // Read at once: it tells whether the name was taken.
  const os::Win32Code error = last_error();
  if (event == nullptr) return std::unexpected(error);
  return os::CreatedEvent{os::Handle(*this, reinterpret_cast<std::uintptr_t>(event)),
                          error == ERROR_ALREADY_EXISTS};
}

std::expected<std::uint32_t, os::Win32Code> Win32System::wait_one(const os::Handle& object,
                                                                  std::uint32_t timeout_ms) {
  const DWORD waited = WaitForSingleObject(handle_of(object), timeout_ms);
  if (waited == WAIT_FAILED) return std::unexpected(last_error());
  return waited;
}

std::expected<std::uint32_t, os::Win32Code> Win32System::wait_many(
    std::span<const os::Handle* const> objects, bool wait_all, std::uint32_t timeout_ms) {
  std::vector<HANDLE> handles;
  handles.reserve(objects.size());
  for (const os::Handle* object : objects) {
    handles.push_back(object != nullptr ? handle_of(*object) : nullptr);
  }
  const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                              wait_all, timeout_ms);
  if (waited == WAIT_FAILED) return std::unexpected(last_error());
  return waited;
}

os::System system() {
  static Win32System instance;
  return instance.system();
}

}  // namespace nevik::win32
