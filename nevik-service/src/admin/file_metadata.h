#pragma once
// The size and last-write time of the file a path names, links followed:
// GetFileAttributesExW would describe a link itself, so the file is opened
// (attributes only, sharing everything) and asked through its handle.

#include <cstdint>
#include <expected>
#include <string_view>

#include "os/system.h"

namespace nevik::admin {

struct FileMetadata {
  std::uint64_t size = 0;
  std::uint64_t last_write_time = 0;  // FILETIME
  friend bool operator==(const FileMetadata&, const FileMetadata&) = default;
};

inline constexpr std::uint32_t metadata_access = os::access::file_read_attributes;
inline constexpr std::uint32_t metadata_share = os::share::read | os::share::write | os::share::del;
// Backup semantics, so that a folder opens too; no FILE_FLAG_OPEN_REPARSE_POINT.
inline constexpr std::uint32_t metadata_flags = os::file_flag::backup_semantics;

std::expected<FileMetadata, os::Win32Code> read_file_metadata(os::System& system,
                                                             std::u16string_view path);

}  // namespace nevik::admin
