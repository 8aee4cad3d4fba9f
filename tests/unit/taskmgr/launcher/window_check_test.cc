/*
 * Runs window_check against a simulated Windows machine and pins its exit codes: 87 for a refused
 * name, 0 for a window program that passes the probe, 1 for a failure on the way. Each test
 * arranges the simulator held by the fixture, makes the call, and then reads the simulator's
 * journal, process list or log to see what was touched. The failure cases are rows of one
 * parameterised test.
 */
#include "taskmgr/entrypoints/launcher/window_check.h"

#include <gtest/gtest.h>

#include <ostream>

#include "installed_machine.h"
#include "sim_fixture.h"
#include "text/command_line.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using testing::log_lines;
using testing::log_text;

using Handshake = sim::scripts::Handshake;

using testing::installed::folder;
using testing::installed::taskmgr;
const std::u16string owner = text::to_utf16(sim::sids::user);
// Thirty-six hyphens satisfy the suffix by length and character set alone, so accepting this name
// shows that no GUID grouping is demanded.
const std::u16string hyphens_only = u"nevik-taskmgr-ui-" + std::u16string(36, u'-') + u".exe";

class WindowCheckTest : public testing::InstalledMachineTest {
 protected:
  void add_window(const std::u16string& image) {
    testing::installed::add_window(sim, Handshake::ready_then_done, image);
  }
  void expect_no_task_manager_and_no_alert() {
    for (const auto& process : sim.processes_created()) EXPECT_NE(process.application_name, taskmgr);
    EXPECT_TRUE(sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box).empty());
  }
};

TEST_F(WindowCheckTest, NamesOutsideTheWindowProgramRuleAreRejectedBeforeAnything) {
  // The rows miss the rule by a wrong stem or extension, a path in front, an empty suffix, 35 or
  // 37 characters where 36 are needed, a g among hex digits, or an empty name.
  for (const std::u16string& image : std::vector<std::u16string>{
           u"other.exe", u"nevik-taskmgr-ui.dll", u"nevik-taskmgr-ui", u"..\\nevik-taskmgr-ui.exe",
        u"C:\\Temp\\nevik-taskmgr-ui.exe", u"nevik-taskmgr-ui-.exe",
        u"nevik-taskmgr-ui-" + std::u16string(35, u'a') + u".exe",
        u"nevik-taskmgr-ui-" + std::u16string(37, u'a') + u".exe",
        u"nevik-taskmgr-ui-" + std::u16string(35, u'a') + u"g.exe", u""}) {
    add_window(image);  // even a program of that name is not started
    // 87 is ERROR_INVALID_PARAMETER.
    EXPECT_EQ(window_check(system, image, owner), 87) << text::to_utf8(image);
  }
  EXPECT_EQ(log_text(sim), std::nullopt);
  // Not even the folder lookup has run, so the refusal rests on the text of the name alone.
  EXPECT_EQ(sim.journal().count(sim::Call::known_folder_path), 0);
  EXPECT_TRUE(sim.file_opens().empty());
  EXPECT_TRUE(sim.processes_created().empty());
}

TEST_F(WindowCheckTest, AcceptedNamesAreStartedInProbeModeWithoutTheRecord) {
  for (const std::u16string& image :
       std::vector<std::u16string>{u"nevik-taskmgr-ui.exe", u"NEVIK-TASKMGR-UI.EXE", hyphens_only,
                                   u"Nevik-TaskMgr-UI-0123456789abcdefABCDEF-0123456789abc.Exe"}) {
    add_window(image);
    // The simulator is shared by all rounds and its process list keeps growing, so each round
    // checks for one more entry instead of a total.
    const std::size_t before = sim.processes_created().size();
    EXPECT_EQ(window_check(system, image, owner), 0) << text::to_utf8(image);
    ASSERT_EQ(sim.processes_created().size(), before + 1);
    const sim::ProcessRecord& started = sim.processes_created().back();
    EXPECT_EQ(started.application_name, folder + u"\\" + image);
    const auto arguments = text::split_command_line(started.command_line);
    // Must hold before index 5 is read; it also makes probe the last argument.
    ASSERT_EQ(arguments.size(), 6u);
    EXPECT_EQ(arguments[5], u"probe");
  }
  EXPECT_TRUE(sim.journal().of<sim::PipeCreation>(sim::Call::create_named_pipe).empty());
  for (const auto& open : sim.file_opens()) {
    EXPECT_NE(open.path, folder + u"\\taskmgr-recovery.json");
  }
  EXPECT_EQ(log_text(sim), std::nullopt);
  expect_no_task_manager_and_no_alert();
}

TEST_F(WindowCheckTest, FolderAndProgramAreHeldUntilTheStartHasReturned) {
  add_window(u"nevik-taskmgr-ui.exe");
  // Has to be set up before the call and bound by reference, because the attempts are recorded
  // while window_check runs.
  const auto& attempts = replace_during_start(testing::installed::window, folder + u"\\x.exe");
  EXPECT_EQ(window_check(system, u"nevik-taskmgr-ui.exe", owner), 0);
  // 32 is ERROR_SHARING_VIOLATION: all four attempts met a handle that was still open.
  EXPECT_EQ(attempts, (std::vector<os::Win32Code>{32, 32, 32, 32}));
}

struct CheckFailure {
  const char* name;
  std::function<void(sim::SimWindows&)> arrange;
  std::u16string owner;
  std::string detail;
  // True where start_interface itself fails and logs its own line first; the other rows expect a
  // single line.
  bool interface_line = false;
};
void PrintTo(const CheckFailure& c, std::ostream* out) { *out << c.name; }

class WindowCheckFailureTest : public WindowCheckTest,
                               public ::testing::WithParamInterface<CheckFailure> {};

// One line of this mode (after start_interface's own report where it
// failed), exit code 1, and neither an alert nor Windows Task Manager.
TEST_P(WindowCheckFailureTest, LogsEnableCheckFailedAndEndsWithOne) {
  const CheckFailure& c = GetParam();
  c.arrange(sim);
  EXPECT_EQ(window_check(system, u"nevik-taskmgr-ui.exe", c.owner), 1);
  std::vector<std::string> lines = log_lines(sim);
  if (c.interface_line) {
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines.front().starts_with("interface activation failed: stage=")) << lines.front();
    EXPECT_NE(lines.front().find("; probe=true;"), std::string::npos) << lines.front();
    // Dropping the line already checked lets both kinds of row share the exact comparison below,
    // which also fails on a surplus line.
    lines.erase(lines.begin());
  }
  EXPECT_EQ(lines, std::vector<std::string>{"enable check failed: " + c.detail});
  expect_no_task_manager_and_no_alert();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WindowCheckFailureTest,
    ::testing::Values(
        CheckFailure{"image_missing", [](sim::SimWindows&) {}, owner,
                     "(not found; code=2 (0x00000002))"},
        CheckFailure{"another_account",
                     [](sim::SimWindows& s) { testing::installed::add_window(s); },
                     text::to_utf16(sim::sids::other_user),
                     "unexpected account for standard UI launch", true},
        CheckFailure{"window_never_ready",
                     [](sim::SimWindows& s) {
                       // The program ends with code 0 but never reports ready, so a clean exit
                       // alone does not pass.
                       testing::installed::add_window(s, Handshake::exit_zero_without_ready);
                     },
                     owner, "UI readiness timed out", true},
        CheckFailure{"folder_owned_by_the_user",
                     [](sim::SimWindows& s) {
                       s.set_security(folder, testing::installed::user_owned);
                     },
                     owner, "(unsafe protected directory (owner); code=536870949 (0x20000025))"},
        CheckFailure{"program_files_unavailable",
                     [](sim::SimWindows& s) {
                       // 0x80070002 is the HRESULT form of Win32 error 2, and the log shows it as
                       // code 2, the same text as for a missing program.
                       s.set_known_folder_failure(os::known_folder::program_files,
                                                  static_cast<os::HResult>(0x80070002));
                     },
                     owner, "(not found; code=2 (0x00000002))"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace nevik::taskmgr
