/*
 * Fills a buffer one byte larger than the cap in a loop, as a single read may bring less than it
 * was asked for.
 */
#include "util/bounded_read.h"

#include <span>

#include "base/try.h"

namespace nevik::util {

std::expected<std::string, os::Win32Code> read_at_most(os::System& system, const os::Handle& file,
                                                       std::size_t limit) {
  std::string content(limit + 1, '\0');
  std::size_t total = 0;
  while (total < content.size()) {
    const auto read = NEVIK_TRY(
        system.files.read_file(file, std::as_writable_bytes(std::span(content)).subspan(total)));
    if (read == 0) break;
    total += read;
  }
  // With a limit of 4, a 3-byte file gives 3 bytes and a 9-byte file gives 5.
  content.resize(total);
  return content;
}

}  // namespace nevik::util
