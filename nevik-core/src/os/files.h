#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

// GetFileAttributesExW(GetFileExInfoStandard), the parts that are used.
struct FileAttributes {
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
};

// GetFileInformationByHandle (BY_HANDLE_FILE_INFORMATION). Times are
// FILETIMEs: 100 ns intervals since 1601-01-01 UTC.
struct FileInformation {
  std::uint32_t attributes = 0;
  std::uint64_t creation_time = 0;
  std::uint64_t last_access_time = 0;
  std::uint64_t last_write_time = 0;
  std::uint32_t volume_serial = 0;
  std::uint64_t size = 0;
  std::uint32_t link_count = 0;
  std::uint64_t file_index = 0;
};

// GetFinalPathNameByHandleW flags.
namespace final_path_flag {
inline constexpr std::uint32_t normalized = 0x0;   // FILE_NAME_NORMALIZED
inline constexpr std::uint32_t volume_dos = 0x0;   // VOLUME_NAME_DOS: "\\?\C:\..."
}  // namespace final_path_flag

// CreateFileW without security attributes or template file.
struct FileOpen {
  std::u16string path;
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  std::uint32_t disposition = 0;
  std::uint32_t flags_and_attributes = 0;
};

// WIN32_FIND_DATAW, the parts that are used.
struct FoundFile {
  std::uint32_t attributes = 0;
  std::u16string name;  // cFileName: the entry's name alone, as the folder spells it
};

struct FileSearchStart {
  FileSearch search;  // for FindNextFileW; FindClose releases it
  FoundFile first;
};

class Files {
 public:
  virtual ~Files() = default;
  // GetSystemDirectoryW with a buffer of `buffer_units` UTF-16 units. A
  // result of 0 fails with the last error; a result of `buffer_units` or
  // more (the directory does not fit) fails with error::insufficient_buffer.
  virtual std::expected<std::u16string, Win32Code> system_directory(
      std::uint32_t buffer_units) = 0;
  // CreateDirectoryW with default security.
  virtual Win32Code create_directory(std::u16string_view path) = 0;
  // GetFileAttributesExW.
  virtual std::expected<FileAttributes, Win32Code> file_attributes(std::u16string_view path) = 0;
  // CreateFileW.
  virtual std::expected<Handle, Win32Code> create_file(const FileOpen& open) = 0;
  // DeleteFileW.
  virtual Win32Code delete_file(std::u16string_view path) = 0;
  // SetFileInformationByHandle(FileDispositionInfo): the ordinary delete
  // through a handle, done when the last handle closes.
  virtual Win32Code set_delete_disposition(const Handle& file, bool delete_file) = 0;
  // SetFileInformationByHandle(FileDispositionInfoEx) with the given
  // file_disposition flags.
  virtual Win32Code set_disposition(const Handle& file, std::uint32_t flags) = 0;
  // GetFileInformationByHandle.
  virtual std::expected<FileInformation, Win32Code> file_information(const Handle& file) = 0;
  // GetFinalPathNameByHandleW with `flags`, the path as Windows writes it
  // (with VOLUME_NAME_DOS: "\\?\C:\..."), links below it resolved.
  virtual std::expected<std::u16string, Win32Code> final_path(const Handle& file,
                                                              std::uint32_t flags) = 0;
  // WriteFile, synchronous; returns the number of bytes written.
  virtual std::expected<std::uint32_t, Win32Code> write_file(const Handle& file,
                                                             std::span<const std::byte> data) = 0;
  // ReadFile, synchronous, into `buffer`; returns the number of bytes read
  // (0 at the end of the file).
  virtual std::expected<std::uint32_t, Win32Code> read_file(const Handle& file,
                                                            std::span<std::byte> buffer) = 0;
  // FlushFileBuffers.
  virtual Win32Code flush_file_buffers(const Handle& file) = 0;
  // MoveFileExW with move_file flags.
  virtual Win32Code move_file(std::u16string_view from, std::u16string_view to,
                              std::uint32_t flags) = 0;
  // FindFirstFileExW(pattern, info_level, ..., FindExSearchNameMatch, no
  // filter, flags): the search and its first entry. A folder holds "." and
  // ".." besides its entries; a pattern that matches nothing fails with 2.
  virtual std::expected<FileSearchStart, Win32Code> find_first_file(std::u16string_view pattern,
                                                                    std::uint32_t info_level,
                                                                    std::uint32_t flags) = 0;
  // FindNextFileW; fails with error::no_more_files after the last entry.
  virtual std::expected<FoundFile, Win32Code> find_next_file(const FileSearch& search) = 0;
};

}  // namespace nevik::os
