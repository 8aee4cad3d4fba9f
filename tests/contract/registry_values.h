#pragma once
// Registry values written out by hand, for the unit tests and the contract
// tests alike: what a test compares with is never computed by the code it
// tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "taskmgr/ifeo_key.h"

namespace nevik::testing {

// Task Manager's key under HKEY_LOCAL_MACHINE, and the key above it.
inline const std::u16string ifeo_key_path =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";
inline const std::u16string ifeo_parent_path =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";

// UTF-16LE bytes of a text, without a terminator.
inline std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

// The same followed by one terminating NUL, as REG_SZ holds it.
inline std::vector<std::uint8_t> utf16_terminated(std::u16string_view text) {
  std::vector<std::uint8_t> bytes = utf16_bytes(text);
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The launch command of the usual installation: REG_SZ, UTF-16LE, one
// terminating NUL.
inline taskmgr::Value launch_command() {
  return taskmgr::Value{
      1,
      utf16_terminated(
          u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\" --task-manager")};
}

}  // namespace nevik::testing
