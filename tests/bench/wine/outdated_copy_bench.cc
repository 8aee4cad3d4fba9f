// The outdated-copy test on the real seam: the first call (versions read,
// both files hashed) and the second with the memo, which must read nothing.
// ReadFile is counted through a wrapper around the seam's files.
//
//   nevik-outdated-copy-bench.exe <runtime-directory> <image> <source>
//
// Prints "outdated first_ms=... second_ms=... first_bytes=... second_bytes=...
// result=...".

#include <chrono>
#include <cstdio>
#include <string>

#include "admin/outdated_copy.h"
#include "os-win32/win32_system.h"

namespace {

// Every Files call goes to the seam; ReadFile's bytes are added up.
class CountingFiles final : public nevik::os::Files {
 public:
  // Keeps a reference only, so the wrapped Files must outlive this object.
  explicit CountingFiles(nevik::os::Files& inner) : inner_(inner) {}
  // Only grows and is never reset; wmain tells its two calls apart by subtracting.
  unsigned long long bytes_read = 0;

  nevik::os::Result<std::u16string, nevik::os::Win32Code> system_directory(
      std::uint32_t units) override {
    return inner_.system_directory(units);
  }
  nevik::os::Result<void, nevik::os::Win32Code> create_directory(
      std::u16string_view path) override {
    return inner_.create_directory(path);
  }
  nevik::os::Result<nevik::os::FileAttributes, nevik::os::Win32Code> file_attributes(
      std::u16string_view path) override {
    return inner_.file_attributes(path);
  }
  nevik::os::Result<nevik::os::Handle, nevik::os::Win32Code> create_file(
      const nevik::os::FileOpen& open) override {
    return inner_.create_file(open);
  }
  nevik::os::Result<void, nevik::os::Win32Code> delete_file(std::u16string_view path) override {
    return inner_.delete_file(path);
  }
  nevik::os::Result<void, nevik::os::Win32Code> set_delete_disposition(
      const nevik::os::Handle& file, bool del) override {
    return inner_.set_delete_disposition(file, del);
  }
  nevik::os::Result<void, nevik::os::Win32Code> set_disposition(const nevik::os::Handle& file,
                                                                std::uint32_t flags) override {
    return inner_.set_disposition(file, flags);
  }
  nevik::os::Result<nevik::os::FileInformation, nevik::os::Win32Code> file_information(
      const nevik::os::Handle& file) override {
    return inner_.file_information(file);
  }
  nevik::os::Result<std::u16string, nevik::os::Win32Code> final_path(const nevik::os::Handle& file,
                                                                     std::uint32_t flags) override {
    return inner_.final_path(file, flags);
  }
  nevik::os::Result<std::uint32_t, nevik::os::Win32Code> write_file(
      const nevik::os::Handle& file, std::span<const std::byte> data) override {
    return inner_.write_file(file, data);
  }
  nevik::os::Result<std::uint32_t, nevik::os::Win32Code> read_file(
      const nevik::os::Handle& file, std::span<std::byte> buffer) override {
    // The result is handed on unchanged, errors included, so the code under test sees what it
    // would see without the wrapper.
    auto read = inner_.read_file(file, buffer);
    // Adds what was read, not the buffer's size: 100 bytes read into a 65536-byte buffer add 100.
    // A failed read adds nothing, and a read at the end of the file adds 0.
    if (read) bytes_read += *read;
    return read;
  }
  nevik::os::Result<void, nevik::os::Win32Code> flush_file_buffers(
      const nevik::os::Handle& file) override {
    return inner_.flush_file_buffers(file);
  }
  nevik::os::Result<void, nevik::os::Win32Code> move_file(std::u16string_view from,
                                                          std::u16string_view to,
                                                          std::uint32_t flags) override {
    return inner_.move_file(from, to, flags);
  }
  nevik::os::Result<nevik::os::FileSearchStart, nevik::os::Win32Code> find_first_file(
      std::u16string_view pattern, std::uint32_t info_level, std::uint32_t flags) override {
    return inner_.find_first_file(pattern, info_level, flags);
  }
  nevik::os::Result<nevik::os::FoundFile, nevik::os::Win32Code> find_next_file(
      const nevik::os::FileSearch& search) override {
    return inner_.find_next_file(search);
  }
  nevik::os::Result<nevik::os::RelativeCreated, nevik::os::NtStatus> create_file_relative(
      const nevik::os::Handle& folder, const nevik::os::RelativeCreate& create) override {
    return inner_.create_file_relative(folder, create);
  }

 private:
  nevik::os::Files& inner_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // argv[0] is the program itself, so three arguments make argc 4.
  if (argc != 4) return 87;
  const auto arg = [&](int i) {
    // wchar_t has 16 bits on Windows, as char16_t does, so the argument can be copied without
    // converting it.
    return std::u16string(reinterpret_cast<const char16_t*>(argv[i]));
  };
  nevik::os::System base = nevik::win32::system();
  // The counter wraps the Files of base, and system is built from base and the counter, so both
  // must exist before system does.
  CountingFiles files(base.files);
  nevik::os::System system = nevik::os::with(base, files);
  const nevik::admin::Grant record{arg(2), arg(3)};
  using clock = std::chrono::steady_clock;

  const auto t0 = clock::now();
  // This has to be the first use of the test in the process, or the memo could already be filled
  // and nothing would be measured.
  const bool first = nevik::admin::is_runtime_copy_outdated(system, arg(1), record);
  const auto t1 = clock::now();
  // Taken between the calls, as the counter runs on. If the first call reads two files of 1000
  // bytes, it stands at 2000; a second call that reads nothing leaves it there, and second_bytes
  // is 2000 - 2000 = 0.
  const unsigned long long first_bytes = files.bytes_read;
  // Same system, directory and record as before, so that the memo can answer.
  const bool second = nevik::admin::is_runtime_copy_outdated(system, arg(1), record);
  const auto t2 = clock::now();
  const unsigned long long second_bytes = files.bytes_read - first_bytes;

  // A double count keeps fractions: 2500 microseconds become 2.5, not 2.
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("outdated first_ms=%.1f second_ms=%.3f first_bytes=%llu second_bytes=%llu result=%d/%d\n",
              ms(t1 - t0), ms(t2 - t1), first_bytes, second_bytes, first ? 1 : 0, second ? 1 : 0);
  // Only disagreement between the two calls fails the run: 1/1 and 0/0 both exit with 0. Times and
  // bytes are printed, not checked.
  return first == second ? 0 : 1;
}
