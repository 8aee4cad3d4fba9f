// Arbitrary bytes as an error report's error value: strict parsing, reading
// and the technical text, which must be one line of ASCII whatever was read.
// The same bytes as a free message for the classifier.

#include "fuzz_checks.h"
#include "diagnostics/classify.h"
#include "json/strict.h"
#include "taskmgr/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using nevik::fuzz::fail;
using nevik::fuzz::is_one_ascii_line;

namespace {

// The error report allows this nesting.
constexpr std::size_t report_depth = 127;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevik;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string kind = diagnostics::classify_message_text(input);
  if (!is_one_ascii_line(kind)) fail("classification is not one ASCII line", kind);

  const auto node = json::parse_strict(input, report_depth);
  if (!node) return 0;
  const auto error = taskmgr::read_taskmgr_error(*node);
  if (!error) return 0;
  const std::string text = error->technical_text();
  if (!is_one_ascii_line(text)) fail("technical text is not one ASCII line", text);

  const taskmgr::TaskmgrError copy = *error;
  if (!(copy == *error)) fail("copy differs", text);
  if (copy.technical_text() != text) fail("copy has another text", text);
  return 0;
}
