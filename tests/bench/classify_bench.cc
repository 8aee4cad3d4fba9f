// classify_message_text on a 4 KiB and a 1 MiB message that hold no code
// and no keyword, so every step runs over the whole bounded prefix. The
// bound makes both cost the same.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "diagnostics/classify.h"

namespace {

// Parentheses, "0x" and a sentence end keep the code-finding steps busy
// without ever satisfying them; one line has a three-byte character, so
// the prefix is cut by characters, not bytes.
constexpr std::string_view lines[] = {
    "The operation could not be completed because of an unexpected condition (see log). ",
    "Error 0x1234 at stage (x) after the previous step. (abc) ",
    "\xE5\x87\xBA\xE9\x94\x99\xE4\xBA\x86\xE3\x80\x82 (" "details follow) ",
};

std::string message_of(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    for (const std::string_view line : lines) text += line;
  }
  text.resize(bytes, ' ');
  return text;
}

void classify(benchmark::State& state) {
  const std::string message = message_of(static_cast<std::size_t>(state.range(0)));
  if (nevik::diagnostics::classify_message_text(message) != "operation failed") {
    state.SkipWithError("the message must reach the keyword fallback");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(nevik::diagnostics::classify_message_text(message));
  }
  state.SetLabel(std::to_string(message.size()) + " bytes");
}

BENCHMARK(classify)->Name("ClassifyMessageText/4KiB")->Arg(4 << 10);
BENCHMARK(classify)->Name("ClassifyMessageText/1MiB")->Arg(1 << 20);

}  // namespace
