// The seam contract tests on Windows. Started with --contract-child, the
// binary is instead the program that the process tests start: it waits to
// be terminated, and ends on its own after a minute so that no test run
// leaves it behind. Started with --contract-signal-if-undebugged EVENT, it
// signals that event if no debugger is attached to it, and ends.

#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--contract-child") == 0) {
    Sleep(60'000);
    return 3;
  }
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
