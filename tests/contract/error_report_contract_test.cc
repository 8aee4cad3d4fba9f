// What reading the maintenance helper's error report relies on, on both
// platforms: a file just written carries the system time as its last-write
// time, on the same clock as GetSystemTimePreciseAsFileTime, and a reader
// that shares read, write and delete gets the whole content through a
// larger buffer, then the end of the file.

#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

TEST_F(SeamContract, AFileJustWrittenIsReadWholeWithItsLastWriteTimeOnTheSystemClock) {
  const std::u16string path = scratch(u"report.json");
  const std::string content = R"({"step":"restore","error":{"kind":"verifyFailed"}})";
  const std::uint64_t before = sys.clock.precise_system_time();
  put(path, content);
  const std::uint64_t after = sys.clock.precise_system_time();

  // The writer still holds the file, as a helper that has not yet exited would.
  os::Handle writer = open(path, os::access::generic_write, os::share::read | os::share::write,
                           os::disposition::open_existing);
  os::Handle file = open(path, os::access::generic_read,
                         os::share::read | os::share::write | os::share::del,
                         os::disposition::open_existing, 0);
  ASSERT_TRUE(file);
  const auto info = sys.files.file_information(file);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->size, content.size());
  // File systems keep coarser times than the clock; two seconds either way
  // is what a report is allowed.
  EXPECT_GE(info->last_write_time + 20'000'000, before);
  EXPECT_LE(info->last_write_time, after + 20'000'000);

  std::string buffer(8193, '\0');
  const auto read = sys.files.read_file(file, std::as_writable_bytes(std::span(buffer)));
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(*read, content.size());
  EXPECT_EQ(buffer.substr(0, *read), content);
  const auto end = sys.files.read_file(file, std::as_writable_bytes(std::span(buffer)));
  ASSERT_TRUE(end.has_value()) << end.error();
  EXPECT_EQ(*end, 0u);
}

}  // namespace
}  // namespace nevik::contract
