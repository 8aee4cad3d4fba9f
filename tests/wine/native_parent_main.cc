// Plays a Windows Task Manager that a launcher started natively and that
// now restarts itself elevated: it holds the native start event under its
// own process id, as the native launcher made it, and starts the launcher
// as its child, as the elevated restart does through IFEO.
//
//   nevik-test-native-parent PROGRAM TAIL
//
// Creates "Local\Nevik.Taskmgr.Native.<own id>" (manual reset, not
// signalled), starts "PROGRAM" TAIL, waits up to 60 s and prints
// "exit N signalled S", S being 1 when the child signalled the event.
// Exit code 0 when the child ran and ended, 1 otherwise.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nevik-test-native-parent PROGRAM TAIL\n");
    return 1;
  }
  const std::wstring name = L"Local\\Nevik.Taskmgr.Native." + std::to_wstring(GetCurrentProcessId());
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  const DWORD event_error = GetLastError();
  if (event == nullptr || event_error == ERROR_ALREADY_EXISTS) {
    std::printf("event failed %lu\n", event_error);
    if (event != nullptr) CloseHandle(event);
    return 1;
  }
  std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\" " + argv[2];
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    std::printf("create failed %lu\n", GetLastError());
    CloseHandle(event);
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
    const bool signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    std::printf("exit %lu signalled %d\n", code, signalled ? 1 : 0);
  }
  std::fflush(stdout);
  CloseHandle(started.hProcess);
  CloseHandle(event);
  return result;
}
