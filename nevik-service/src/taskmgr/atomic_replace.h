#pragma once
// Replacing a file that others rely on, so that a reader sees the old file
// or the new one and never a part: a temporary file created new beside it
// with an explicit security descriptor, written, flushed, closed, then moved
// over the old file in one step.

#include <expected>
#include <string_view>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

struct ReplacedFile {
  std::u16string_view folder;  // holds the file; its path names the issues
  std::u16string_view name;
  std::u16string_view stage_prefix;  // the temporary file: prefix + GUID + ".tmp"
  std::u16string_view sddl;          // the new file's security descriptor
};

// Writes `content` to folder\name through a temporary file that no other
// writer can share (named after a fresh GUID, created with CREATE_NEW). On
// failure the temporary file is deleted and the old file stays as it was:
// - no GUID: `service`/`os` for a wrapped Win32 error, else `hresult`;
// - no descriptor, no temporary file: `service` with the issue of the code
//   for the folder;
// - writing or flushing: `io`;
// - the move: `service`/`os`, or `hresult` for a code outside Win32.
std::expected<void, TaskmgrError> replace_file_atomically(os::System& system,
                                                          const ReplacedFile& file,
                                                          std::string_view content);

}  // namespace nevik::taskmgr
