/*
 * Tests how the launcher picks a mode from its arguments, and then what its entry point does in
 * that mode. The first test passes ready-split arguments to choose_launcher_mode; the fixture
 * tests give launcher_main a raw command line, so splitting is covered too. Those run against a
 * simulated system, which must be given its files before the run and is then asked for the log and
 * the created processes.
 */
#include "taskmgr/entrypoints/launcher/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "installed_machine.h"
#include "sim_fixture.h"
#include "taskmgr/entrypoints/launcher/launcher_main.h"

namespace nevik::taskmgr {
namespace {

using testing::log_text;

// The arguments exclude the program name: the first one selects the mode, and an empty list is a
// case of its own.
struct DispatchCase {
  std::vector<std::u16string> arguments;
  LauncherMode mode;
};

// A low surrogate with no high one before it, which is not valid UTF-16.
const std::u16string unpaired{char16_t{0xDC00}};

TEST(LauncherDispatch, AcceptsExactlyTheListedForms) {
  using M = LauncherMode;
  // Switches match exactly, including case. --native and --probe-child take nothing more, and even
  // an empty extra argument counts; --probe-ui takes exactly two. --nevik-launch is chosen
  // whatever follows, leaving its arguments to be judged later.
  const DispatchCase cases[] = {
      {{}, M::rejected},
      {{u""}, M::rejected},
      {{u"--native"}, M::native},
      {{u"--native", u"x"}, M::rejected},
      {{u"--Native"}, M::rejected},
      {{u"--NATIVE"}, M::rejected},
      {{u"--native "}, M::rejected},
      {{u"--probe-child"}, M::probe_child},
      {{u"--probe-child", u""}, M::rejected},
      {{u"--probe-ui", u"nevik-taskmgr-ui.exe", u"S-1-5-21-1-2-3-1001"}, M::probe_ui},
      {{u"--probe-ui", u"a"}, M::rejected},
      {{u"--probe-ui", u"a", u"b", u"c"}, M::rejected},
      {{u"--probe-ui", u"a", unpaired}, M::rejected},
      {{u"--task-manager"}, M::task_manager},
      {{u"--task-manager", u"C:\\Windows\\system32\\Taskmgr.exe", u"/7"}, M::task_manager},
      {{u"--task-manager", unpaired}, M::task_manager},  // the intercepted command line is ignored
      {{u"--TASK-MANAGER"}, M::rejected},
      {{u"--nevik-launch"}, M::nevik_launch},
      {{u"--nevik-launch", u"--task-manager"}, M::nevik_launch},
      {{u"--nevik-launcH"}, M::rejected},
      {{u"--probe-childx"}, M::rejected},
      {{u"--native" + unpaired}, M::rejected},
      {{unpaired}, M::rejected},
      {{u"/native"}, M::rejected},
  };
  for (const DispatchCase& c : cases) {
    // The leading :: is needed, since plain `testing` here means nevik::testing.
    EXPECT_EQ(choose_launcher_mode(c.arguments), c.mode)
        << ::testing::PrintToString(c.arguments.size()) << " arguments, first of length "
        << (c.arguments.empty() ? 0 : c.arguments[0].size());
  }
}

class LauncherMainTest : public testing::SimTest {
 protected:
  // Calls within one test work on the same simulated system, so checks between two runs depend on
  // their order.
  int run(std::u16string command_line) {
    sim.set_command_line(std::move(command_line));
    return launcher_main(system);
  }
};

TEST_F(LauncherMainTest, RejectedCommandLinesEndWith87AndNothingElse) {
  const std::u16string program = u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\"";
  // The items are all made std::u16string because a braced list in a range-for needs one type. The
  // quoted "--probe-child" is followed by an empty argument, which is enough to refuse it.
  for (const std::u16string& tail :
       {std::u16string(), std::u16string(u" --native x"), std::u16string(u" --Task-Manager"),
        std::u16string(u" \"--probe-child\" \"\""), u" --probe-ui a b c" + std::u16string(),
        u" " + unpaired, std::u16string(u" --probe-ui a ") + char16_t{0xD800}}) {
    EXPECT_EQ(run(program + tail), 87);
  }
  EXPECT_EQ(log_text(sim), std::nullopt);
  EXPECT_TRUE(sim.processes_created().empty());
  EXPECT_TRUE(sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box).empty());
}

TEST_F(LauncherMainTest, ProbeChildDoesNothing) {
  EXPECT_EQ(run(u"launcher.exe --probe-child"), 0);
  EXPECT_EQ(log_text(sim), std::nullopt);
  EXPECT_TRUE(sim.processes_created().empty());
  // The mode ends before even looking up a folder.
  EXPECT_EQ(sim.journal().count(sim::Call::known_folder_path), 0);
}

TEST_F(LauncherMainTest, NativeStartsWindowsTaskManagerWithoutItsSwitches) {
  testing::installed::add_task_manager(sim);
  EXPECT_EQ(run(u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\" --native"), 0);
  // Guards the [0] below, which needs one created process.
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].command_line, u"\"C:\\Windows\\system32\\taskmgr.exe\"");
}

// The launch request has its own exit codes and writes no log.
TEST_F(LauncherMainTest, TheLaunchRequestRunsAndRefusesABadCommandLineWith87) {
  // Dispatch accepts the bare switch as a mode, so this 87 comes from the launch request itself.
  EXPECT_EQ(run(u"launcher.exe --nevik-launch"), 87);
  EXPECT_EQ(run(u"launcher.exe --nevik-launch 1..2"), 87);
  EXPECT_EQ(run(u"launcher.exe --nevik-launch 1.2.3 --task-manager"), 87);
  EXPECT_EQ(log_text(sim), std::nullopt);
  EXPECT_TRUE(sim.processes_created().empty());
}

// The intercepted command line reaches --task-manager and has no effect:
// without a recovery record the route falls back to Windows Task Manager,
// started without the switch.
TEST_F(LauncherMainTest, TaskManagerRunsTheRouteAndDropsTheInterceptedCommandLine) {
  testing::installed::lay_out(sim);
  // The exit code is 0 although the route failed, because the fallback started.
  EXPECT_EQ(run(u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\" --task-manager "
                u"C:\\Windows\\system32\\Taskmgr.exe /7"),
            0);
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].command_line, u"\"C:\\Windows\\system32\\taskmgr.exe\"");
  EXPECT_EQ(log_text(sim), "2025-03-07 09:04:31 Nevik launch failed; opening Windows Task Manager: "
                   "recovery record missing\n");
}

// --probe-ui hands its image and owner on: a missing image is inspected
// and fails, a name outside the rule is a rejected command line.
TEST_F(LauncherMainTest, ProbeUiRunsTheWindowCheckWithItsArguments) {
  testing::installed::make_folder(sim);
  EXPECT_EQ(run(u"launcher.exe --probe-ui other.exe S-1-5-21-1111-2222-3333-1001"), 87);
  // Has to come before the second run, which does write to the log.
  EXPECT_EQ(log_text(sim), std::nullopt);
  // Upper case satisfies the name rule, so the check goes on to the file, which was never added,
  // and ends with 1 instead of 87.
  EXPECT_EQ(run(u"launcher.exe --probe-ui NEVIK-TASKMGR-UI.EXE S-1-5-21-1111-2222-3333-1001"), 1);
  EXPECT_EQ(log_text(sim),
            "2025-03-07 09:04:31 enable check failed: (not found; code=2 (0x00000002))\n");
  ASSERT_FALSE(sim.file_opens().empty());
  const std::vector<os::FileOpen> opens = sim.file_opens();
  // The path keeps the letter case given on the command line, and other files may be opened
  // besides this one.
  EXPECT_TRUE(std::any_of(opens.begin(), opens.end(), [](const auto& open) {
    return open.path == u"C:\\Program Files\\Nevik Privileged\\NEVIK-TASKMGR-UI.EXE";
  }));
}

}  // namespace
}  // namespace nevik::taskmgr
