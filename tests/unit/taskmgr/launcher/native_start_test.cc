/*
 * Calls start_windows_task_manager on a simulated Windows and reads back what it did: the process
 * it created, the calls that detach the debugger, the wait for an elevated restart, the elevated
 * copy of the launcher, and the failures it logs and alerts. A test first arranges programs,
 * token, held files or injected faults, then makes the call, then compares the simulator's
 * records. Time is virtual, so durations are compared exactly. The fixtures build on one another:
 * the base has no Task Manager until a test adds one, and a derived one presets a Task Manager
 * that demands elevation. Tests that need an untouched machine in mid-test create a FreshSim, and
 * the sweep at the end repeats the start with one fault per run.
 */
#include "taskmgr/entrypoints/launcher/native_start.h"

#include <gtest/gtest.h>

#include "installed_machine.h"
#include "sim_fixture.h"
#include "taskmgr/entrypoints/launcher/launcher_main.h"
#include "taskmgr/relaunch_chain.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using testing::alerts;
using testing::log_lines;

using testing::installed::launcher;
using testing::installed::taskmgr;
// The simulator gives this id to the first process it creates and 4 more to the next, so a second
// start in the same test gets 1004.
constexpr std::uint32_t first_pid = 1000;
// TOKEN_QUERY, the only access right the start is expected to ask for on its own token.
constexpr std::uint32_t token_query = 0x0008;

// The name the launcher of an elevated restart looks for.
std::u16string event_for(std::uint32_t process_id) {
  // The id is written in decimal: 1000 gives Local\Nevik.Taskmgr.Native.1000. The Local prefix
  // keeps the name within the session.
  return u"Local\\Nevik.Taskmgr.Native." + text::to_utf16(std::to_string(process_id));
}

// No taskmgr.exe exists until a test calls add_task_manager; a test that leaves the call out
// exercises the "not found" failure.
class NativeStartTest : public testing::SimTest {
 protected:
  // With requires_elevation set, creating the program from a token that is not elevated fails with
  // code 740, which leads the start to its elevation path.
  void add_task_manager(sim::ProgramScript script = sim::scripts::run_forever(),
                        bool requires_elevation = false) {
    sim.add_program(taskmgr, std::move(script), requires_elevation);
  }
  // The unelevated half of an administrator's split token. With it the start creates an event and
  // waits for an elevated restart; with the default token it does neither.
  void as_limited_administrator() { sim.set_token(os::elevation_type::limited, false); }

  // Runs the start and returns how long it took in virtual time.
  std::uint64_t timed_start(int expected_exit_code) {
    // Taken from the virtual clock, so 0 means that the start did not wait at all. A wrong exit
    // code is reported but does not stop the test, and the duration is still returned.
    const std::uint64_t begin = sim.now_ms();
    EXPECT_EQ(start_windows_task_manager(system), expected_exit_code);
    return sim.now_ms() - begin;
  }
};

TEST_F(NativeStartTest, CreatesTaskManagerUnderDebuggingAndDetachesAtOnce) {
  add_task_manager();
  EXPECT_EQ(timed_start(0), 0u);

  ASSERT_EQ(sim.processes_created().size(), 1u);
  const sim::ProcessRecord& started = sim.processes_created()[0];
  EXPECT_EQ(started.application_name, taskmgr);
  EXPECT_EQ(started.command_line, u"\"C:\\Windows\\system32\\taskmgr.exe\"");
  EXPECT_EQ(started.current_directory, u"C:\\Windows\\system32");
  // CREATE_NO_WINDOW (0x08000000), CREATE_SUSPENDED (0x4) and DEBUG_ONLY_THIS_PROCESS (0x2).
  // Windows skips an Image File Execution Options debugger for a process that is created for
  // debugging, so this start reaches taskmgr.exe itself and not a program registered in its place.
  EXPECT_EQ(started.creation_flags, 0x8000006u);
  EXPECT_FALSE(started.inherit_handles);
  EXPECT_TRUE(started.started);
  // Task Manager's first instruction must run after the debugger has let go, so it never runs as a
  // debuggee.
  EXPECT_FALSE(started.debugger_at_start);
  EXPECT_FALSE(started.exit_code.has_value());
  // By default Windows ends a debuggee together with its debugger; left on, the setting would tie
  // Task Manager's life to the launcher's.
  EXPECT_FALSE(sim.kill_on_exit());
  // A standard user's Task Manager never restarts elevated: no event.
  EXPECT_EQ(sim.journal().count(sim::Call::create_event), 0);
  EXPECT_TRUE(log_lines(sim).empty());
  EXPECT_TRUE(alerts(sim).empty());

  // The detach, in its order and with its arguments.
  std::vector<sim::Call> detach;
  // Keeps only the three detach calls, in the order they were made, so other calls between them do
  // not matter.
  for (const sim::Call call : sim.journal().calls()) {
    if (call == sim::Call::debug_set_process_kill_on_exit ||
        call == sim::Call::debug_active_process_stop || call == sim::Call::resume_thread) {
      detach.push_back(call);
    }
  }
  // Kill-on-exit is cleared while the launcher is still the debugger, and the thread is resumed
  // last. A failure at any of the three steps therefore meets a Task Manager that has not run yet
  // and can still be ended.
  EXPECT_EQ(detach, (std::vector<sim::Call>{sim::Call::debug_set_process_kill_on_exit,
                                            sim::Call::debug_active_process_stop,
                                            sim::Call::resume_thread}));
  EXPECT_EQ(sim.journal().of<bool>(sim::Call::debug_set_process_kill_on_exit),
            std::vector<bool>{false});
  EXPECT_EQ(sim.journal().of<std::uint32_t>(sim::Call::debug_active_process_stop),
            std::vector<std::uint32_t>{first_pid});
  // One read of the token is enough here, for its elevation type; the path through an elevated
  // copy opens it three times.
  EXPECT_EQ(sim.token_accesses(), std::vector<std::uint32_t>{token_query});
  // The buffer size in UTF-16 units. A directory that needs all 1024 is refused, as
  // StartFailuresAreLoggedAndAlerted shows.
  EXPECT_EQ(sim.journal().of<std::uint32_t>(sim::Call::system_directory),
            std::vector<std::uint32_t>{1024});
}

TEST_F(NativeStartTest, RetriesASharingViolationForTenSeconds) {
  add_task_manager();
  // Creating the process meets a sharing violation from 0 to 3'000 ms. The expected 3'000 says
  // that an attempt falls on the very moment the file becomes free.
  sim.hold_file(taskmgr, 0, 3'000);
  EXPECT_EQ(timed_start(0), 3'000u);
  // Started once the file is free; how often it was tried is the retry's
  // own (process_start_test.cc).
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].application_name, taskmgr);
  EXPECT_FALSE(sim.processes_created()[0].exit_code.has_value());
  EXPECT_TRUE(log_lines(sim).empty());
}

TEST_F(NativeStartTest, ASharingViolationPastTenSecondsIsProgramBusy) {
  add_task_manager();
  // The hold outlasts the retries: the start gives up at 10'000 ms, with 2'000 ms of the hold
  // still to run, and no process is ever created.
  sim.hold_file(taskmgr, 0, 12'000);
  EXPECT_EQ(timed_start(1), 10'000u);
  EXPECT_TRUE(sim.processes_created().empty());
  const std::string text = "program busy: (in use; code=32 (0x00000020))";
  EXPECT_EQ(log_lines(sim), std::vector<std::string>{"Windows Task Manager launch failed: " + text});
  // The alert shows the bare error text, while the log line puts the failed operation in front of
  // it.
  EXPECT_EQ(alerts(sim), std::vector<std::string>{text});
}

// Times are virtual milliseconds counted from the launch. An empty optional means that the signal
// never comes or that Task Manager never exits; launcher_ends_at is how long the start takes.
struct EventCase {
  const char* name;
  std::optional<std::uint64_t> signal_at;
  std::optional<std::uint64_t> task_manager_exits_at;
  std::uint64_t launcher_ends_at;
};

class NativeStartEventTest : public NativeStartTest,
                             public ::testing::WithParamInterface<EventCase> {};

TEST_P(NativeStartEventTest, LimitedAdministratorWaitsForTheElevatedRestart) {
  const EventCase c = GetParam();
  as_limited_administrator();
  // The script runs once the process starts, the first moment at which its id, and with it the
  // event's name, is known. The scheduled callback runs after the script has returned, so it keeps
  // its own copy of the name.
  add_task_manager([&, c](sim::ProgramContext& context) {
    const std::u16string event = event_for(context.process_id());
    if (c.signal_at) sim.at(*c.signal_at, [&, event] { sim.signal_named_event(event); });
    if (c.task_manager_exits_at) context.after(*c.task_manager_exits_at, [&context] { context.exit(0); });
  });
  EXPECT_EQ(timed_start(0), c.launcher_ends_at);
  // Manual reset, so the signal waits for this launcher however late it looks.
  const auto events = sim.journal().of<sim::EventCreation>(sim::Call::create_event);
  ASSERT_EQ(events.size(), 1u);
  // The literal pins the name itself; a comparison with event_for would follow a change made to
  // that helper.
  EXPECT_EQ(events[0].name, u"Local\\Nevik.Taskmgr.Native.1000");
  EXPECT_TRUE(events[0].manual_reset);
  EXPECT_FALSE(events[0].initially_signalled);
  EXPECT_TRUE(log_lines(sim).empty());
}

// While Task Manager lives, the wait ends at the signal or after 60'000 ms. Once it has exited,
// the signal has 15'000 ms left: an exit at 2'000 sets the end at 17'000, so a signal at 10'000
// still ends the wait there and one at 20'000 comes too late. The exit code is 0 in each row,
// because Task Manager did start.
INSTANTIATE_TEST_SUITE_P(
    Waits, NativeStartEventTest,
    ::testing::Values(EventCase{"signalled", 5'000, std::nullopt, 5'000},
                      EventCase{"exited_then_signalled", 10'000, 2'000, 10'000},
                      EventCase{"exited_never_signalled", std::nullopt, 2'000, 17'000},
                      EventCase{"exited_signalled_too_late", 20'000, 2'000, 17'000},
                      EventCase{"neither", std::nullopt, std::nullopt, 60'000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(NativeStartTest, EventNameInUseOrUncreatableIsNotWaitedFor) {
  as_limited_administrator();
  add_task_manager();
  // The name is taken before the start needs it. A signal on an event that belongs to something
  // else would say nothing about this Task Manager, so the start succeeds without waiting.
  sim.add_foreign_event(event_for(first_pid));
  EXPECT_EQ(timed_start(0), 0u);
  // Giving up the wait must not remove the event, which its other holder still uses.
  EXPECT_TRUE(sim.event_exists(event_for(first_pid)));

  sim.fail(sim::Call::create_event, os::error::access_denied);
  EXPECT_EQ(timed_start(0), 0u);
  const auto events = sim.journal().of<sim::EventCreation>(sim::Call::create_event);
  ASSERT_EQ(events.size(), 2u);
  // The second start tried to create its event too, under the name of the second process:
  // Local\Nevik.Taskmgr.Native.1004.
  EXPECT_EQ(events[1].name, event_for(first_pid + 4));
}

// A token that cannot be read counts as not limited: no event, no wait.
TEST_F(NativeStartTest, UnreadableTokenCountsAsNotLimited) {
  for (const sim::Call call : {sim::Call::open_process_token, sim::Call::token_elevation_type}) {
    testing::FreshSim fresh;
    // The token really is limited, so only the failed read explains why no event is created.
    fresh.sim.set_token(os::elevation_type::limited, false);
    fresh.sim.add_program(taskmgr, [&fresh](sim::ProgramContext& context) {
      // If the start did wait, this signal would end the wait after 5'000 ms and the clock would
      // read 105'000 instead of 100'000.
      fresh.sim.at(5'000, [&fresh, pid = context.process_id()] {
        fresh.sim.signal_named_event(event_for(pid));
      });
    });
    fresh.sim.fail(call, os::error::access_denied);
    EXPECT_EQ(start_windows_task_manager(fresh.system), 0);
    EXPECT_TRUE(fresh.sim.journal().of<sim::EventCreation>(sim::Call::create_event).empty())
        << static_cast<int>(call);
    // The simulator's clock begins at 100'000 ms, so an unchanged reading means that no time has
    // passed.
    EXPECT_EQ(fresh.sim.now_ms(), 100'000u);  // ended at once
    // Moves past the signal due at 5'000 ms while `fresh`, which the callback holds by reference,
    // still exists.
    fresh.sim.run_for(10'000);
  }
}

// The log line is written before the alert; a log that cannot be written
// (here a file where its folder belongs) changes nothing else.
TEST_F(NativeStartTest, AnUnwritableLogLeavesTheAlertAndTheExitCode) {
  sim.put_file(u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs", "");
  EXPECT_EQ(timed_start(1), 0u);  // no taskmgr.exe
  EXPECT_EQ(alerts(sim), std::vector<std::string>{"(not found; code=2 (0x00000002))"});
  // The file in the way is neither replaced nor written to.
  EXPECT_EQ(sim.file_content(u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs"), "");
}

// Presets the situation in which the start has to hand over to an elevated copy: the user is an
// administrator running unelevated and Task Manager demands elevation. The launcher program is not
// registered here, so a test chooses how the copy behaves.
class NativeStartElevationTest : public NativeStartTest {
 protected:
  void SetUp() override {
    as_limited_administrator();
    add_task_manager(sim::scripts::run_forever(), /*requires_elevation=*/true);
  }
};

TEST_F(NativeStartElevationTest, ElevatedCopyStartsTaskManager) {
  sim.add_program(launcher, [&](sim::ProgramContext& context) {
    // The copy runs this same operation, now elevated.
    context.after(2'000, [&context] { context.exit(0); });
  });
  // The first launcher waits for the copy and takes its exit code 0 as success, so the start lasts
  // exactly the copy's 2'000 ms.
  EXPECT_EQ(timed_start(0), 2'000u);
  EXPECT_EQ(log_lines(sim),
            std::vector<std::string>{"Windows Task Manager requires elevation: elevating native launcher"});
  EXPECT_TRUE(alerts(sim).empty());

  const auto executions = sim.journal().of<os::ShellExecution>(sim::Call::shell_execute);
  ASSERT_EQ(executions.size(), 1u);
  const os::ShellExecution execution = executions[0];
  // SEE_MASK_NOCLOSEPROCESS (0x40) hands back the process handle that the launcher waits on, and
  // SEE_MASK_NOASYNC (0x100) completes the launch before the call returns.
  EXPECT_EQ(execution.mask, 0x140u);
  // The runas verb is what asks Windows for the consent prompt; without it the copy would start
  // with the same limited token.
  EXPECT_EQ(execution.verb, u"runas");
  EXPECT_EQ(execution.file, launcher);
  EXPECT_EQ(execution.parameters, u"--native");
  EXPECT_EQ(execution.directory, u"C:\\Windows\\system32");
  // SW_HIDE.
  EXPECT_EQ(execution.show, 0);
  // The elevation test, the token kind and the log's owner rule each opened
  // the token for query.
  EXPECT_EQ(sim.token_accesses(), (std::vector<std::uint32_t>{token_query, token_query, token_query}));
  // Read for the start and again for the copy, each time into 1024 units.
  EXPECT_EQ(sim.journal().of<std::uint32_t>(sim::Call::system_directory),
            (std::vector<std::uint32_t>{1024, 1024}));
}

TEST_F(NativeStartElevationTest, DeclinedPromptOrFailingCopyIsNotAlerted) {
  // Both outcomes are already known to the user, who declined the prompt or has seen the copy's
  // own alert. They share the exit code 1 and these two lines, and a second alert would only
  // repeat the news.
  const std::vector<std::string> did_not_complete{
      "Windows Task Manager requires elevation: elevating native launcher",
      "Windows Task Manager launch did not complete: cancelled or reported by elevated launcher"};

  sim.set_consent(sim::Consent::decline);
  EXPECT_EQ(timed_start(1), 0u);
  EXPECT_EQ(log_lines(sim), did_not_complete);

  // Empties the log, so that the second run is compared on its own lines.
  sim.put_file(testing::log_path, "");
  sim.set_consent(sim::Consent::accept);
  sim.add_program(launcher, sim::scripts::exit_after(500, 1));
  EXPECT_EQ(timed_start(1), 500u);
  EXPECT_EQ(log_lines(sim), did_not_complete);
  EXPECT_TRUE(alerts(sim).empty());
}

// `text` is the alert and also the tail of the second log line. `duration` includes the copy's
// running time, if it ran before the failure.
struct CopyFailureCase {
  const char* name;
  std::function<void(sim::SimWindows&)> arrange;
  std::string text;
  std::uint64_t duration;
};

class NativeStartCopyFailureTest : public NativeStartElevationTest,
                                   public ::testing::WithParamInterface<CopyFailureCase> {};

TEST_P(NativeStartCopyFailureTest, IsLoggedAndAlerted) {
  // Registered before arrange runs, so a row that injects a fault would otherwise succeed.
  // never_ends registers the launcher again, and its script takes the place of this one.
  sim.add_program(launcher, sim::scripts::exit_after(100, 0));
  GetParam().arrange(sim);
  EXPECT_EQ(timed_start(1), GetParam().duration);
  EXPECT_EQ(log_lines(sim),
            (std::vector<std::string>{"Windows Task Manager requires elevation: elevating native launcher",
                                      "Windows Task Manager launch failed: " + GetParam().text}));
  EXPECT_EQ(alerts(sim), std::vector<std::string>{GetParam().text});
}

// A copy that never ends is given up after 30'000 ms. exit_code_unreadable takes 100 ms because
// the code is read only after the copy has ended; the rows with 0 fail before there is a copy to
// wait for. The system directory is read once for the start and once for the copy, hence the fault
// on its second use.
INSTANTIATE_TEST_SUITE_P(
    Failures, NativeStartCopyFailureTest,
    ::testing::Values(
        CopyFailureCase{"never_ends",
                        [](sim::SimWindows& s) { s.add_program(launcher, sim::scripts::run_forever()); },
                        "maintenance helper timed out", 30'000},
        CopyFailureCase{"no_process_handle",
                        [](sim::SimWindows& s) { s.set_shell_execute_without_process(true); },
                        "maintenance helper failed to start", 0},
        CopyFailureCase{"shell_execute_fails",
                        [](sim::SimWindows& s) { s.fail(sim::Call::shell_execute, 2); },
                        "(not found; code=2 (0x00000002))", 0},
        CopyFailureCase{"own_path_unreadable",
                        [](sim::SimWindows& s) { s.fail_always(sim::Call::own_program_path, 5); },
                        "(access denied; code=5 (0x00000005))", 0},
        CopyFailureCase{"system_directory_unreadable",
                        [](sim::SimWindows& s) { s.fail(sim::Call::system_directory, 5, 2); },
                        "system directory unavailable", 0},
        CopyFailureCase{"exit_code_unreadable",
                        [](sim::SimWindows& s) { s.fail(sim::Call::exit_code, 6); },
                        "(native failure; code=6 (0x00000006))", 100}),
    [](const auto& p) { return std::string(p.param.name); });

// A copy is the relaunch's only when its parent runs the same program and
// is no younger than it; any other parent leaves the elevation to it.
TEST_F(NativeStartElevationTest, OnlyAnOlderParentOfTheSameProgramMakesACopy) {
  sim.add_program(launcher, sim::scripts::exit_after(100, 0));
  sim::SimProcess parent;
  parent.process_id = 5000;
  parent.image = launcher;
  parent.creation_time = sim.own_creation_time() + 1;  // younger: a reused id
  sim.add_process(parent);
  sim.set_parent_process_id(5000);
  // A parent created after its supposed child cannot have started it, so this launcher is not
  // taken for a copy: it elevates one itself and waits its 100 ms.
  EXPECT_EQ(timed_start(0), 100u);
  EXPECT_EQ(sim.journal().of<os::ShellExecution>(sim::Call::shell_execute).size(), 1u);

  testing::FreshSim fresh;
  fresh.sim.set_token(os::elevation_type::limited, false);
  fresh.sim.add_program(taskmgr, sim::scripts::run_forever(), /*requires_elevation=*/true);
  // Equal times are accepted. The launcher now takes itself for the copy, starts no further one
  // and reports code 740 itself, with exit code 1.
  parent.creation_time = fresh.sim.own_creation_time();
  fresh.sim.add_process(parent);
  fresh.sim.set_parent_process_id(5000);
  EXPECT_EQ(start_windows_task_manager(fresh.system), 1);
  EXPECT_TRUE(fresh.sim.journal().of<os::ShellExecution>(sim::Call::shell_execute).empty());
  EXPECT_EQ(alerts(fresh.sim), std::vector<std::string>{"(native failure; code=740 (0x000002e4))"});
}

// Where the prompt elevates nobody (UAC off, a token that cannot be read),
// the copy meets 740 again: it fails as an elevated launcher does, and the
// first launcher sees a copy that failed.
TEST_F(NativeStartTest, ACopyThatIsStillNotElevatedDoesNotElevateAgain) {
  // Runs launcher_main for the first launcher and again for the copy it requests, instead of
  // scripting the copy's exit code. Each process has its own log, alerts and exit code; the lambda
  // sets up the Task Manager that demands elevation.
  testing::RelaunchChain chain(launcher, launcher_main, [](sim::SimWindows& s) {
    s.add_program(taskmgr, sim::scripts::run_forever(), /*requires_elevation=*/true);
  });
  const auto& processes = chain.run(u" --native");
  // The chain ends at two because the copy recognises its parent as the same program; without that
  // check each copy would ask for another.
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[1].command_line, u"\"" + launcher + u"\" --native");
  const std::string text = "(native failure; code=740 (0x000002e4))";
  EXPECT_EQ(processes[1].exit_code, 1);
  EXPECT_EQ(processes[1].log, std::vector<std::string>{"Windows Task Manager launch failed: " + text});
  EXPECT_EQ(processes[1].alerts, std::vector<std::string>{text});
  // Only the copy raised an alert, so the user sees one message for the whole chain while both
  // processes return 1.
  EXPECT_EQ(processes[0].exit_code, 1);
  EXPECT_EQ(processes[0].log,
            (std::vector<std::string>{
                "Windows Task Manager requires elevation: elevating native launcher",
                "Windows Task Manager launch did not complete: cancelled or reported by elevated "
                "launcher"}));
  EXPECT_TRUE(processes[0].alerts.empty());
}

TEST_F(NativeStartTest, ElevationRequiredWhileElevatedIsNotElevatedAgain) {
  sim.set_token(os::elevation_type::full, true);
  add_task_manager();
  // The program itself asks for no elevation; code 740 is injected. The launcher is elevated
  // already, so another prompt could not change the answer, and the error is reported like any
  // other.
  sim.fail(sim::Call::create_process, os::error::elevation_required);
  EXPECT_EQ(timed_start(1), 0u);
  const std::string text = "(native failure; code=740 (0x000002e4))";
  EXPECT_EQ(log_lines(sim), std::vector<std::string>{"Windows Task Manager launch failed: " + text});
  EXPECT_EQ(alerts(sim), std::vector<std::string>{text});
  EXPECT_TRUE(sim.journal().of<os::ShellExecution>(sim::Call::shell_execute).empty());
}

TEST_F(NativeStartTest, FailedDetachTerminatesTaskManager) {
  // Whichever detach step fails, Task Manager is ended with exit code 1 before its first
  // instruction. Otherwise a suspended process would be left that nothing resumes.
  for (const sim::Call step : {sim::Call::debug_set_process_kill_on_exit,
                               sim::Call::debug_active_process_stop, sim::Call::resume_thread}) {
    testing::FreshSim fresh;
    fresh.sim.set_token(os::elevation_type::limited, false);
    fresh.sim.add_program(taskmgr, sim::scripts::run_forever());
    fresh.sim.fail(step, os::error::access_denied);
    EXPECT_EQ(start_windows_task_manager(fresh.system), 1);
    ASSERT_EQ(fresh.sim.processes_created().size(), 1u);
    EXPECT_EQ(fresh.sim.processes_created()[0].exit_code, 1u);
    EXPECT_FALSE(fresh.sim.processes_created()[0].started);
    const auto boxes = fresh.sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(text::to_utf8(boxes[0].text),
              "debug detach failed: (access denied; code=5 (0x00000005))");
  }
}

TEST_F(NativeStartTest, TerminatedTaskManagerIsAwaitedForOneSecondAtMost) {
  add_task_manager();
  sim.fail(sim::Call::resume_thread, os::error::access_denied);
  // The Task Manager outlives the attempt to end it.
  sim.fail(sim::Call::terminate_process, os::error::access_denied);
  // Ending the process fails and its script runs forever, so the wait for its end uses up its
  // limit of 1'000 ms. The alert still names the detach failure, not the failed termination.
  EXPECT_EQ(timed_start(1), 1'000u);
  EXPECT_EQ(alerts(sim), std::vector<std::string>{
                          "debug detach failed: (access denied; code=5 (0x00000005))"});
}

TEST_F(NativeStartTest, StartFailuresAreLoggedAndAlerted) {
  struct Case {
    std::function<void()> arrange;
    std::string text;
  };
  // The cases share one simulator and run in this order. The last one changes the system directory
  // for good, so a case that needs a usable directory has to stand before it. Its path is 3 units
  // for the drive and root plus 1021, which makes 1024.
  const Case cases[] = {
      {[] {}, "(not found; code=2 (0x00000002))"},  // no taskmgr.exe at all
      {[&] { sim.fail(sim::Call::system_directory, os::error::access_denied); },
       "system directory unavailable"},
      // 1024 units leave no room in the buffer for the terminating NUL.
      {[&] { sim.set_system_directory(u"C:\\" + std::u16string(1021, u'w')); },
       "system directory unavailable"},
  };
  const auto boxes = [&] { return sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box); };
  for (const Case& c : cases) {
    sim.put_file(testing::log_path, "");
    // The log is emptied for each case but the journal keeps growing, so the alert is recognised
    // by one more box than before.
    const std::size_t shown = boxes().size();
    c.arrange();
    EXPECT_EQ(timed_start(1), 0u);
    EXPECT_EQ(log_lines(sim), std::vector<std::string>{"Windows Task Manager launch failed: " + c.text});
    ASSERT_EQ(boxes().size(), shown + 1);
    EXPECT_EQ(text::to_utf8(boxes().back().text), c.text);
  }
  EXPECT_TRUE(sim.processes_created().empty());
}

}  // namespace
}  // namespace nevik::taskmgr

namespace nevik::taskmgr {
namespace {

// Every call that can fail, failing at each of its first uses, in the
// scenarios that reach the most calls: nothing may stay open, the exit code
// is 0 or 1, and a failure shows exactly one alert.
TEST(NativeStartFaultSweep, ReleasesEverythingOnEveryPath) {
  // 21 calls, 3 positions and 2 scenarios make 126 runs. A fault set for a use that a run does not
  // reach leaves that run undisturbed.
  const sim::Call calls[] = {
      sim::Call::open_process_token, sim::Call::token_elevation_type, sim::Call::token_elevation,
      sim::Call::system_directory, sim::Call::create_process, sim::Call::create_event,
      sim::Call::debug_set_process_kill_on_exit, sim::Call::debug_active_process_stop,
      sim::Call::resume_thread, sim::Call::terminate_process, sim::Call::wait,
      sim::Call::own_program_path, sim::Call::shell_execute, sim::Call::exit_code,
      sim::Call::known_folder_path, sim::Call::create_file, sim::Call::write_file,
      sim::Call::parent_process_id, sim::Call::open_process, sim::Call::process_times,
      sim::Call::process_image_path};
  for (const bool needs_elevation : {false, true}) {
    for (const sim::Call call : calls) {
      for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(call) << " #" << nth
                                          << (needs_elevation ? " elevated copy" : ""));
        // A new machine for each combination, so that an unused fault or an earlier process cannot
        // affect the next run.
        testing::FreshSim machine;
        sim::SimWindows& sim = machine.sim;
        sim.set_token(os::elevation_type::limited, false);
        sim.add_program(taskmgr,
                        [&sim](sim::ProgramContext& context) {
                          // Ends the wait for the elevated restart after 1'000 ms; without the
                          // signal an undisturbed run would wait out the full 60'000.
                          sim.at(1'000, [&sim, pid = context.process_id()] {
                            sim.signal_named_event(event_for(pid));
                          });
                        },
                        needs_elevation);
        sim.add_program(launcher, sim::scripts::exit_after(100, 0));
        // The folder lookup reports an HRESULT, so it gets E_FAIL; the other calls fail with a
        // Win32 code.
        sim.fail(call, call == sim::Call::known_folder_path ? 0x80004005u : os::error::access_denied,
                 nth);
        const int result = start_windows_task_manager(machine.system);
        EXPECT_TRUE(result == 0 || result == 1);
        // The copy always succeeds here, so every failure is this launcher's to alert.
        EXPECT_EQ(sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box).size(),
                  result == 1 ? 1u : 0u);
        for (const auto& process : sim.processes_created()) {
          // A Task Manager is either running detached or was terminated.
          if (process.application_name == taskmgr) {
            // Works as an exclusive or: started without an exit code, or ended without having
            // started. A process left suspended has neither and fails the check.
            EXPECT_TRUE(process.started != process.exit_code.has_value());
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace nevik::taskmgr
