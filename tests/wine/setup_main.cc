// Sets up the replacement of Task Manager in a test prefix as the product's
// enabling component would, and shows the IFEO key. A test program of its
// own: it shares no code with the programs under test, so what it writes
// is an independent statement of the formats.
//
//   nevik-test-setup put-launch-command [sz|expand-sz|upper-case]
//       Debugger = the launch command of the privileged folder: the quoted
//       launcher path, " --task-manager", UTF-16LE with one terminating NUL;
//       REG_SZ, or REG_EXPAND_SZ, or REG_SZ with the folder in upper case.
//   nevik-test-setup put-debugger TEXT       Debugger = TEXT (REG_SZ, terminated)
//   nevik-test-setup put-long-debugger N     Debugger = N bytes 0x41 (REG_SZ)
//   nevik-test-setup put-dword NAME N        NAME = N (REG_DWORD), e.g. UseFilter
//   nevik-test-setup delete-key              the key with everything in it
//   nevik-test-setup write-record PHASE      taskmgr-recovery.json for this user
//   nevik-test-setup value NAME              "TYPE HEX" of the value, or "absent"
//   nevik-test-setup show                    the key, one value a line
//   nevik-test-setup register-task NAME PATH ARGUMENTS
//       a task NAME in the Task Scheduler's root folder that runs PATH with
//       ARGUMENTS, as the product's privileged part registers it
//   nevik-test-setup delete-task NAME        that task, if it is there
//
// Values are stored byte for byte: RegSetValueExW adds a terminator to a
// string when the character after the data is NUL, so the data is passed
// in a buffer followed by non-zero bytes. Exit code 0 when done, 1 if not.

#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "task_registration.h"

namespace {

const wchar_t* const key_path =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";

void out(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

int failed(const char* what, DWORD code) {
  std::fprintf(stderr, "nevik-test-setup: %s failed with %lu\n", what, code);
  return 1;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

std::vector<BYTE> utf16_terminated(const std::wstring& text) {
  std::vector<BYTE> bytes;
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::wstring privileged_folder() {
  PWSTR program_files = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &program_files);
  // The buffer is the caller's to free whether the call succeeded or not.
  std::wstring folder;
  if (SUCCEEDED(found)) folder = std::wstring(program_files) + L"\\Nevik Privileged";
  CoTaskMemFree(program_files);
  return folder;
}

std::wstring launch_command(const std::wstring& folder) {
  return L"\"" + folder + L"\\nevik-taskmgr-launcher.exe\" --task-manager";
}

int set_value(const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
  HKEY key = nullptr;
  LSTATUS status =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return failed("RegCreateKeyExW", static_cast<DWORD>(status));
  std::vector<BYTE> framed = data;
  framed.push_back(0xFF);
  framed.push_back(0xFF);
  status = RegSetValueExW(key, name, 0, type, framed.data(), static_cast<DWORD>(data.size()));
  if (status == ERROR_SUCCESS) status = RegFlushKey(key);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return failed("RegSetValueExW", static_cast<DWORD>(status));
  return 0;
}

struct Read {
  LSTATUS status = ERROR_SUCCESS;
  DWORD type = 0;
  std::vector<BYTE> data;
};

Read read_value(HKEY key, const wchar_t* name) {
  Read read;
  DWORD size = 0;
  read.status = RegQueryValueExW(key, name, nullptr, &read.type, nullptr, &size);
  if (read.status != ERROR_SUCCESS) return read;
  read.data.resize(size);
  read.status = RegQueryValueExW(key, name, nullptr, &read.type, read.data.data(), &size);
  read.data.resize(size);
  return read;
}

std::string hex(const std::vector<BYTE>& data) {
  std::string text;
  char pair[3];
  for (const BYTE b : data) {
    std::snprintf(pair, sizeof(pair), "%02x", b);
    text += pair;
  }
  return text;
}

const char* type_name(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "REG_NONE";
  }
}

// A value as a person reads it: strings as their text, with the
// terminators written out; long values cut.
std::string readable(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_DWORD && data.size() == 4) {
    char number[16];
    std::snprintf(
        number, sizeof(number), "0x%08lx",
        static_cast<unsigned long>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24));
    return number;
  }
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0) {
    std::wstring text;
    std::size_t nuls = 0;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      const wchar_t c = static_cast<wchar_t>(data[i] | data[i + 1] << 8);
      if (c == L'\0') {
        ++nuls;
      } else {
        for (; nuls > 0; --nuls) text += L"\\0";
        text += c;
      }
    }
    std::string shown = utf8(text);
    if (shown.size() > 100) shown = shown.substr(0, 100) + "...";
    return shown + (nuls == 0   ? " (no terminator)"
                    : nuls == 1 ? ""
                                : " (" + std::to_string(nuls) + " terminators)");
  }
  const std::string bytes = hex(data);
  return bytes.size() > 64 ? bytes.substr(0, 64) + "..." : bytes;
}

int show() {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) {
    out("HKLM\\" + utf8(key_path) + ": no such key\n");
    return 0;
  }
  if (status != ERROR_SUCCESS) return failed("RegOpenKeyExW", static_cast<DWORD>(status));
  out("HKLM\\" + utf8(key_path) + "\n");
  int values = 0;
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD name_units = 16384;
    DWORD type = 0;
    DWORD size = 0;
    if (RegEnumValueW(key, index, name, &name_units, nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      break;
    const Read read = read_value(key, name);
    out("    " + utf8(name) + "  " + type_name(read.type) + "  " +
        std::to_string(read.data.size()) + " bytes  " + readable(read.type, read.data) + "\n");
    ++values;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD name_units = 256;
    if (RegEnumKeyExW(key, index, name, &name_units, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    out("    subkey " + utf8(name) + "\n");
  }
  if (values == 0) out("    (no values)\n");
  RegCloseKey(key);
  return 0;
}

int value(const wchar_t* name) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) {
    out("absent\n");
    return 0;
  }
  if (status != ERROR_SUCCESS) return failed("RegOpenKeyExW", static_cast<DWORD>(status));
  const Read read = read_value(key, name);
  RegCloseKey(key);
  if (read.status == ERROR_FILE_NOT_FOUND) {
    out("absent\n");
    return 0;
  }
  if (read.status != ERROR_SUCCESS) {
    return failed("RegQueryValueExW", static_cast<DWORD>(read.status));
  }
  out(std::to_string(read.type) + " " + hex(read.data) + "\n");
  return 0;
}

std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  BYTE buffer[256];
  DWORD size = 0;
  std::wstring text;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)) {
    LPWSTR sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

// The record as the enabling component writes it: pretty printed, members
// in their order, through a staging file with the record's descriptor,
// moved over the old record in one step.
int write_record(const std::wstring& phase) {
  const std::wstring folder = privileged_folder();
  const std::wstring owner = user_sid();
  if (folder.empty() || owner.empty()) {
    return failed("finding the folder and the user", GetLastError());
  }
  std::string text = "{\n  \"version\": 1,\n  \"owner\": \"" + utf8(owner) +
                     "\",\n  \"image\": \"nevik-taskmgr-ui.exe\",\n  \"before\": {\n"
                     "    \"debugger\": null,\n    \"filtered\": false\n  },\n"
                     "  \"replacement\": {\n    \"kind\": 1,\n    \"bytes\": [\n";
  const std::vector<BYTE> bytes = utf16_terminated(launch_command(folder));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += "      " + std::to_string(bytes[i]) + (i + 1 < bytes.size() ? ",\n" : "\n");
  }
  text += "    ]\n  },\n  \"phase\": \"" + utf8(phase) + "\"\n}";

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1,
          &descriptor, nullptr)) {
    return failed("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  const std::wstring stage = folder + L"\\taskmgr-stage-setup.tmp";
  const std::wstring record = folder + L"\\taskmgr-recovery.json";
  const HANDLE file = CreateFileW(stage.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) return failed("CreateFileW", GetLastError());
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (!wrote || !MoveFileExW(stage.c_str(), record.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(stage.c_str());
    return failed("writing the record", code);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc >= 2 ? argv[1] : L"";
  if (command == L"show" && argc == 2) return show();
  if (command == L"value" && argc == 3) return value(argv[2]);
  if (command == L"put-launch-command" && argc <= 3) {
    const std::wstring form = argc == 3 ? argv[2] : L"sz";
    std::wstring folder = privileged_folder();
    if (folder.empty()) return failed("SHGetKnownFolderPath", GetLastError());
    if (form == L"upper-case") {
      CharUpperW(folder.data());
    } else if (form != L"sz" && form != L"expand-sz") {
      return failed("the form", ERROR_INVALID_PARAMETER);
    }
    return set_value(L"Debugger", form == L"expand-sz" ? REG_EXPAND_SZ : REG_SZ,
                     utf16_terminated(launch_command(folder)));
  }
  if (command == L"put-debugger" && argc == 3) {
    return set_value(L"Debugger", REG_SZ, utf16_terminated(argv[2]));
  }
  if (command == L"put-long-debugger" && argc == 3) {
    return set_value(L"Debugger", REG_SZ,
                     std::vector<BYTE>(std::wcstoul(argv[2], nullptr, 10), 0x41));
  }
  if (command == L"put-dword" && argc == 4) {
    const unsigned long number = std::wcstoul(argv[3], nullptr, 0);
    return set_value(argv[2], REG_DWORD,
                     {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                      static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)});
  }
  if (command == L"delete-key" && argc == 2) {
    // With a subkey named, the key itself goes too.
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_path);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND
               ? 0
               : failed("RegDeleteTreeW", static_cast<DWORD>(status));
  }
  if (command == L"write-record" && argc == 3) return write_record(argv[2]);
  if (command == L"register-task" && argc == 5) {
    const HRESULT hr = nevik::wine_tests::register_task(argv[2], argv[3], argv[4]);
    return SUCCEEDED(hr) ? 0 : failed("registering the task", static_cast<DWORD>(hr));
  }
  if (command == L"delete-task" && argc == 3) {
    const HRESULT hr = nevik::wine_tests::delete_task(argv[2]);
    return SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
               ? 0
               : failed("deleting the task", static_cast<DWORD>(hr));
  }
  std::fprintf(stderr, "usage: see the head of tests/wine/setup_main.cc\n");
  return 1;
}
