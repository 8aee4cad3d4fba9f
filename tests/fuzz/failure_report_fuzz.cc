// Arbitrary bytes as the error report's text: the strict Failure reader must
// refuse or accept without crashing, and what it accepts must render as one
// line of ASCII. The first 24 bytes are also three FILETIMEs for the
// freshness rule, checked against the same rule in 128-bit arithmetic.

#include "fuzz_checks.h"
#include "taskmgr/entrypoints/recover/error_report.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

using nevik::fuzz::fail;
using nevik::fuzz::is_one_ascii_line;

namespace {

void check_freshness(const std::uint8_t* data, std::size_t size) {
  if (size < 24) return;
  std::uint64_t times[3];
  std::memcpy(times, data, sizeof(times));
  const auto [last_write, start, read_at] = times;
  using Wide = unsigned __int128;
  constexpr Wide window = nevik::taskmgr::error_report_time_window;
  const bool expected = Wide{last_write} + window >= Wide{start} &&
                        Wide{last_write} <= Wide{read_at} + window;
  if (nevik::taskmgr::is_fresh_report(last_write, start, read_at) != expected) {
    fail("freshness differs from the 128-bit rule", "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevik::taskmgr;
  check_freshness(data, size);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto failure = parse_failure(input);
  if (!failure) return 0;
  if (!is_one_ascii_line(failure->error.technical_text())) fail("error text is not one ASCII line", input);
  if (failure->kept && !is_one_ascii_line(failure->kept->technical_text())) {
    fail("kept text is not one ASCII line", input);
  }
  return 0;
}
