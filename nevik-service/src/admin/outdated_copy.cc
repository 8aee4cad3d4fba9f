/*
 * Decides whether a runtime copy is behind its source, going from cheap tests to costly ones: the
 * minimum version, the source's version, the file sizes and last the digests. Only comparisons of
 * equal versions reach the memo, which holds a single result under a lock and serves it while both
 * paths and both files' metadata still match.
 */
#include "admin/outdated_copy.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <string>

#include "admin/file_metadata.h"
#include "admin/image/file_digest.h"
#include "text/path.h"
#include "text/path_compare.h"

namespace nevik::admin {

namespace {

// There is room for one pair only: comparing another pair replaces the entry, and going back to
// the first compares its files again.
struct Comparison {
  std::u16string copy_path;
  FileMetadata copy;
  std::u16string source_path;
  FileMetadata source;
  bool differ = false;
};

// The one lock of the program: it guards the memo from the metadata reads
// to the memo's update, hashing included.
std::mutex memo_lock;
std::optional<Comparison> memo;

bool same_path(std::u16string_view a, std::u16string_view b) {
  return text::path_relation(a, b) == text::PathRelation::equal;
}

bool matches(const Comparison& entry, std::u16string_view copy_path, const FileMetadata& copy,
             std::u16string_view source_path, const FileMetadata& source) {
  return same_path(entry.copy_path, copy_path) && entry.copy == copy &&
         same_path(entry.source_path, source_path) && entry.source == source;
}

// Equal versions: the files decide. None when either cannot be read.
std::optional<bool> files_differ(os::System& system, const std::u16string& copy_path,
                                 const std::u16string& source_path) {
  const std::lock_guard guard(memo_lock);
  // Metadata is read before any hashing. If a file changes during the hashing, the memo keeps the
  // earlier metadata, so a later call sees the mismatch and compares again.
  const auto copy = read_file_metadata(system, copy_path);
  const auto source = read_file_metadata(system, source_path);
  if (!copy || !source) return std::nullopt;
  if (memo && matches(*memo, copy_path, *copy, source_path, *source)) return memo->differ;

  // Different sizes settle the answer without reading either file's content.
  bool differ = copy->size != source->size;
  if (!differ) {
    const auto copy_digest = file_sha256(system, copy_path);
    // A failed digest returns before the memo is written, so the failure is not remembered and the
    // next call tries again.
    if (!copy_digest) return std::nullopt;
    const auto source_digest = file_sha256(system, source_path);
    if (!source_digest) return std::nullopt;
    differ = *copy_digest != *source_digest;
  }
  memo = Comparison{copy_path, *copy, source_path, *source, differ};
  return differ;
}

}  // namespace

// from_chars stops at each dot, so "0.8.0" fills 0, 8 and 0 in turn; build keeps its default of 0.
FileVersion minimum_copy_version() {
  FileVersion version;
  std::uint16_t* parts[] = {&version.major, &version.minor, &version.patch};
  const char* at = minimum_copy_version_text.data();
  const char* end = at + minimum_copy_version_text.size();
  for (std::uint16_t* part : parts) {
    const auto [next, error] = std::from_chars(at, end, *part);
    at = next == end ? end : next + 1;  // past the dot
    (void)error;  // the text is ours and well formed
  }
  return version;
}

bool is_runtime_copy_outdated(os::System& system, std::u16string_view directory,
                              const Grant& record) {
  const std::u16string copy_path = text::join_path(directory, record.image);
  const auto copy = read_file_version(system, copy_path);
  if (!copy) return false;
  // Tested before the source is read, so a copy below the minimum is outdated even when its source
  // is gone.
  if (compare_versions(*copy, minimum_copy_version()) < 0) return true;
  const auto source = read_file_version(system, record.source);
  if (!source) return false;
  const auto order = compare_versions(*source, *copy);
  // A source at 1.2.0 makes a copy at 1.1.9 outdated; an older source does not, and neither case
  // reads the files' content.
  if (order != 0) return order > 0;
  return files_differ(system, copy_path, record.source).value_or(false);
}

// Takes the same lock as the comparison, so it waits for one in progress, hashing included.
void forget_comparison_memo() {
  const std::lock_guard guard(memo_lock);
  memo.reset();
}

}  // namespace nevik::admin
