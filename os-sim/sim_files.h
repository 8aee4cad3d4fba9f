#pragma once
// Files of the simulated Windows: folders and files, their data, names and listings.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimFiles : public os::Files, protected virtual SimPart {
 public:
  // Folders and files. Paths compare ignoring ASCII case; `\` and `/` both
  // separate. The known folders and the system directory exist from the
  // start.
  void set_known_folder(const os::Guid& folder, std::u16string path);
  void set_known_folder_failure(const os::Guid& folder, os::HResult failure);
  void set_system_directory(std::u16string path);
  void make_directories(const std::u16string& path);
  void put_file(const std::u16string& path, std::string content, std::uint32_t attributes = 0);
  std::optional<std::string> file_content(const std::u16string& path) const;
  bool exists(const std::u16string& path) const;
  // Gives an existing file another last-write time (a FILETIME), as a
  // set-back clock or SetFileTime would.
  void set_last_write_time(const std::u16string& path, std::uint64_t file_time);
  // The names in a folder, as they are spelt, in order.
  std::vector<std::u16string> folder_entries(const std::u16string& folder) const;
  // Every CreateFileW the programs made, in order, with its parameters.
  std::vector<os::FileOpen> file_opens() const;
  // Another name (hard link) of the file exists, somewhere that os-sim does
  // not model as a path: GetFileInformationByHandle counts one link more.
  void add_hard_link_elsewhere(const std::u16string& path);
  // A reparse point at `path` (a junction when `target` is a folder, else a
  // symbolic link) naming the absolute path `target`. Paths through it are
  // followed, also at their last component unless an open asks for
  // FILE_FLAG_OPEN_REPARSE_POINT; GetFileAttributesExW and DeleteFileW see
  // the link itself.
  void make_link(const std::u16string& path, const std::u16string& target);
  // Another process of `account` (a standard user, medium integrity) makes
  // the existing empty folder a mount point (junction) naming the absolute
  // path `target`, as FSCTL_SET_REPARSE_POINT through an open with
  // FILE_FLAG_OPEN_REPARSE_POINT does: 0, or 5 unless the account may write
  // the folder's attributes (or its data), 145 when the folder is not
  // empty, 267 for a file, 2 or 3 when there is nothing. An open for
  // FILE_WRITE_ATTRIBUTES takes no part in sharing, so no handle of the
  // program stops it. Paths through the folder follow the junction from
  // then on; handles held on it stay on the folder itself.
  os::Win32Code make_mount_point(const std::u16string& folder, const std::u16string& target,
                                 const std::string& account = sids::user);
  // Another process opens the file with `access` and `share` for `duration_ms`.
  void hold_file(const std::u16string& path, std::uint32_t share, std::uint64_t duration_ms,
                 std::uint32_t access = os::access::generic_read);
  // Bytes that ReadFile handed out, in all.
  std::uint64_t bytes_read() const;

  // ---- The seam ----
  os::Result<std::u16string, os::Win32Code> system_directory(std::uint32_t buffer_units) override;
  os::Result<void, os::Win32Code> create_directory(std::u16string_view path) override;
  os::Result<os::FileAttributes, os::Win32Code> file_attributes(std::u16string_view path) override;
  os::Result<os::Handle, os::Win32Code> create_file(const os::FileOpen& open) override;
  os::Result<void, os::Win32Code> delete_file(std::u16string_view path) override;
  os::Result<void, os::Win32Code> set_delete_disposition(const os::Handle& file, bool delete_file) override;
  os::Result<void, os::Win32Code> set_disposition(const os::Handle& file, std::uint32_t flags) override;
  os::Result<os::FileInformation, os::Win32Code> file_information(
      const os::Handle& file) override;
  os::Result<std::u16string, os::Win32Code> final_path(const os::Handle& file,
                                                          std::uint32_t flags) override;
  os::Result<std::uint32_t, os::Win32Code> write_file(const os::Handle& file,
                                                         std::span<const std::byte> data) override;
  os::Result<std::uint32_t, os::Win32Code> read_file(const os::Handle& file,
                                                        std::span<std::byte> buffer) override;
  os::Result<void, os::Win32Code> flush_file_buffers(const os::Handle& file) override;
  os::Result<void, os::Win32Code> move_file(std::u16string_view from, std::u16string_view to,
                          std::uint32_t flags) override;
  os::Result<os::FileSearchStart, os::Win32Code> find_first_file(std::u16string_view pattern,
                                                                    std::uint32_t info_level,
                                                                    std::uint32_t flags) override;
  os::Result<os::FoundFile, os::Win32Code> find_next_file(const os::FileSearch& search) override;
  // The child is looked up in the folder object the handle holds, never by
  // the folder's path, so a link set on the folder later does not redirect
  // it.
  os::Result<os::RelativeCreated, os::NtStatus> create_file_relative(
      const os::Handle& folder, const os::RelativeCreate& create) override;
  // CreateFileW; a file it creates gets what `given` holds, the rest
  // inherited from its folder or the token's defaults. Also the work of
  // CreateFileW with a descriptor.
  std::expected<os::Handle, os::Win32Code> create_file_as(const os::FileOpen& open,
                                                          const Descriptor* given);
};

}  // namespace nevik::sim
