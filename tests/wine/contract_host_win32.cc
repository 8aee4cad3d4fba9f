// The seam contract tests against the real seam, run under Wine.

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "contract/contract_system.h"
#include "ifeo_redirect.h"
#include "os-win32/win32_system.h"
#include "process_memory_win32.h"
#include "task_registration.h"
#include "taskmgr/ifeo_key.h"
#include "token_elevation_win32.h"

extern "C" NTSTATUS NTAPI DbgUiConnectToDbg();

namespace nevik::contract {
namespace {

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string from_wide(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

std::u16string own_path() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return from_wide(path, length);
}

std::u16string copy_of_self(const std::u16string& copy) {
  CopyFileW(wide(own_path()), wide(copy), TRUE);
  return copy;
}

// A folder that no earlier run used (process ids come round again).
std::u16string fresh_scratch_folder() {
  static unsigned next = 0;
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  std::u16string base = from_wide(temp, length);
  if (!base.empty() && base.back() == u'\\') base.pop_back();
  for (;;) {
    const std::string suffix = "\\nevik-contract-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount64()) + "-" + std::to_string(++next);
    const std::u16string folder = base + std::u16string(suffix.begin(), suffix.end());
    if (CreateDirectoryW(wide(folder), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS) {
      return folder;
    }
  }
}

// Removes the folder and everything in it, read-only files included.
void remove_tree(const std::u16string& folder) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(fs::path(wide(folder)), ignored), end;
       it != end; it.increment(ignored)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(fs::path(wide(folder)), ignored);
}

// Handles of this process (value and object type number) in the system's
// handle table. Wine's GetProcessHandleCount always gives 0; this table it
// does keep.
using HandleSet = std::set<std::pair<std::uint16_t, int>>;

std::optional<HandleSet> open_handles() {
  struct Entry {
    ULONG process_id;
    UCHAR type;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
  };
  struct Table {
    ULONG count;
    Entry entries[1];
  };
  constexpr auto system_handle_information = static_cast<SYSTEM_INFORMATION_CLASS>(16);
  constexpr auto info_length_mismatch = static_cast<NTSTATUS>(0xC0000004);
  std::vector<unsigned char> buffer(1 << 20);
  ULONG needed = 0;
  NTSTATUS status;
  while ((status = NtQuerySystemInformation(system_handle_information, buffer.data(),
                                            static_cast<ULONG>(buffer.size()), &needed)) ==
         info_length_mismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return std::nullopt;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  HandleSet mine;
  for (ULONG i = 0; i < table->count; ++i) {
    if (table->entries[i].process_id == GetCurrentProcessId()) {
      mine.emplace(table->entries[i].handle, table->entries[i].type);
    }
  }
  return mine;
}

// Handles open now that were not open at `baseline`.
HandleSet added_since(const HandleSet& baseline, const HandleSet& now) {
  HandleSet added;
  for (const auto& handle : now) {
    if (!baseline.contains(handle)) added.insert(handle);
  }
  return added;
}

std::u16string variable(const wchar_t* name) {
  wchar_t value[256];
  const DWORD length = GetEnvironmentVariableW(name, value, 256);
  return length < 256 ? from_wide(value, length) : std::u16string();
}

// Handles opened on first use and kept for the life of the process or
// thread are not the seam's to close: the thread's debug object of the first
// debugged start, the folder of Local\ object names, and the thread handle
// that GoogleTest's thread-local storage (behind SCOPED_TRACE) duplicates
// for its watcher thread.
void open_process_lifetime_handles() {
  DbgUiConnectToDbg();
  {
    SCOPED_TRACE("first use");
  }
  if (const HANDLE named = CreateEventW(nullptr, TRUE, FALSE, L"Local\\Nevik.Contract.FirstUse")) {
    CloseHandle(named);
  }
}

class Win32Host final : public ContractHost {
 public:
  Win32Host() {
    open_process_lifetime_handles();
    // The shell is loaded at its first use and keeps what it opens then
    // (registry keys, its own sections) for the life of the process.
    (void)system_.shell.known_folder_path(os::known_folder::program_files, 0);
    // So does the user environment library at its first environment block.
    if (auto token = system_.security.open_current_process_token(TOKEN_QUERY | TOKEN_DUPLICATE)) {
      (void)system_.environment.create_environment_block(*token, false);
    }
    baseline_ = open_handles();
  }
  ~Win32Host() override { remove_tree(scratch_); }

  os::System& system() override { return system_; }
  const std::u16string& scratch_folder() const override { return scratch_; }
  const std::u16string& long_running_program() const override { return program_; }
  const std::u16string& long_running_command_line() const override { return command_line_; }
  std::u16string signal_if_undebugged_command_line(const std::u16string& event) const override {
    return u"\"" + program_ + u"\" --contract-signal-if-undebugged " + event;
  }

  std::optional<std::string> file_content(const std::u16string& path) override {
    const HANDLE file = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
      content.append(buffer, read);
    }
    CloseHandle(file);
    return content;
  }

  void set_variable(const std::u16string& name, const std::u16string& value) override {
    SetEnvironmentVariableW(wide(name), wide(value));
  }

  std::vector<std::u16string> folder_entries(const std::u16string& folder) override {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found{};
    const std::u16string pattern = folder + u"\\*";
    const HANDLE search = FindFirstFileW(wide(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::u16string name = from_wide(found.cFileName, wcslen(found.cFileName));
      if (name != u"." && name != u"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

  // A copy of this binary started with --contract-other ACTION PATH [TO];
  // its exit code is the Win32 result of the attempt.
  std::uint32_t in_other_process(Action action, const std::u16string& path,
                                 const std::u16string& to) override {
    const char16_t* verb = action == Action::delete_file   ? u"delete"
                           : action == Action::rename_file ? u"rename"
                                                           : u"open-for-delete";
    std::u16string command = u"\"" + program_ + u"\" --contract-other " + verb + u" \"" + path + u"\"";
    if (action == Action::rename_file) command += u" \"" + to + u"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(wide(program_), reinterpret_cast<wchar_t*>(command.data()), nullptr,
                        nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &created)) {
      return 0xFFFFFFFF;
    }
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(created.hProcess, 30'000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(created.hProcess, &code);
    } else {
      // A hung attempt must not outlive the test nor hold the file. Its
      // result, 0xFFFFFFFE, is no Win32 result (those fit in 16 bits) and
      // differs from 0xFFFFFFFF, the attempt that could not start or run.
      TerminateProcess(created.hProcess, 1);
      WaitForSingleObject(created.hProcess, 5'000);
      code = 0xFFFFFFFE;
    }
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return code;
  }

  // FSCTL_SET_REPARSE_POINT with a mount point's REPARSE_DATA_BUFFER: the
  // tag, the data length, a reserved word, then the substitute name
  // (`\??\` and the target) and the print name (the target), each
  // with its NUL, after their offsets and lengths in bytes.
  std::uint32_t make_junction(const std::u16string& folder, const std::u16string& target) override {
    const std::u16string substitute = u"\\??\\" + target;
    const auto bytes_of = [](const std::u16string& text) {
      return static_cast<WORD>(text.size() * sizeof(char16_t));
    };
    const WORD names =
        static_cast<WORD>(bytes_of(substitute) + bytes_of(target) + 2 * sizeof(char16_t));
    std::vector<unsigned char> buffer(8 + 8 + names);
    const auto put = [&buffer](std::size_t at, const void* value, std::size_t size) {
      std::memcpy(buffer.data() + at, value, size);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD data_length = static_cast<WORD>(8 + names);
    const WORD layout[4] = {0, bytes_of(substitute), static_cast<WORD>(bytes_of(substitute) + 2),
                            bytes_of(target)};
    put(0, &tag, 4);
    put(4, &data_length, 2);
    put(8, layout, sizeof(layout));
    put(16, substitute.c_str(), bytes_of(substitute) + 2);
    put(16 + layout[2], target.c_str(), bytes_of(target) + 2);
    const HANDLE handle = CreateFileW(wide(folder), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                                     nullptr);
    const DWORD code = set ? ERROR_SUCCESS : GetLastError();
    CloseHandle(handle);
    return code;
  }

  std::optional<std::size_t> objects_left_open() override {
    const auto now = open_handles();
    if (!now || !baseline_) return std::nullopt;
    return added_since(*baseline_, *now).size();
  }
  bool counts_framework_handles() const override { return true; }
  std::optional<std::uint64_t> private_memory_bytes() override { return process_private_memory(); }
  std::string describe_open_objects() override {
    const auto now = open_handles();
    if (!now || !baseline_) return "the handle table cannot be read";
    std::string text = "handles opened during the test and still open:";
    char line[64];
    for (const auto& [value, type] : added_since(*baseline_, *now)) {
      std::snprintf(line, sizeof(line), " 0x%x (object type %d)", value, type);
      text += line;
    }
    return text;
  }

  bool under_wine() const override {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  }
  // Wine takes the Windows user name from the Unix one.
  bool wine_as_root() const override { return under_wine() && variable(L"USERNAME") == u"root"; }

  bool run_as_elevated_administrator() override { return process_token_elevated().value_or(false); }
  std::optional<os::Handle> administrators_deny_only_token() override {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &token)) {
      return std::nullopt;
    }
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    HANDLE restricted = nullptr;
    if (AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                 DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
      SID_AND_ATTRIBUTES deny_only{administrators, 0};
      if (!CreateRestrictedToken(token, 0, 1, &deny_only, 0, nullptr, 0, nullptr, &restricted)) {
        restricted = nullptr;
      }
      FreeSid(administrators);
    }
    CloseHandle(token);
    if (restricted == nullptr) return std::nullopt;
    return os::Handle(seam_.closer(), reinterpret_cast<std::uintptr_t>(restricted));
  }

  void delete_registry_tree(const std::u16string& path) override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(registry_.redirected(path)));
  }
  // The fixtures are built beside this binary's folder: tests\wine and tests\fixtures.
  std::u16string version_fixture(std::u16string_view version) override {
    const std::u16string self = own_path();
    const std::u16string wine_folder = self.substr(0, self.rfind(u'\\'));
    const std::u16string tests_folder = wine_folder.substr(0, wine_folder.rfind(u'\\'));
    return tests_folder + u"\\fixtures\\nevik-version-" + std::u16string(version) + u".exe";
  }


  // The responder fixture, built beside this binary, copied under the name
  // that selects its mode.
  std::u16string handshake_responder(std::u16string_view mode) override {
    const std::u16string self = own_path();
    const std::u16string folder = self.substr(0, self.rfind(u'\\'));
    const std::u16string copy = scratch_ + u"\\nevik-taskmgr-ui-" + std::u16string(mode) + u".exe";
    CopyFileW(wide(folder + u"\\nevik-test-responder.exe"), wide(copy), FALSE);
    return copy;
  }

  std::int32_t register_task(const std::u16string& name, const std::u16string& path,
                             const std::u16string& arguments) override {
    return wine_tests::register_task(wide(name), wide(path), wide(arguments));
  }
  void delete_task(const std::u16string& name) override { wine_tests::delete_task(wide(name)); }

 private:
  win32::System seam_;
  os::System unredirected_ = seam_.system();
  // Task Manager's own key unless the run names another for it.
  IfeoRedirect registry_{unredirected_.registry,
                         variable(L"NEVIK_CONTRACT_IFEO_KEY").empty()
                             ? std::u16string(taskmgr::ifeo_key_path)
                             : variable(L"NEVIK_CONTRACT_IFEO_KEY")};
  os::System system_ = os::with(unredirected_, registry_);
  const std::u16string scratch_ = fresh_scratch_folder();
  // A copy of this binary, so a test can hold the program file open.
  const std::u16string program_ = copy_of_self(scratch_ + u"\\runs-until-terminated.exe");
  const std::u16string command_line_ = u"\"" + program_ + u"\" --contract-child";
  std::optional<HandleSet> baseline_;
};

}  // namespace

std::unique_ptr<ContractHost> make_contract_host() { return std::make_unique<Win32Host>(); }

}  // namespace nevik::contract
