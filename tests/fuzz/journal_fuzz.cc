// Arbitrary bytes as a recovery record: whatever reads is written again and
// must read back equal and write the same text. The same bytes as a window
// image name, which both forms of the rule must judge alike.

#include "fuzz_checks.h"
#include "taskmgr/journal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using nevik::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevik::taskmgr;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // One UTF-16 unit per byte: a byte outside ASCII fails in both forms.
  const std::u16string wide(data, data + size);
  if (is_window_image_name(input) != is_window_image_name(wide)) {
    fail("the two image name forms disagree", input);
  }

  const auto journal = parse_journal(input);
  if (!journal) return 0;
  const std::string written = journal_text(*journal);
  const auto reread = parse_journal(written);
  if (!reread) fail("written record does not read", written);
  if (*reread != *journal) fail("written record reads back differently", written);
  if (journal_text(*reread) != written) fail("writing is not stable", written);
  return 0;
}
