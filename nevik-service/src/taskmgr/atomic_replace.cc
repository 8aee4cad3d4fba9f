/*
 * Writes new content to a uniquely named sibling file and renames it over the target as the last
 * step. Until that move the target is untouched, so an earlier failure costs only the temporary
 * file. Once that file exists, each failure goes through one cleanup path, which closes the handle
 * before deleting.
 */
#include "taskmgr/atomic_replace.h"

#include <cstddef>
#include <span>
#include <string>

#include "base/try.h"
#include "taskmgr/platform_error.h"
#include "text/guid.h"
#include "text/path.h"

namespace nevik::taskmgr {
namespace {

// Writes every byte, going on after a write that took only part.
std::expected<void, TaskmgrError> write_all(os::System& system, const os::Handle& file,
                                            std::string_view content) {
  // `rest` is the part still to write: if 10 bytes are given and a write takes 4, the next call
  // gets the last 6. Empty content skips the loop and leaves an empty file.
  std::span<const std::byte> rest = std::as_bytes(std::span(content));
  while (!rest.empty()) {
    const auto written = NEVIK_TRY_MAP(system.files.write_file(file, rest), to_io_failure(system));
    // A successful write of zero bytes would leave `rest` unchanged and repeat the loop forever.
    if (written == 0) return std::unexpected(TaskmgrError::io("no bytes written", std::nullopt));
    rest = rest.subspan(written);
  }
  return {};
}

}  // namespace

std::expected<void, TaskmgrError> replace_file_atomically(os::System& system,
                                                          const ReplacedFile& file,
                                                          std::string_view content) {
  const auto guid = NEVIK_TRY_MAP(system.com.create_guid(), to_hresult_failure(system));
  const std::u16string target = text::join_path(file.folder, file.name);
  // Staging in the target's own folder lets the final move be a rename within it, not a copy.
  const std::u16string stage = text::join_path(
      file.folder, std::u16string(file.stage_prefix) + text::guid_text(guid) + u".tmp");

  auto descriptor =
      NEVIK_TRY_MAP(system.file_security.descriptor_from_sddl(file.sddl, os::sddl_revision_1),
                    to_path_issue_failure(file.folder));
  auto creation = system.file_security.create_file_with_security(
      os::FileOpen{stage, os::access::generic_write, os::share::read, os::disposition::create_new,
                   os::file_attribute::normal},
      descriptor, false);
  // The creation result is already stored, so the descriptor is released whether or not the file
  // was created.
  descriptor.reset();
  auto created = NEVIK_TRY_MAP(std::move(creation), to_path_issue_failure(file.folder));

  // The temporary file is deleted only after its handle is closed: the
  // handle shares no delete access, so a delete through it would fail and
  // leave the file behind.
  const auto abandon = [&](TaskmgrError error) {
    created.reset();
    (void)system.files.delete_file(stage);
    return std::unexpected(std::move(error));
  };
  if (auto written = write_all(system, created, content); !written) {
    return abandon(std::move(written.error()));
  }
  if (const auto flushed = system.files.flush_file_buffers(created); !flushed) {
    return abandon(io_failure(system, flushed.error()));
  }
  // The handle shares only read access, so the move would fail while it is open.
  created.reset();

  if (const auto moved = system.files.move_file(
          stage, target, os::move_file::replace_existing | os::move_file::write_through);
      !moved) {
    return abandon(win32_or_hresult_failure(system, moved.error()));
  }
  return {};
}

}  // namespace nevik::taskmgr
