// The contract host's memory reading: the bytes allocated and not freed in
// every heap of the process, summed over HeapWalk's busy blocks.
//
// Wine 8 leaves PROCESS_MEMORY_COUNTERS_EX::PrivateUsage at 0 and has no
// HeapSummary (calling it ends the process); its PagefileUsage is the Unix
// process's resident anonymous memory, counted in pages and only once the
// heap has to touch new ones (56 KB lost in 1,000 calls read as 8 KB). Its
// HeapWalk gives every busy block with its size to the byte, and everything
// that the seam releases lives in a heap there.

#include "process_memory_win32.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace nevik::contract {

namespace {

std::optional<std::uint64_t> busy_heap_bytes() {
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr));
  if (heaps.empty()) return std::nullopt;
  // Heaps made between the two calls are left for the next reading.
  const DWORD listed = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  heaps.resize(std::min<std::size_t>(heaps.size(), listed));
  std::uint64_t busy = 0;
  for (const HANDLE heap : heaps) {
    if (!HeapLock(heap)) return std::nullopt;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
    }
    const DWORD ended = GetLastError();
    HeapUnlock(heap);
    if (ended != ERROR_NO_MORE_ITEMS) {
      SetLastError(ended);
      return std::nullopt;
    }
  }
  return busy;
}

}  // namespace

std::optional<std::uint64_t> process_private_memory() {
  const auto bytes = busy_heap_bytes();
  // Windows has the reading: without it a release check would pass unseen.
  if (!bytes) ADD_FAILURE() << "the process's heaps cannot be walked: " << GetLastError();
  return bytes;
}

}  // namespace nevik::contract
