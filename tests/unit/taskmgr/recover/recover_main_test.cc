/*
 * Runs recover_main on simulated machines and checks its exit code, its alerts, the operation it
 * calls and whether it starts an elevated copy of itself. Command line, token and parent process
 * are set beforehand and decide the way: an operation in this process, a relaunch with --restore,
 * a refusal with exit code 1, or exit code 87 for arguments it does not know. Fake operations that
 * only record their names show the choice without doing the work; the tests that use
 * recover_operations() follow it through to the registry or to a second process.
 */
#include "taskmgr/entrypoints/recover/recover_main.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "helper_failures.h"
#include "installed_machine.h"
#include "sim_fixture.h"
#include "taskmgr/ifeo_sim.h"
#include "taskmgr/relaunch_chain.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using testing::alerts;

using testing::installed::recover;
// Quoted because the path contains a space; it is the program name both on the command line set
// here and on that of the relaunched copy.
const std::u16string program = u"\"" + recover + u"\"";
// A low surrogate without its high half is not valid UTF-16. Appended to --restore it has to make
// a different argument, not be dropped on the way.
const std::u16string unpaired{char16_t{0xDC00}};

// The installed recovery program, whose relaunched instance ends at once.
void install(sim::SimWindows& s) {
  // The own path and the registered program must be the same, since the relaunch starts whatever
  // lies at the own path.
  s.set_own_program_path(recover);
  s.add_program(recover, sim::scripts::exit_after(10, 0));
}

// Started with `arguments` after its quoted path, elevated or as a user.
void start_with(sim::SimWindows& s, const std::u16string& arguments, bool elevated) {
  s.set_token(elevated ? os::elevation_type::full : os::elevation_type::default_type, elevated);
  // The arguments are appended as they are, so they bring their own leading space.
  s.set_command_line(program + arguments);
}

// The folder, and the launch command in Task Manager's key.
void enabled(sim::SimWindows& s) {
  testing::installed::make_folder(s);
  testing::put_debugger(s, testing::launch_command());
}

class RecoverMainTest : public testing::SimTest {
 protected:
  void SetUp() override { install(sim); }

  // Calls within one test share the machine: token and command line are set anew each time, while
  // journal and alerts add up.
  int run(const std::u16string& arguments, bool elevated = false) {
    start_with(sim, arguments, elevated);
    return recover_main(system, operations);
  }

  // Filled by the fake operations through the captured fixture. A test that goes through several
  // cases has to clear it between them.
  std::vector<std::string> ran;
  RecoverOperations operations{
      [this](os::System&) -> std::expected<void, TaskmgrError> {
        ran.push_back("restore");
        return {};
      },
      [this](os::System&) -> std::expected<void, TaskmgrError> {
        ran.push_back("uninstall-check");
        return {};
      }};
};

struct CommandCase {
  std::u16string arguments;  // as they follow the program name on the command line
  bool elevated;
  int exit_code;
  const char* action;  // "relaunch", an operation, or "" for nothing at all
};

// Quotes around the whole argument make no difference, but a space inside them does: "--restore "
// is refused. Spaces alone are no argument and lead to the relaunch, while an empty pair of quotes
// is one and gives 87. Without arguments even an elevated process relaunches, and
// --uninstall-check runs without elevation.
TEST_F(RecoverMainTest, AcceptsExactlyTheListedCommandLines) {
  const CommandCase cases[] = {
      {u"", false, 0, "relaunch"},
      {u"", true, 0, "relaunch"},
      {u"   ", true, 0, "relaunch"},
      {u" --restore", true, 0, "restore"},
      {u" \"--restore\"", true, 0, "restore"},
      {u" --restore", false, 0, "relaunch"},
      {u" --uninstall-check", false, 0, "uninstall-check"},
      {u" --uninstall-check", true, 0, "uninstall-check"},
      {u" --Restore", true, 87, ""},
      {u" --RESTORE", false, 87, ""},
      {u" --restore x", true, 87, ""},
      {u" --restore x", false, 87, ""},
      {u" --restore --restore", true, 87, ""},
      {u" --uninstall-check --restore", false, 87, ""},
      {u" --uninstall-checK", false, 87, ""},
      {u" \"--restore \"", true, 87, ""},
      {u" \"\"", false, 87, ""},
      {u" /restore", true, 87, ""},
      {u" -restore", true, 87, ""},
      {u" --restore" + unpaired, true, 87, ""},
      {u" --native", false, 87, ""},
  };
  for (const CommandCase& c : cases) {
    const std::string label = text::to_utf8(c.arguments) + (c.elevated ? " elevated" : "");
    SCOPED_TRACE(label);  // for the open-object check as the machine goes
    // A machine for each row, so that the journal holds the calls of that row alone.
    testing::FreshSim fresh;
    install(fresh.sim);
    start_with(fresh.sim, c.arguments, c.elevated);
    ran.clear();

    EXPECT_EQ(recover_main(fresh.system, operations), c.exit_code) << label;
    const std::string action = c.action;
    const auto executions = fresh.sim.journal().of<os::ShellExecution>(sim::Call::shell_execute);
    if (action == "relaunch") {
      ASSERT_EQ(executions.size(), 1u) << label;
      // The copy always gets --restore, even when this process was started without arguments.
      EXPECT_EQ(executions[0].parameters, u"\"--restore\"") << label;
      EXPECT_TRUE(ran.empty()) << label;
    } else {
      EXPECT_TRUE(executions.empty()) << label;
      // An empty action stands for an empty list, not for a list with one empty name.
      EXPECT_EQ(ran, action.empty() ? std::vector<std::string>{} : std::vector{action}) << label;
    }
    if (action.empty()) {
      // Nothing done: not even the token is looked at.
      EXPECT_EQ(fresh.sim.journal().count(sim::Call::open_process_token), 0) << label;
      EXPECT_TRUE(fresh.sim.file_opens().empty()) << label;
    }
    // Refused arguments too are reported by the exit code alone, without a box.
    EXPECT_TRUE(fresh.sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box).empty())
        << label;
  }
}

// A copy that a relaunch started is told by its parent: a process of the
// same program file, no younger than the copy. Not elevated, it fails as a
// restore without administrator rights does, and starts nothing.
TEST_F(RecoverMainTest, ARelaunchsCopyThatIsNotElevatedNeverRelaunches) {
  constexpr std::uint32_t parent = 5000;
  const struct {
    const char* name;
    std::u16string image;           // of the parent, empty: no such process
    std::int64_t created_ms;        // of the parent, relative to this process
    bool elevated;
    const char* action;             // "refused", "relaunch" or "restore"
  } cases[] = {
      {"same program, older", recover, -1'000, false, "refused"},
      {"same program, created at the same moment", recover, 0, false, "refused"},
      {"same program in other letter case",
       u"C:\\PROGRAM FILES\\Nevik Privileged\\NEVIK-TASKMGR-RECOVER.EXE", -1'000, false, "refused"},
      {"same program, elevated", recover, -1'000, true, "restore"},
      {"another program", u"C:\\Windows\\System32\\cmd.exe", -1'000, false, "relaunch"},
      {"same program, younger: a reused id", recover, 1, false, "relaunch"},
      {"no such process", u"", -1'000, false, "relaunch"},
  };
  // The command line is the same in each row, so parent and token alone make the difference.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FreshSim fresh;
    install(fresh.sim);
    start_with(fresh.sim, u" --restore", c.elevated);
    // Without an image no process is added, yet the parent id is still set below, which gives an
    // id that belongs to nothing.
    if (!c.image.empty()) {
      sim::SimProcess process;
      process.process_id = parent;
      // Times are in units of 100 ns, 10'000 to the millisecond, so -1'000 means 10'000'000 units
      // or 1 s earlier. The sum is formed in signed numbers because the offset can be negative.
      process.creation_time = static_cast<std::uint64_t>(
          static_cast<std::int64_t>(fresh.sim.own_creation_time()) + c.created_ms * 10'000);
      process.image = c.image;
      fresh.sim.add_process(process);
    }
    fresh.sim.set_parent_process_id(parent);
    ran.clear();

    const std::string action = c.action;
    EXPECT_EQ(recover_main(fresh.system, operations), action == "refused" ? 1 : 0);
    EXPECT_EQ(fresh.sim.journal().of<os::ShellExecution>(sim::Call::shell_execute).size(),
              action == "relaunch" ? 1u : 0u);
    EXPECT_EQ(ran, action == "restore" ? std::vector<std::string>{"restore"}
                                       : std::vector<std::string>{});
    EXPECT_EQ(alerts(fresh.sim), action == "refused"
                                     ? std::vector<std::string>{"elevation required for restore"}
                                     : std::vector<std::string>{});
    if (action == "refused") {
      // The parent is opened for the limited query alone.
      const auto opens = fresh.sim.journal().of<sim::ProcessOpen>(sim::Call::open_process);
      ASSERT_EQ(opens.size(), 1u);
      EXPECT_EQ(opens[0].process_id, parent);
      EXPECT_EQ(opens[0].access, 0x1000u);  // PROCESS_QUERY_LIMITED_INFORMATION
      EXPECT_FALSE(opens[0].inherit);
    }
  }
}

// The whole chain where the prompt elevates nobody (UAC off, a token that
// cannot be read): each way into the relaunch ends with the first copy.
TEST_F(RecoverMainTest, ARelaunchThatDoesNotElevateStopsAtTheFirstCopy) {
  // The chain gets the program's path, the function that its processes run, here with the real
  // operations, and the preparation of the machine.
  testing::RelaunchChain chain(
      recover, [](os::System& s) { return recover_main(s, recover_operations()); }, enabled);
  // In the table of command lines the fake uninstall check starts nothing. Here the real one is
  // used with the launch command in place, and it leads to a copy as well.
  for (const std::u16string arguments : {u"", u" --restore", u" --uninstall-check"}) {
    SCOPED_TRACE(text::to_utf8(arguments));
    const auto& processes = chain.run(arguments);
    // The first process and its copy. A third would mean that the copy had relaunched in turn.
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[1].command_line, program + u" \"--restore\"");
    EXPECT_EQ(processes[1].exit_code, 1);
    EXPECT_EQ(processes[1].alerts, std::vector<std::string>{"elevation required for restore"});
    // The copy's exit code 1 comes back to the first process as a failure of its own, so each of
    // the two shows one alert. The first can name just the exit code, as it found no report to
    // use.
    EXPECT_EQ(processes[0].exit_code, 1);
    EXPECT_EQ(processes[0].alerts,
              std::vector<std::string>{"maintenance helper exited with code 0x00000001"});
  }
}

TEST_F(RecoverMainTest, ASuccessfulRelaunchIsSilent) {
  EXPECT_EQ(run(u""), 0);
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].command_line, program + u" \"--restore\"");
  EXPECT_TRUE(sim.processes_created()[0].elevated);
  EXPECT_TRUE(alerts(sim).empty());
}

using RelaunchFailure = testing::HelperFailure;

class RecoverRelaunchTest : public RecoverMainTest,
                            public ::testing::WithParamInterface<RelaunchFailure> {};

TEST_P(RecoverRelaunchTest, ShowsOneAlertAndEndsWith1) {
  // Runs after SetUp has installed the program, so a row that adds the program again replaces the
  // script that ends with 0.
  GetParam().arrange(sim);
  EXPECT_EQ(run(u""), 1);
  EXPECT_EQ(alerts(sim), std::vector<std::string>{GetParam().text});
  // A failed relaunch does not fall back to running the restore in this process.
  EXPECT_TRUE(ran.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RecoverRelaunchTest,
    ::testing::Values(
        RelaunchFailure{"own_path_unknown", [](auto& s) { s.fail(sim::Call::own_program_path, 2); },
                        "(not found; code=2 (0x00000002))"},
        RelaunchFailure{"no_system_directory",
                        [](auto& s) { s.fail(sim::Call::system_directory, 8); },
                        "system directory unavailable"},
        testing::consent_declined, testing::no_process_handle,
        RelaunchFailure{"still_running_after_120_s",
                        [](auto& s) { s.add_program(recover, sim::scripts::run_forever()); },
                        "maintenance helper timed out"},
        RelaunchFailure{"exit_code_unreadable", [](auto& s) { s.fail(sim::Call::exit_code, 6); },
                        "(native failure; code=6 (0x00000006))"},
        RelaunchFailure{"elevated_instance_failed",
                        [](auto& s) { s.add_program(recover, sim::scripts::exit_after(10, 1)); },
                        "maintenance helper exited with code 0x00000001"},
        RelaunchFailure{
            "elevated_instance_failed_with_fresh_report",
            [](auto& s) {
              // Put at the same virtual moment as the start, so it counts as fresh although the
              // copy's script writes nothing. The alert then shows the report's text instead of
              // the exit code that the row before gets.
              s.put_file(testing::installed::error_report,
                         std::string(testing::installed::verify_failed_report));
              s.add_program(recover, sim::scripts::exit_after(10, 1));
            },
            "post-restore verification failed"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RecoverMainTest, TheRelaunchWaitsTwoMinutesOfVirtualTime) {
  sim.add_program(recover, sim::scripts::run_forever());
  const std::uint64_t begin = sim.now_ms();
  EXPECT_EQ(run(u" --restore"), 1);
  // The start itself takes no virtual time, so the wait is the whole difference.
  EXPECT_EQ(sim.now_ms() - begin, 120'000u);
}

TEST_F(RecoverMainTest, AFailedOperationIsAlertedWithItsTechnicalText) {
  // The two errors show up in one text, the first followed by "; restore: " and the second.
  operations.restore = [](os::System&) -> std::expected<void, TaskmgrError> {
    return std::unexpected(TaskmgrError::restore_incomplete(
        TaskmgrError::of(TaskmgrError::Kind::verifyFailed),
        TaskmgrError::of(TaskmgrError::Kind::modified)));
  };
  operations.uninstall_check = [](os::System&) -> std::expected<void, TaskmgrError> {
    return std::unexpected(TaskmgrError::of(TaskmgrError::Kind::valueTooLong));
  };
  // Elevated, because otherwise --restore would relaunch and the failing operation would never be
  // called.
  EXPECT_EQ(run(u" --restore", true), 1);
  EXPECT_EQ(run(u" --uninstall-check"), 1);
  EXPECT_EQ(alerts(sim), (std::vector<std::string>{
                          "post-restore verification failed; restore: IFEO configuration "
                          "modified externally",
                          "registry value too long"}));
}

// The program's own operations: the restore, silent when it succeeds, and
// its failure in one alert.
TEST_F(RecoverMainTest, ElevatedRestoreRunsTheRestoreInThisProcess) {
  operations = recover_operations();
  // The launch command has to be there first; without it the check for no stored value would hold
  // even if the restore did nothing.
  enabled(sim);
  EXPECT_EQ(run(u" --restore", true), 0);
  EXPECT_EQ(testing::stored_debugger(sim), std::nullopt);
  EXPECT_TRUE(alerts(sim).empty());

  // 16385 bytes are more than the restore accepts, which makes the real operation fail and so
  // shows its error on the way to the alert.
  testing::put_debugger(sim, Value{1, std::vector<std::uint8_t>(16385, 0x41)});
  EXPECT_EQ(run(u" --restore", true), 1);
  EXPECT_EQ(alerts(sim), std::vector<std::string>{"registry value too long"});
  // Covers both runs: a process that is already elevated does the restore itself, whether it
  // succeeds or fails.
  EXPECT_TRUE(sim.journal().of<os::ShellExecution>(sim::Call::shell_execute).empty());
}

}  // namespace
}  // namespace nevik::taskmgr
