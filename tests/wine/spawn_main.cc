// Starts a program with a command line that a shell cannot pass, waits for
// it and prints its exit code.
//
//   nevik-test-spawn PROGRAM TAIL
//
// The command line is PROGRAM in double quotes, a blank and TAIL, in which
// \uXXXX stands for the UTF-16 unit XXXX (so an unpaired surrogate can be
// written). Exit code 0 when the program ran and ended, 1 otherwise.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring unescape(const wchar_t* text) {
  std::wstring out;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    if (p[0] == L'\\' && p[1] == L'u' && std::wcslen(p) >= 6) {
      wchar_t* end = nullptr;
      const std::wstring digits(p + 2, 4);
      const unsigned long unit = std::wcstoul(digits.c_str(), &end, 16);
      if (end == digits.c_str() + 4) {
        out.push_back(static_cast<wchar_t>(unit));
        p += 5;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nevik-test-spawn PROGRAM TAIL\n");
    return 1;
  }
  std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\" " + unescape(argv[2]);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    std::printf("create failed %lu\n", GetLastError());
    return 1;
  }
  CloseHandle(started.hThread);
  int result = 0;
  if (WaitForSingleObject(started.hProcess, 60'000) != WAIT_OBJECT_0) {
    TerminateProcess(started.hProcess, 1);
    std::printf("timeout\n");
    result = 1;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    std::printf("exit %lu\n", code);
  }
  std::fflush(stdout);
  CloseHandle(started.hProcess);
  return result;
}
