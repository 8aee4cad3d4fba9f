#include "log/launcher_log.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace nevik::log {
namespace {

constexpr char16_t local_app_data[] = u"C:\\Users\\nevik\\AppData\\Local";
const std::u16string log_path = log_file(local_app_data);
const std::string first_line = "2025-03-07 09:04:31 message: detail\n";

class LauncherLogTest : public testing::SimTest {};

TEST(LauncherLogFormat, PadsEveryFieldAndKeepsTextUnchanged) {
  os::LocalTime time;
  time.year = 987;
  time.month = 1;
  time.day = 2;
  time.hour = 3;
  time.minute = 4;
  time.second = 5;
  time.milliseconds = 999;
  EXPECT_EQ(format_log_line(time, "two\nlines", "tab\there: colon"),
            "0987-01-02 03:04:05 two\nlines: tab\there: colon\n");
}

TEST_F(LauncherLogTest, FirstLineCreatesFoldersAndFile) {
  EXPECT_FALSE(sim.exists(u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager"));
  log_line(system, "message", "detail");
  EXPECT_EQ(log_path, u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs\\diagnostics\\taskmgr.log");
  EXPECT_EQ(sim.file_content(log_path), first_line);
  sim.run_for(61'000);
  log_line(system, "Windows Task Manager launch failed", "\xE6\x8B\x92\xE7\xBB\x9D");
  EXPECT_EQ(sim.file_content(log_path),
            first_line + "2025-03-07 09:05:32 Windows Task Manager launch failed: \xE6\x8B\x92\xE7\xBB\x9D\n");
}

struct SizeCase {
  std::size_t size;
  std::uint32_t attributes;
  bool deleted;
};

class LauncherLogSizeTest : public LauncherLogTest,
                            public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LauncherLogSizeTest, DeletesOnlyALogAboveTheLimit) {
  const SizeCase c = GetParam();
  const std::string old(c.size, 'x');
  sim.put_file(log_path, old, c.attributes);
  log_line(system, "message", "detail");
  EXPECT_EQ(sim.file_content(log_path), c.deleted ? first_line : old + first_line);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LauncherLogSizeTest,
    ::testing::Values(SizeCase{262'144, 0, false}, SizeCase{262'145, 0, true},
                      // A read-only log refuses DeleteFileW and is deleted through a handle.
                      SizeCase{262'145, os::file_attribute::read_only, true}));

TEST_F(LauncherLogTest, ReadOnlyLogIsDeletedThroughAHandleWithPosixSemantics) {
  sim.put_file(log_path, std::string(262'145, 'x'), os::file_attribute::read_only);
  log_line(system, "message", "detail");
  EXPECT_EQ(sim.call_count(sim::Call::delete_file), 1);
  EXPECT_EQ(sim.call_count(sim::Call::set_disposition), 1);
  EXPECT_EQ(sim.file_content(log_path), first_line);
}

TEST_F(LauncherLogTest, UndeletableLogKeepsGrowing) {
  const std::string old(262'145, 'x');
  sim.put_file(log_path, old, os::file_attribute::read_only);
  sim.fail(sim::Call::set_disposition, os::error::access_denied);
  log_line(system, "message", "detail");
  // The read-only file cannot be opened for appending either: the line is lost.
  EXPECT_EQ(sim.file_content(log_path), old);

  sim.put_file(log_path, old, 0);
  sim.fail(sim::Call::delete_file, os::error::sharing_violation);
  log_line(system, "message", "detail");
  EXPECT_EQ(sim.file_content(log_path), old + first_line);
}

TEST_F(LauncherLogTest, SharesTheLogWithOtherLaunchers) {
  // Another launcher has the log open for appending, sharing everything.
  sim.put_file(log_path, "");
  constexpr std::uint32_t all = os::share::read | os::share::write | os::share::del;
  sim.hold_file(log_path, all, 1'000, os::access::file_append_data | os::access::del);
  log_line(system, "message", "detail");
  EXPECT_EQ(sim.file_content(log_path), first_line);

  // A reader that does not share writing keeps this line out.
  sim.run_for(1'000);
  sim.hold_file(log_path, os::share::read, 1'000);
  log_line(system, "message", "detail");
  EXPECT_EQ(sim.file_content(log_path), first_line);
}

TEST_F(LauncherLogTest, FailuresLoseTheLineSilently) {
  sim.set_known_folder_failure(os::known_folder::local_app_data, static_cast<os::HResult>(0x80070002));
  log_line(system, "message", "detail");
  EXPECT_FALSE(sim.exists(log_folder(local_app_data)));

  sim.set_known_folder(os::known_folder::local_app_data, local_app_data);
  sim.fail_always(sim::Call::create_directory, os::error::access_denied);
  log_line(system, "message", "detail");
  EXPECT_FALSE(sim.exists(log_path));
}

TEST_F(LauncherLogTest, WriteFailureStillClosesTheFile) {
  sim.fail(sim::Call::write_file, os::error::not_enough_memory);
  log_line(system, "message", "detail");
  EXPECT_EQ(sim.file_content(log_path), "");
}

}  // namespace
}  // namespace nevik::log
