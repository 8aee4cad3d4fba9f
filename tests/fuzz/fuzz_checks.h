// What the fuzzers check with and how they report a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace nevik::fuzz {

// Shows what broke and the text it broke on, then stops the run so the
// fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Non-empty and printable ASCII only: no line break, no control byte.
inline bool is_one_ascii_line(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

}  // namespace nevik::fuzz
