#include "taskmgr/entrypoints/launcher/dispatch.h"

#include <gtest/gtest.h>

#include "log/launcher_log.h"
#include "sim_fixture.h"
#include "taskmgr/entrypoints/launcher/launcher_main.h"

namespace nevik::taskmgr {
namespace {

struct DispatchCase {
  std::vector<std::u16string> arguments;
  LauncherMode mode;
};

const std::u16string unpaired{char16_t{0xDC00}};

TEST(LauncherDispatch, AcceptsExactlyTheListedForms) {
  using M = LauncherMode;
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
    EXPECT_EQ(choose_launcher_mode(c.arguments), c.mode)
        << ::testing::PrintToString(c.arguments.size()) << " arguments, first of length "
        << (c.arguments.empty() ? 0 : c.arguments[0].size());
  }
}

class LauncherMainTest : public testing::SimTest {
 protected:
  std::optional<std::string> log() {
    return sim.file_content(log::log_file(u"C:\\Users\\nevik\\AppData\\Local"));
  }
  int run(std::u16string command_line) {
    sim.set_command_line(std::move(command_line));
    return launcher_main(system);
  }
};

TEST_F(LauncherMainTest, RejectedCommandLinesEndWith87AndNothingElse) {
  const std::u16string program = u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\"";
  for (const std::u16string& tail :
       {std::u16string(), std::u16string(u" --native x"), std::u16string(u" --Task-Manager"),
        std::u16string(u" \"--probe-child\" \"\""), u" --probe-ui a b c" + std::u16string(),
        u" " + unpaired, std::u16string(u" --probe-ui a ") + char16_t{0xD800}}) {
    EXPECT_EQ(run(program + tail), 87);
  }
  EXPECT_EQ(log(), std::nullopt);
  EXPECT_TRUE(sim.processes_created().empty());
  EXPECT_TRUE(sim.message_boxes().empty());
}

TEST_F(LauncherMainTest, ProbeChildDoesNothing) {
  EXPECT_EQ(run(u"launcher.exe --probe-child"), 0);
  EXPECT_EQ(log(), std::nullopt);
  EXPECT_TRUE(sim.processes_created().empty());
  EXPECT_EQ(sim.call_count(sim::Call::known_folder_path), 0);
}

TEST_F(LauncherMainTest, NativeStartsWindowsTaskManagerWithoutItsSwitches) {
  sim.add_program(u"C:\\Windows\\system32\\taskmgr.exe", sim::scripts::run_forever());
  EXPECT_EQ(run(u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\" --native"), 0);
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].command_line, u"\"C:\\Windows\\system32\\taskmgr.exe\"");
}

TEST_F(LauncherMainTest, ModesOfLaterBuildsFailWithOneLogLine) {
  struct Case {
    std::u16string arguments;
    std::string line;
  };
  for (const Case& c :
       {Case{u"--task-manager C:\\Windows\\system32\\Taskmgr.exe /7", "--task-manager"},
        Case{u"--probe-ui nevik-taskmgr-ui.exe S-1-5-21-1-2-3-1001", "--probe-ui"},
        Case{u"--nevik-launch --task-manager", "--nevik-launch"}}) {
    sim.put_file(log::log_file(u"C:\\Users\\nevik\\AppData\\Local"), "");
    EXPECT_EQ(run(u"launcher.exe " + c.arguments), 1);
    EXPECT_EQ(log(), "2025-03-07 09:04:31 launcher mode unavailable: " + c.line + " is not in this build\n");
  }
  EXPECT_TRUE(sim.processes_created().empty());
}

}  // namespace
}  // namespace nevik::taskmgr
