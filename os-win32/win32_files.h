/*
 * Gives the os::Files interface its Windows form. Paths and patterns come in as UTF-16 views and
 * open files as os::Handle, so a handle from create_file can go on to the read, write, flush and
 * disposition calls. A folder listing starts with find_first_file and goes on through
 * find_next_file, which takes an os::FileSearch. Failures come back as values: an NTSTATUS from
 * create_file_relative, a Win32 code from the other calls.
 */
#pragma once
// Files and folders over kernel32, folder listings included; ntdll's
// NtCreateFile for an open relative to a held folder.
// Pulls in no Windows header.

#include "os/files.h"

namespace nevik::win32 {

class Files final : public os::Files {
 public:
  explicit Files(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<std::u16string, os::Win32Code> system_directory(
      std::uint32_t buffer_units) override;
  [[nodiscard]] os::Result<void, os::Win32Code> create_directory(std::u16string_view path) override;
  [[nodiscard]] os::Result<os::FileAttributes, os::Win32Code> file_attributes(
      std::u16string_view path) override;
  [[nodiscard]] os::Result<os::Handle, os::Win32Code> create_file(
      const os::FileOpen& open) override;
  [[nodiscard]] os::Result<void, os::Win32Code> delete_file(std::u16string_view path) override;
  // Works on an open handle, where delete_file takes a path; set_disposition takes a flag word in
  // place of the yes or no.
  [[nodiscard]] os::Result<void, os::Win32Code> set_delete_disposition(const os::Handle& file,
                                                                       bool delete_file) override;
  [[nodiscard]] os::Result<void, os::Win32Code> set_disposition(const os::Handle& file,
                                                                std::uint32_t flags) override;
  [[nodiscard]] os::Result<os::FileInformation, os::Win32Code> file_information(
      const os::Handle& file) override;
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> final_path(const os::Handle& file,
                                                                     std::uint32_t flags) override;
  // The count is 32 bits wide while a span's size may be 64, so compare it with data.size() before
  // taking the whole span as written.
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> write_file(
      const os::Handle& file, std::span<const std::byte> data) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> read_file(
      const os::Handle& file, std::span<std::byte> buffer) override;
  [[nodiscard]] os::Result<void, os::Win32Code> flush_file_buffers(const os::Handle& file) override;
  [[nodiscard]] os::Result<void, os::Win32Code> move_file(std::u16string_view from,
                                                          std::u16string_view to,
                                                          std::uint32_t flags) override;
  [[nodiscard]] os::Result<os::FileSearchStart, os::Win32Code> find_first_file(
      std::u16string_view pattern, std::uint32_t info_level, std::uint32_t flags) override;
  [[nodiscard]] os::Result<os::FoundFile, os::Win32Code> find_next_file(
      const os::FileSearch& search) override;
  // NTSTATUS and Win32 codes are separate number ranges: access denied is 0xC0000022 here but 5 in
  // the calls above.
  [[nodiscard]] os::Result<os::RelativeCreated, os::NtStatus> create_file_relative(
      const os::Handle& folder, const os::RelativeCreate& create) override;

 private:
  // Held by reference, so the closer must outlive this object.
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
