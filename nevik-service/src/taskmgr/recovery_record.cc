#include "taskmgr/recovery_record.h"

#include <cstddef>
#include <string>

#include "base/try.h"
#include "taskmgr/account_check.h"
#include "taskmgr/atomic_replace.h"
#include "taskmgr/observation.h"
#include "taskmgr/platform_error.h"
#include "text/path.h"
#include "util/bounded_read.h"
#include "util/path_trust.h"

namespace nevik::taskmgr {
namespace {

using diagnostics::NativeCode;

// File, path, drive, network path or network name not found.
bool is_not_found(os::Win32Code code) {
  return code == os::error::file_not_found || code == os::error::path_not_found ||
         code == os::error::invalid_drive || code == os::error::bad_netpath ||
         code == os::error::bad_net_name;
}

// Reads through the held handle, stopping one byte past the limit: a file
// that grew after its size was checked is never read whole.
std::expected<std::string, TaskmgrError> read_bounded(os::System& system, const os::Handle& file) {
  auto content = NEVIK_TRY_MAP(util::read_at_most(system, file, max_record_size),
                               to_io_failure(system));
  if (content.size() > max_record_size) {
    return std::unexpected(TaskmgrError::of(TaskmgrError::Kind::recordTooLong));
  }
  return content;
}

std::expected<void, TaskmgrError> validate(os::System& system, const Journal& journal,
                                           std::u16string_view folder) {
  const auto mismatch = std::unexpected(TaskmgrError::of(TaskmgrError::Kind::recordMismatch));
  if (journal.version != 1 || journal.before != Observation{}) return mismatch;
  if (journal.replacement != expected_debugger_value(folder)) return mismatch;
  if (!is_window_image_name(journal.image)) return mismatch;
  if (const auto owner = check_account_sid(system, journal.owner); !owner) {
    return std::unexpected(path_issue_failure(owner.error(), folder));
  }
  return {};
}

}  // namespace

std::expected<std::optional<Journal>, TaskmgrError> read_recovery_record(
    os::System& system, std::u16string_view folder) {
  const std::u16string path = text::join_path(folder, recovery_record_name);

  // The size of the record itself, never of what a link at its name points to.
  std::uint64_t size = 0;
  {
    const auto probe = system.files.create_file(
        os::FileOpen{path, os::access::file_read_attributes,
                     os::share::read | os::share::write | os::share::del,
                     os::disposition::open_existing, os::file_flag::open_reparse_point});
    if (!probe) {
      if (is_not_found(probe.error())) return std::nullopt;
      return std::unexpected(io_failure(system, probe.error()));
    }
    size = NEVIK_TRY_MAP(system.files.file_information(*probe), to_io_failure(system)).size;
  }
  if (size > max_record_size) return std::unexpected(TaskmgrError::of(TaskmgrError::Kind::recordTooLong));

  const auto held =
      NEVIK_TRY_MAP(util::inspect_path(system, path, folder), to_path_issue_failure(folder));
  auto journal = parse_journal(NEVIK_TRY(read_bounded(system, held)));
  if (!journal) return std::unexpected(TaskmgrError::of(TaskmgrError::Kind::recordCorrupt));
  NEVIK_TRY(validate(system, *journal, folder));
  return std::move(*journal);
}

std::expected<void, TaskmgrError> write_recovery_record(os::System& system,
                                                        std::u16string_view folder,
                                                        const Journal& journal) {
  const std::string content = journal_text(journal);

  // The folder is held from its inspection until the record is in place, so
  // it cannot be swapped for a link meanwhile. A missing folder is left to
  // the create, which then fails.
  auto held = util::inspect_path(system, folder, folder);
  if (!held && !is_not_found(held.error())) {
    return std::unexpected(path_issue_failure(held.error(), folder));
  }

  return replace_file_atomically(
      system, ReplacedFile{folder, recovery_record_name, record_stage_prefix, record_sddl}, content);
}

}  // namespace nevik::taskmgr
