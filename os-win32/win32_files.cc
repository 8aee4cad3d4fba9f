/*
 * Carries out file operations by path or by open handle over kernel32, plus one create relative to
 * a folder handle through ntdll's NtCreateFile. Opened files go out as owners tied to the closer.
 * Failures come back as Win32 codes, except from the relative create, which reports NTSTATUS.
 */
#include "os-win32/win32_files.h"

#include "os-win32/win32_internal.h"

#include <winternl.h>

#include <limits>

namespace nevik::win32 {

// ---- Files ----

os::Result<std::u16string, os::Win32Code> Files::system_directory(std::uint32_t buffer_units) {
  std::u16string directory(buffer_units, u'\0');
  // With 0 units there is no storage to offer, so null is passed; the size that comes back then
  // ends in the insufficient_buffer branch.
  const UINT length = GetSystemDirectoryW(buffer_units == 0 ? nullptr : wide(directory),
                                          buffer_units);
  if (length == 0) return std::unexpected(last_error());
  // The length leaves out the NUL on success but counts it when the buffer is short. For the 19
  // characters of C:\Windows\system32, 20 units return 19 and pass, while 19 units return 20 and
  // fail.
  if (length >= buffer_units) return std::unexpected(os::error::insufficient_buffer);
  directory.resize(length);
  return directory;
}

os::Result<void, os::Win32Code> Files::create_directory(std::u16string_view path) {
  const std::u16string terminated(path);
  // Null attributes give the folder default security, inherited from its parent. A folder that
  // already exists is a failure, ERROR_ALREADY_EXISTS.
  return result(CreateDirectoryW(wide(terminated), nullptr));
}

os::Result<os::FileAttributes, os::Win32Code> Files::file_attributes(std::u16string_view path) {
  const std::u16string terminated(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(terminated), GetFileExInfoStandard, &data)) {
    return std::unexpected(last_error());
  }
  // The high half is widened before the shift, which would otherwise overflow 32 bits: high 1 and
  // low 5 make 4294967301.
  return os::FileAttributes{data.dwFileAttributes,
                            (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

os::Result<os::Handle, os::Win32Code> Files::create_file(const os::FileOpen& open) {
  const HANDLE file = CreateFileW(wide(open.path), open.access, open.share, nullptr,
                                  open.disposition, open.flags_and_attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(file));
}

os::Result<void, os::Win32Code> Files::delete_file(std::u16string_view path) {
  const std::u16string terminated(path);
  return result(DeleteFileW(wide(terminated)));
}

os::Result<void, os::Win32Code> Files::set_delete_disposition(const os::Handle& file,
                                                              bool delete_file) {
  // The file goes away when its last handle closes, not at this call; until then false takes the
  // mark off again. The handle needs DELETE access.
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = delete_file ? TRUE : FALSE;
  return result(SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &info, sizeof(info)));
}

os::Result<void, os::Win32Code> Files::set_disposition(const os::Handle& file,
                                                       std::uint32_t flags) {
  FILE_DISPOSITION_INFO_EX info{};
  // The flags pass through unchanged. Where the file system does not support this information
  // class the call fails, and there is no fallback to the plain disposition here.
  info.Flags = flags;
  return result(
      SetFileInformationByHandle(handle_of(file), file_disposition_info_ex, &info, sizeof(info)));
}

os::Result<std::uint32_t, os::Win32Code> Files::write_file(const os::Handle& file,
                                                           std::span<const std::byte> data) {
  // One WriteFile takes at most 4 GiB - 1; nothing here writes that much.
  if (data.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(os::error::invalid_parameter);
  }
  DWORD written = 0;
  if (!WriteFile(handle_of(file), data.data(), static_cast<DWORD>(data.size()), &written,
                 nullptr)) {
    return std::unexpected(last_error());
  }
  // The count is returned because success alone does not tell the caller how many bytes were
  // taken.
  return written;
}

namespace {
// Joins the halves instead of casting the pointer, since a FILETIME need not be aligned for a
// 64-bit read.
std::uint64_t file_time(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
}  // namespace

os::Result<os::FileInformation, os::Win32Code> Files::file_information(const os::Handle& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle_of(file), &info)) return std::unexpected(last_error());
  os::FileInformation out;
  out.attributes = info.dwFileAttributes;
  out.creation_time = file_time(info.ftCreationTime);
  out.last_access_time = file_time(info.ftLastAccessTime);
  out.last_write_time = file_time(info.ftLastWriteTime);
  out.volume_serial = info.dwVolumeSerialNumber;
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.link_count = info.nNumberOfLinks;
  // On NTFS this index and the volume serial together identify a file, so two handles can be
  // compared whatever paths they were opened by.
  out.file_index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return out;
}

os::Result<std::u16string, os::Win32Code> Files::final_path(const os::Handle& file,
                                                            std::uint32_t flags) {
  std::u16string path(MAX_PATH, u'\0');
  // Loops because a rename between two calls can lengthen the path again. With the first 260 units
  // a path of 259 characters returns 259 and is done; one of 260 returns 261, and the next round
  // has 261 units.
  while (true) {
    const DWORD units = GetFinalPathNameByHandleW(handle_of(file), wide(path),
                                                  static_cast<DWORD>(path.size()), flags);
    if (units == 0) return std::unexpected(last_error());
    // Too small a buffer gives the size needed, terminator included.
    if (units < path.size()) {
      path.resize(units);
      return path;
    }
    // Tested before the buffer grows, so the limit also bounds the allocation.
    if (units > max_path_units) return std::unexpected(static_cast<os::Win32Code>(ERROR_FILENAME_EXCED_RANGE));
    path.assign(units, u'\0');
  }
}

os::Result<std::uint32_t, os::Win32Code> Files::read_file(const os::Handle& file,
                                                          std::span<std::byte> buffer) {
  // One ReadFile takes at most 4 GiB - 1; nothing here reads that much.
  if (buffer.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(os::error::invalid_parameter);
  }
  DWORD read = 0;
  if (!ReadFile(handle_of(file), buffer.data(), static_cast<DWORD>(buffer.size()), &read,
                nullptr)) {
    return std::unexpected(last_error());
  }
  // For a file, success with 0 bytes into a non-empty buffer means its end was reached.
  return read;
}

os::Result<void, os::Win32Code> Files::flush_file_buffers(const os::Handle& file) {
  // Windows requires a handle opened for writing here.
  return result(FlushFileBuffers(handle_of(file)));
}

os::Result<void, os::Win32Code> Files::move_file(std::u16string_view from, std::u16string_view to,
                                                 std::uint32_t flags) {
  const std::u16string source(from);
  const std::u16string target(to);
  // `flags` decides the hard cases: without MOVEFILE_REPLACE_EXISTING an existing target fails the
  // move, and without MOVEFILE_COPY_ALLOWED so does a file's move to another volume.
  return result(MoveFileExW(wide(source), wide(target), flags));
}

// Creates or opens one name directly under an already open folder, so the folder's own path is not
// resolved again.
os::Result<os::RelativeCreated, os::NtStatus> Files::create_file_relative(
    const os::Handle& folder, const os::RelativeCreate& create) {
  // The rule also keeps the name's byte length within a UNICODE_STRING's.
  if (!os::is_single_name_component(create.name)) {
    return std::unexpected(os::nt_status::object_name_invalid);
  }
  const auto nt_create_file = NEVIK_SYSTEM_FUNCTION(L"ntdll.dll", NtCreateFile);
  if (nt_create_file == nullptr) return std::unexpected(os::nt_status::entrypoint_not_found);
  std::u16string name = create.name;
  UNICODE_STRING object_name{};
  // Counted in bytes, without a NUL: the 7 units of "log.txt" give 14.
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
  object_name.MaximumLength = object_name.Length;
  object_name.Buffer = wide(name);
  OBJECT_ATTRIBUTES attributes{};
  // The folder handle as root directory is what makes the name relative; the null descriptor means
  // default security.
  InitializeObjectAttributes(&attributes, &object_name, create.object_attributes,
                             handle_of(folder), nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE file = nullptr;
  const NTSTATUS status =
      nt_create_file(&file, create.access, &attributes, &io, nullptr, create.file_attributes,
                     create.share, create.disposition, create.options, nullptr, 0);
  // Only negative codes, warnings and errors, are failures; positive ones still come with a
  // handle.
  if (status < 0) return std::unexpected(static_cast<os::NtStatus>(status));
  // Information tells what took place, such as FILE_OPENED or FILE_CREATED, which the handle alone
  // does not show.
  return os::RelativeCreated{os::Handle(closer_, reinterpret_cast<std::uintptr_t>(file)),
                             static_cast<std::uint64_t>(io.Information)};
}

}  // namespace nevik::win32
