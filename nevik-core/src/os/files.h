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

// NtCreateFile's CreateDisposition.
namespace nt_disposition {
inline constexpr std::uint32_t supersede = 0;
inline constexpr std::uint32_t open = 1;      // FILE_OPEN
inline constexpr std::uint32_t create = 2;    // FILE_CREATE
inline constexpr std::uint32_t open_if = 3;   // FILE_OPEN_IF
inline constexpr std::uint32_t overwrite = 4;
inline constexpr std::uint32_t overwrite_if = 5;
}  // namespace nt_disposition

// NtCreateFile's CreateOptions.
namespace create_option {
inline constexpr std::uint32_t directory_file = 0x1;
inline constexpr std::uint32_t synchronous_io_nonalert = 0x20;
inline constexpr std::uint32_t non_directory_file = 0x40;
inline constexpr std::uint32_t open_reparse_point = 0x200000;
}  // namespace create_option

// OBJECT_ATTRIBUTES.Attributes.
namespace object_attribute {
inline constexpr std::uint32_t case_insensitive = 0x40;
inline constexpr std::uint32_t dont_reparse = 0x1000;
}  // namespace object_attribute

// What NtCreateFile did, in IO_STATUS_BLOCK.Information.
namespace create_information {
inline constexpr std::uint64_t superseded = 0;
inline constexpr std::uint64_t opened = 1;   // FILE_OPENED
inline constexpr std::uint64_t created = 2;  // FILE_CREATED
inline constexpr std::uint64_t overwritten = 3;
}  // namespace create_information

// NtCreateFile relative to a held folder (OBJECT_ATTRIBUTES.RootDirectory),
// its other parameters as given; no allocation size, no extended
// attributes, no security descriptor (what it makes inherits from the
// folder).
struct RelativeCreate {
  std::u16string name;                  // ObjectName: one component, see below
  std::uint32_t access = 0;             // DesiredAccess
  std::uint32_t file_attributes = 0;    // FileAttributes
  std::uint32_t share = 0;              // ShareAccess
  std::uint32_t disposition = 0;        // CreateDisposition: nt_disposition
  std::uint32_t options = 0;            // CreateOptions: create_option
  std::uint32_t object_attributes = 0;  // OBJECT_ATTRIBUTES.Attributes: object_attribute
};

struct RelativeCreated {
  Handle handle;
  std::uint64_t information = 0;  // create_information
};

// A name that stays in the folder it is given to: 1 to 255 units, not "."
// or "..", and none of `\ / : * ? " < > |` nor a control character. `\`
// and `/` would make it a path and `:` a stream; NTFS refuses the rest
// itself. The seam refuses any other name, with
// nt_status::object_name_invalid, before it calls Windows.
inline bool is_single_name_component(std::u16string_view name) {
  if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
  for (const char16_t c : name) {
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) {
      return false;
    }
  }
  return true;
}

class Files {
 public:
  virtual ~Files() = default;
  // GetSystemDirectoryW with a buffer of `buffer_units` UTF-16 units. A
  // result of 0 fails with the last error; a result of `buffer_units` or
  // more (the directory does not fit) fails with error::insufficient_buffer.
  [[nodiscard]] virtual Result<std::u16string, Win32Code> system_directory(
      std::uint32_t buffer_units) = 0;
  // CreateDirectoryW with default security.
  [[nodiscard]] virtual Result<void, Win32Code> create_directory(std::u16string_view path) = 0;
  // GetFileAttributesExW.
  [[nodiscard]] virtual Result<FileAttributes, Win32Code> file_attributes(
      std::u16string_view path) = 0;
  // CreateFileW.
  [[nodiscard]] virtual Result<Handle, Win32Code> create_file(const FileOpen& open) = 0;
  // DeleteFileW.
  [[nodiscard]] virtual Result<void, Win32Code> delete_file(std::u16string_view path) = 0;
  // SetFileInformationByHandle(FileDispositionInfo): the ordinary delete
  // through a handle, done when the last handle closes.
  [[nodiscard]] virtual Result<void, Win32Code> set_delete_disposition(const Handle& file,
                                                                       bool delete_file) = 0;
  // SetFileInformationByHandle(FileDispositionInfoEx) with the given
  // file_disposition flags.
  [[nodiscard]] virtual Result<void, Win32Code> set_disposition(const Handle& file,
                                                                std::uint32_t flags) = 0;
  // GetFileInformationByHandle.
  [[nodiscard]] virtual Result<FileInformation, Win32Code> file_information(const Handle& file) = 0;
  // GetFinalPathNameByHandleW with `flags`, the path as Windows writes it
  // (with VOLUME_NAME_DOS: "\\?\C:\..."), links below it resolved.
  [[nodiscard]] virtual Result<std::u16string, Win32Code> final_path(const Handle& file,
                                                                     std::uint32_t flags) = 0;
  // WriteFile, synchronous; returns the number of bytes written.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> write_file(
      const Handle& file, std::span<const std::byte> data) = 0;
  // ReadFile, synchronous, into `buffer`; returns the number of bytes read
  // (0 at the end of the file).
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> read_file(const Handle& file,
                                                                   std::span<std::byte> buffer) = 0;
  // FlushFileBuffers.
  [[nodiscard]] virtual Result<void, Win32Code> flush_file_buffers(const Handle& file) = 0;
  // MoveFileExW with move_file flags.
  [[nodiscard]] virtual Result<void, Win32Code> move_file(std::u16string_view from,
                                                          std::u16string_view to,
                                                          std::uint32_t flags) = 0;
  // FindFirstFileExW(pattern, info_level, ..., FindExSearchNameMatch, no
  // filter, flags): the search and its first entry. A folder holds "." and
  // ".." besides its entries; a pattern that matches nothing fails with 2.
  [[nodiscard]] virtual Result<FileSearchStart, Win32Code> find_first_file(
      std::u16string_view pattern, std::uint32_t info_level, std::uint32_t flags) = 0;
  // FindNextFileW; fails with error::no_more_files after the last entry.
  [[nodiscard]] virtual Result<FoundFile, Win32Code> find_next_file(const FileSearch& search) = 0;
  // NtCreateFile relative to `folder`, a handle of a folder (the handle's
  // access does not matter), for the one component `create.name`. The
  // handle with the Information of the IO_STATUS_BLOCK, or the NTSTATUS as
  // Windows gives it. WriteFile and ReadFile through the handle need
  // create_option::synchronous_io_nonalert (and so SYNCHRONIZE).
  [[nodiscard]] virtual Result<RelativeCreated, NtStatus> create_file_relative(
      const Handle& folder, const RelativeCreate& create) = 0;
};

}  // namespace nevik::os
