#include "taskmgr/entrypoints/recover/self_test_leftovers.h"

#include <string>

#include "base/try.h"
#include "taskmgr/platform_error.h"
#include "text/path.h"
#include "text/utf.h"
#include "util/bounded_read.h"
#include "util/path_trust.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

constexpr std::string_view fixed_probe_name = "nevik-taskmgr-probe.exe";
constexpr std::string_view probe_prefix = "NevikTaskmgrProbe-";
constexpr std::string_view probe_suffix = ".exe";
constexpr std::size_t probe_middle = 36;

bool is_hex_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

std::unexpected<TaskmgrError> leftover_failure(TaskmgrError cause) {
  return std::unexpected(TaskmgrError::wrapping(Kind::probeLeftoverFailed, std::move(cause)));
}

// Well-formed UTF-8 is exactly the text that comes back unchanged from the
// round trip: every ill-formed part turns into U+FFFD on the way.
bool is_valid_utf8(std::string_view text) { return text::to_utf8(text::to_utf16(text)) == text; }

// The record's content, read whole, at most one byte past the limit so that
// a record that grew after its size was checked is not read in full.
std::expected<std::string, TaskmgrError> read_probe_record(os::System& system,
                                                           const std::u16string& path) {
  auto file = system.files.create_file(os::FileOpen{
      path, os::access::generic_read, os::share::read | os::share::write | os::share::del,
      os::disposition::open_existing, 0});
  if (!file) return leftover_failure(io_failure(system, file.error()));
  auto content = util::read_at_most(system, *file, max_probe_record_bytes);
  if (!content) return leftover_failure(io_failure(system, content.error()));
  return std::move(*content);
}

}  // namespace

bool is_probe_program_name(std::string_view name) {
  if (name == fixed_probe_name) return true;
  if (name.size() != probe_prefix.size() + probe_middle + probe_suffix.size()) return false;
  if (!name.starts_with(probe_prefix) || !name.ends_with(probe_suffix)) return false;
  for (const char c : name.substr(probe_prefix.size(), probe_middle)) {
    if (!is_hex_or_hyphen(c)) return false;
  }
  return true;
}

std::expected<void, TaskmgrError> clean_self_test_leftovers(os::System& system,
                                                            std::u16string_view folder) {
  const std::u16string record = text::join_path(folder, probe_record_name);
  // Only a missing record (or folder) means there are none; any other
  // failure leaves them unknown, and they may well still be there.
  if (const auto present = system.files.file_attributes(record); !present) {
    if (present.error() == os::error::file_not_found ||
        present.error() == os::error::path_not_found) {
      return {};
    }
    return leftover_failure(io_failure(system, present.error()));
  }

  // Held until the record is no longer relied on: nobody can swap it for
  // another file or a link meanwhile.
  auto held = util::inspect_path(system, record, folder);
  if (!held) return leftover_failure(path_issue_failure(held.error(), folder));
  const auto information = system.files.file_information(*held);
  if (!information) return leftover_failure(io_failure(system, information.error()));
  if (information->size > max_probe_record_bytes) {
    return leftover_failure(TaskmgrError::of(Kind::probeRecordInvalid));
  }
  const auto content = NEVIK_TRY(read_probe_record(system, record));
  if (content.size() > max_probe_record_bytes) {  // it grew after the check
    return leftover_failure(TaskmgrError::of(Kind::probeRecordInvalid));
  }
  if (!is_valid_utf8(content)) {
    return leftover_failure(TaskmgrError::io("stream did not contain valid UTF-8", std::nullopt));
  }
  // Only the two exact shapes: neither can hold a folder part, so the
  // program lies in the folder itself.
  if (!is_probe_program_name(content)) {
    return leftover_failure(TaskmgrError::of(Kind::probeRecordInvalid));
  }

  const std::u16string program = text::join_path(folder, text::to_utf16(content));
  // The same rule for the program: only a missing one is gone. Deleting the
  // record of a program that may still be there would leave it unnamed.
  const auto program_present = system.files.file_attributes(program);
  if (!program_present && program_present.error() != os::error::file_not_found &&
      program_present.error() != os::error::path_not_found) {
    return leftover_failure(io_failure(system, program_present.error()));
  }
  if (program_present) {
    auto inspected = util::inspect_path(system, program, folder);
    if (!inspected) return leftover_failure(path_issue_failure(inspected.error(), folder));
    inspected->reset();
    if (const auto deleted = system.files.delete_file(program); !deleted) {
      return leftover_failure(io_failure(system, deleted.error()));
    }
  }

  held->reset();
  if (const auto deleted = system.files.delete_file(record); !deleted) {
    return leftover_failure(io_failure(system, deleted.error()));
  }
  return {};
}

}  // namespace nevik::taskmgr
