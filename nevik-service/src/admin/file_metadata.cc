/*
 * Opens an existing file by its path and returns the size and last-write time read through that
 * handle; a failed open or query ends the call with its error code.
 */
#include "admin/file_metadata.h"

#include "base/try.h"

#include <string>

namespace nevik::admin {

std::expected<FileMetadata, os::Win32Code> read_file_metadata(os::System& system,
                                                             std::u16string_view path) {
  const auto file = NEVIK_TRY(system.files.create_file(
      os::FileOpen{std::u16string(path), metadata_access, metadata_share,
                   os::disposition::open_existing, metadata_flags}));
  const auto information = NEVIK_TRY(system.files.file_information(file));
  return FileMetadata{information.size, information.last_write_time};
}

}  // namespace nevik::admin
