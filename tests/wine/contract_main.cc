// The seam contract tests on Windows. Started with --contract-child, the
// binary is instead the program that the process tests start: it waits to
// be terminated, and ends on its own after a minute so that no test run
// leaves it behind. Started with --contract-signal-if-undebugged EVENT, it
// signals that event if no debugger is attached to it, and ends. Started
// with --contract-other, it is the other process of the sharing tests: one
// attempt on a file, its result as exit code. Started with
// --contract-elevation, it prints the rights of its token, "elevated" or
// "standard", and ends with 0 or 1 (2 when the token cannot be read), which
// is how the conformance kit's script reads them. A run given
// --contract-summary=LABEL ends with one line of counts after the tests.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "token_elevation_win32.h"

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

int print_elevation() {
  const auto elevated = nevik::contract::process_token_elevated();
  if (!elevated) return 2;
  std::puts(*elevated ? "elevated" : "standard");
  return *elevated ? 0 : 1;
}

// "LABEL: N passed, N failed, N skipped of N contract tests; report PATH".
class Summary final : public ::testing::EmptyTestEventListener {
 public:
  explicit Summary(std::string label) : label_(std::move(label)) {}
  void OnTestProgramEnd(const ::testing::UnitTest& run) override {
    std::string report = GTEST_FLAG_GET(output);
    if (report.starts_with("xml:")) report.erase(0, 4);
    std::printf("%s: %d passed, %d failed, %d skipped of %d contract tests%s%s\n", label_.c_str(),
                run.successful_test_count(), run.failed_test_count(), run.skipped_test_count(),
                run.test_to_run_count(), report.empty() ? "" : "; report ", report.c_str());
    std::fflush(stdout);
  }

 private:
  std::string label_;
};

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
  if (argc == 2 && std::strcmp(argv[1], "--contract-elevation") == 0) return print_elevation();
  ::testing::InitGoogleTest(&argc, argv);
  constexpr std::string_view summary_option = "--contract-summary=";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(summary_option)) {
      ::testing::UnitTest::GetInstance()->listeners().Append(
          new Summary(std::string(argv[i] + summary_option.size())));
    }
  }
  return RUN_ALL_TESTS();
}
