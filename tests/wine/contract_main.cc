// The seam contract tests on Windows. Started with --contract-child, the
// binary is instead the program that the process tests start: it waits to
// be terminated, and ends on its own after a minute so that no test run
// leaves it behind. Started with --contract-signal-if-undebugged EVENT, it
// signals that event if no debugger is attached to it, and ends. Started
// with --contract-other, it is the other process of the sharing tests: one
// attempt on a file, its result as exit code.

#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// --contract-other ACTION PATH [TO]: one attempt on a file by another
// process than the test's; the exit code is its Win32 result.
int other_process_attempt() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return -1;
  if (count < 4) {
    LocalFree(args);
    return -1;
  }
  const std::wstring action = args[2];
  DWORD result = ERROR_INVALID_PARAMETER;
  if (action == L"delete") {
    result = DeleteFileW(args[3]) ? ERROR_SUCCESS : GetLastError();
  } else if (action == L"rename" && count >= 5) {
    result = MoveFileExW(args[3], args[4], 0) ? ERROR_SUCCESS : GetLastError();
  } else if (action == L"open-for-delete") {
    const HANDLE file = CreateFileW(args[3], DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    result = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  LocalFree(args);
  return static_cast<int>(result);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--contract-child") == 0) {
    Sleep(60'000);
    return 3;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--contract-other") == 0) return other_process_attempt();
  if (argc == 3 && std::strcmp(argv[1], "--contract-signal-if-undebugged") == 0) {
    if (IsDebuggerPresent()) return 4;
    const HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (event == nullptr) return 5;
    const BOOL signalled = SetEvent(event);
    CloseHandle(event);
    return signalled ? 0 : 6;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
