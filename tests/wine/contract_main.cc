// The seam contract tests on Windows. Started with --contract-child, the
// binary is instead the program that the process tests start: it waits to
// be terminated, and ends on its own after a minute so that no test run
// leaves it behind.

#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--contract-child") == 0) {
    Sleep(60'000);
    return 3;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
