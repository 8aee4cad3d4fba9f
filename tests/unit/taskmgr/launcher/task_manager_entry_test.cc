/*
 * Calls task_manager_entry on a simulated machine that has the product's folder and checks which
 * end it reaches: the product's window, Windows Task Manager for an elevated restart, or Windows
 * Task Manager as the fallback. The entry first tries to recognise a restart from its parent
 * process and that parent's named event. Otherwise the route inspects the folder, the record and
 * the window program in that order and starts the window, and a failure on the way leads to the
 * fallback. Tests put the record, programs and parent in place before the call, then compare the
 * started programs, the log and the journal. The parameterised suites vary what is put in place
 * and share their checks.
 */
#include "taskmgr/entrypoints/launcher/task_manager_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "installed_machine.h"
#include "sim_fixture.h"
#include "taskmgr/journal_samples.h"
#include "taskmgr/entrypoints/launcher/window_route.h"
#include "taskmgr/journal.h"
#include "taskmgr/observation.h"
#include "text/command_line.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using testing::log_lines;
using testing::log_text;

using diagnostics::ServiceIssue;
using diagnostics::UnsafeReason;

using testing::installed::folder;
using testing::installed::record;
using testing::installed::taskmgr;
using testing::installed::user_owned;
using testing::installed::window;
constexpr std::uint32_t parent_pid = 812;
// Ends in the decimal parent_pid, because the entry derives the event's name from its parent's id
// and not from its own.
const std::u16string parent_event = u"Local\\Nevik.Taskmgr.Native.812";
// The launcher's creation time, hours before os-sim's clock reads at the
// start, so that the clock taken for it would show.
constexpr std::uint64_t launcher_created = 133'801'500'000'000'000ULL;

// The defaults describe a record with which the window opens: active and owned by the current
// user. A different phase or owner makes the route fail.
Journal journal(Phase phase = Phase::active, std::string owner = sim::sids::user) {
  return testing::sample_journal(phase, std::move(owner));
}

// The helpers up to parent_holding_event are public because the arrange functions in the parameter
// tables call them from outside the class.
class TaskManagerEntryTest : public testing::InstalledMachineTest {
 public:
  void SetUp() override {
    // The base class sets up the machine first; the fixed creation time then gives
    // parent_holding_event a known value to count from.
    InstalledMachineTest::SetUp();
    sim.set_own_creation_time(launcher_created);
  }

  // An enabled replacement whose window answers the handshake.
  void install(const Journal& with = journal(),
               sim::ProgramScript window_script = sim::scripts::responder(
                   sim::scripts::Handshake::ready_then_done)) {
    // The record and the window program are both needed for the route to succeed. Rows that want
    // one of them missing or different write the other themselves instead of calling this.
    sim.put_file(record, journal_text(with));
    sim.add_program(window, std::move(window_script));
  }

  // The launcher's parent, created `earlier_by` 100-ns units before it (a
  // negative value: after it), holding its native start event.
  void parent_holding_event(std::int64_t earlier_by = 10'000'000) {
    sim::SimProcess parent;
    parent.process_id = parent_pid;
    // The default of 10'000'000 units is one second. For -1 the cast wraps round and the unsigned
    // subtraction wraps back, which gives launcher_created + 1.
    parent.creation_time = launcher_created - static_cast<std::uint64_t>(earlier_by);
    sim.add_process(parent);
    sim.set_parent_process_id(parent_pid);
    sim.add_foreign_event(parent_event);
  }

 protected:
  std::vector<std::u16string> started_programs() {
    std::vector<std::u16string> programs;
    for (const auto& process : sim.processes_created()) {
      // A process created without an application name is listed as an empty string, so it still
      // shows up in a comparison instead of vanishing.
      programs.push_back(process.application_name.value_or(u""));
    }
    return programs;
  }
  bool opened(const std::u16string& path) {
    for (const auto& open : sim.file_opens()) {
      if (open.path == path) return true;
    }
    return false;
  }
};

TEST_F(TaskManagerEntryTest, TheWindowShownWritesNothingAndHoldsBothPathsUntilItHasStarted) {
  install();
  const std::string record_before = *sim.file_content(record);
  // Keeps a reference, because the attempts are made while the window starts, inside the call
  // below, and their results can be read only afterwards.
  const auto& attempts = replace_during_start(window, folder + u"\\moved.exe");

  EXPECT_EQ(task_manager_entry(system), 0);

  // Code 32 is a sharing violation. The entry keeps what it has inspected open until the process
  // exists, so the program that starts is the one that was inspected; closing the handles earlier
  // would let these attempts succeed.
  EXPECT_EQ(attempts, (std::vector<os::Win32Code>{32, 32, 32, 32}));
  EXPECT_EQ(started_programs(), std::vector<std::u16string>{window});
  ASSERT_EQ(sim.processes_created().size(), 1u);
  const auto arguments = text::split_command_line(sim.processes_created()[0].command_line);
  // The count is pinned along with the program, the switch and the final request; arguments 2 to 4
  // are not compared here.
  ASSERT_EQ(arguments.size(), 6u);
  EXPECT_EQ(arguments[0], window);
  EXPECT_EQ(arguments[1], u"--nevik-taskmgr-entry");
  EXPECT_EQ(arguments[5], u"show");
  // The folder, the record and the program are inspected, in that order;
  // how an inspection opens is path_trust's, pinned in its tests.
  std::vector<std::u16string> inspected;
  for (const auto& open : sim.file_opens()) {
    // READ_CONTROL, FILE_READ_ATTRIBUTES and FILE_READ_DATA together. This combination tells an
    // inspection from the other opens in the list.
    if (open.access == 0x00020081u) inspected.push_back(open.path);
  }
  EXPECT_EQ(inspected, (std::vector<std::u16string>{folder, record, window}));
  EXPECT_EQ(log_text(sim), std::nullopt);
  EXPECT_EQ(sim.file_content(record), record_before);
  // Exactly the two installed files: no temporary or lock file stays behind in the folder.
  EXPECT_EQ(sim.folder_entries(folder),
            (std::vector<std::u16string>{u"nevik-taskmgr-ui.exe", u"taskmgr-recovery.json"}));
  EXPECT_TRUE(sim.journal().of<sim::SecuredCreate>(sim::Call::create_file).empty());
  EXPECT_TRUE(sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box).empty());
}

struct RestartCase {
  const char* name;
  std::int64_t parent_earlier_by;  // 100-ns units
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// messages instead of the bytes of the struct.
void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

class ElevatedRestartTest : public TaskManagerEntryTest,
                            public ::testing::WithParamInterface<RestartCase> {};

TEST_P(ElevatedRestartTest, OpensWindowsTaskManagerWithoutTouchingTheRoute) {
  // A working window is installed, so the route would show it if it ran. That Windows Task Manager
  // opens instead proves that the recognition comes first.
  install();
  parent_holding_event(GetParam().parent_earlier_by);
  // Differs from the expected 0, so the check also fails if the hook below never runs.
  std::size_t open_at_log = 99;
  // With the route skipped, this lookup is the one that finds the log's folder, so the count is
  // taken just before the line is written.
  sim.on_call(sim::Call::known_folder_path, [&] { open_at_log = sim.open_object_count(); });

  EXPECT_EQ(task_manager_entry(system), 0);

  EXPECT_EQ(log_lines(sim), std::vector<std::string>{"Windows Task Manager restarted elevated: opening it"});
  EXPECT_EQ(open_at_log, 0u);  // both handles closed before the line
  // The launcher that started the parent may still be waiting for this signal
  // (native_start_test.cc); setting the event ends its wait.
  EXPECT_TRUE(sim.event_signalled(parent_event));
  EXPECT_EQ(started_programs(), std::vector<std::u16string>{taskmgr});
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].command_line, u"\"" + taskmgr + u"\"");
  // Neither the record nor the folder is even opened, so a damaged installation cannot get in the
  // way of a restart.
  EXPECT_FALSE(opened(record));
  EXPECT_FALSE(opened(folder));

  // One event and one process are opened, each with no more access than its use needs: setting the
  // event, and reading the parent's creation time.
  const auto event_opens = sim.journal().of<sim::EventOpen>(sim::Call::open_event);
  ASSERT_EQ(event_opens.size(), 1u);
  EXPECT_EQ(event_opens[0].name, u"Local\\Nevik.Taskmgr.Native.812");
  EXPECT_EQ(event_opens[0].access, 0x2u);  // EVENT_MODIFY_STATE
  EXPECT_FALSE(event_opens[0].inherit);
  const auto process_opens = sim.journal().of<sim::ProcessOpen>(sim::Call::open_process);
  ASSERT_EQ(process_opens.size(), 1u);
  EXPECT_EQ(process_opens[0].process_id, parent_pid);
  EXPECT_EQ(process_opens[0].access, 0x1000u);  // PROCESS_QUERY_LIMITED_INFORMATION
  EXPECT_FALSE(process_opens[0].inherit);
}

// Equal creation times still count as a parent. Only a strictly younger process cannot have
// started this one, and NoRestartTest covers that with a difference of a single unit.
INSTANTIATE_TEST_SUITE_P(Recognised, ElevatedRestartTest,
                         ::testing::Values(RestartCase{"parent_older", 10'000'000},
                                           RestartCase{"created_at_the_same_time", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// `arrange` receives the fixture as well as the simulator, because most rows build on its
// parent_holding_event and then spoil one thing.
struct NoRestartCase {
  const char* name;
  std::function<void(TaskManagerEntryTest&, sim::SimWindows&)> arrange;
};
void PrintTo(const NoRestartCase& c, std::ostream* out) { *out << c.name; }

class NoRestartTest : public TaskManagerEntryTest,
                      public ::testing::WithParamInterface<NoRestartCase> {};

// Whatever stops the recognition, the start is no restart: the route runs
// (and here shows the window), nothing is logged, the event stays as it was
// and what the recognition opened is closed before the route begins.
TEST_P(NoRestartTest, TheRouteRuns) {
  install();
  GetParam().arrange(*this, sim);
  std::size_t open_at_route = 99;
  // Nothing is logged here, so this lookup is the route's own, for Program Files. The count shows
  // that the recognition has closed its handles by then.
  sim.on_call(sim::Call::known_folder_path, [&] { open_at_route = sim.open_object_count(); });

  EXPECT_EQ(task_manager_entry(system), 0);

  EXPECT_EQ(open_at_route, 0u);
  EXPECT_EQ(started_programs(), std::vector<std::u16string>{window});
  EXPECT_EQ(log_text(sim), std::nullopt);
  // Also holds for the row that has no such event at all.
  EXPECT_FALSE(sim.event_signalled(parent_event));
  // Only the handshake's commit.
  EXPECT_EQ(sim.journal().of<std::u16string>(sim::Call::set_event).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    NotRecognised, NoRestartTest,
    ::testing::Values(
        NoRestartCase{"no_event_for_the_parent", [](auto&, sim::SimWindows&) {}},
        NoRestartCase{"parent_id_unreadable",
                      [](auto& entry, sim::SimWindows& s) {
                        entry.parent_holding_event();
                        // An NTSTATUS, STATUS_ACCESS_DENIED, where the other rows inject Win32
                        // codes.
                        s.fail(sim::Call::parent_process_id, 0xC0000022);
                      }},
        NoRestartCase{"parent_created_later_reused_id",
                      [](auto& entry, sim::SimWindows&) { entry.parent_holding_event(-1); }},
        NoRestartCase{"parent_gone",
                      [](auto&, sim::SimWindows& s) {
                        // The id and the event are there but no process with that id is added, so
                        // there is nothing to compare creation times with. The event alone must
                        // not be enough.
                        s.set_parent_process_id(parent_pid);
                        s.add_foreign_event(parent_event);
                      }},
        NoRestartCase{"parent_not_openable",
                      [](auto& entry, sim::SimWindows& s) {
                        entry.parent_holding_event();
                        s.fail(sim::Call::open_process, 5);
                      }},
        NoRestartCase{"parent_times_unreadable",
                      [](auto& entry, sim::SimWindows& s) {
                        entry.parent_holding_event();
                        s.fail(sim::Call::process_times, 5);
                      }},
        NoRestartCase{"own_times_unreadable",
                      [](auto& entry, sim::SimWindows& s) {
                        entry.parent_holding_event();
                        // The parent's times are read first and the launcher's own second, so a
                        // fault on the second use hits the launcher's.
                        s.fail(sim::Call::process_times, 5, 2);
                      }},
        NoRestartCase{"event_not_openable",
                      [](auto& entry, sim::SimWindows& s) {
                        entry.parent_holding_event();
                        s.fail(sim::Call::open_event, 5);
                      }}),
    [](const auto& p) { return std::string(p.param.name); });

struct FallbackCase {
  const char* name;
  std::function<void(TaskManagerEntryTest&, sim::SimWindows&)> arrange;
  std::string detail;             // of the fallback's log line
  // Set for failures inside start_interface, which writes its own report before the fallback's
  // line, so two lines are expected.
  bool interface_line = false;    // start_interface failed and logged its report first
  // Set when the window's process was created before the route failed; it then precedes taskmgr in
  // the list of started programs.
  bool window_started = false;
};
void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }

class FallbackTest : public TaskManagerEntryTest,
                     public ::testing::WithParamInterface<FallbackCase> {};

// Each failure of the route ends in its error, one log line naming it and
// Windows Task Manager, without switches and without an alert.
TEST_P(FallbackTest, LogsWhyAndOpensWindowsTaskManager) {
  const FallbackCase& c = GetParam();
  c.arrange(*this, sim);

  // The exit code is that of the fallback, which succeeds in each row, and not that of the failed
  // route.
  EXPECT_EQ(task_manager_entry(system), 0);

  std::vector<std::string> lines = log_lines(sim);
  if (c.interface_line) {
    ASSERT_EQ(lines.size(), 2u);
    // Only the beginning of the report is compared. The line is then removed, so that rows with
    // and without a report share the check of the single fallback line.
    EXPECT_TRUE(lines.front().starts_with("interface activation failed: stage=")) << lines.front();
    lines.erase(lines.begin());
  }
  EXPECT_EQ(lines, std::vector<std::string>{"Nevik launch failed; opening Windows Task Manager: " +
                                            c.detail});
  std::vector<std::u16string> expected_programs;
  if (c.window_started) expected_programs.push_back(window);
  expected_programs.push_back(taskmgr);
  EXPECT_EQ(started_programs(), expected_programs);
  ASSERT_EQ(sim.processes_created().size(), expected_programs.size());
  EXPECT_EQ(sim.processes_created().back().command_line, u"\"" + taskmgr + u"\"");
  EXPECT_TRUE(sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box).empty());
}

using Handshake = sim::scripts::Handshake;

// The rows follow the route's steps: finding Program Files, inspecting the folder, reading and
// matching the record, inspecting the window program, starting it. A row leaves the steps before
// its own intact, so that the expected error can only come from the step it spoils.
INSTANTIATE_TEST_SUITE_P(
    EachStep, FallbackTest,
    ::testing::Values(
        FallbackCase{"program_files_unavailable",
                     [](auto& entry, sim::SimWindows& s) {
                       entry.install();
                       // An HRESULT that wraps a Win32 code: 0x8007 marks the Win32 facility and
                       // the low 16 bits are 5, so the log shows code 5.
                       s.set_known_folder_failure(os::known_folder::program_files,
                                                  static_cast<os::HResult>(0x80070005));
                     },
                     "(access denied; code=5 (0x00000005))"},
        FallbackCase{"program_files_fails_outside_win32",
                     [](auto& entry, sim::SimWindows& s) {
                       entry.install();
                       // E_FAIL does not belong to the Win32 facility, so there is nothing to
                       // unwrap and the whole value is logged, 2147500037 in decimal.
                       s.set_known_folder_failure(os::known_folder::program_files,
                                                  static_cast<os::HResult>(0x80004005));
                     },
                     "(native failure; code=2147500037 (0x80004005))"},
        FallbackCase{"no_privileged_folder",
                     [](auto&, sim::SimWindows& s) {
                       // Program Files now points to an empty tree on another drive, so the
                       // product's folder is missing there although the usual one exists.
                       s.make_directories(u"D:\\Program Files");
                       s.set_known_folder(os::known_folder::program_files, u"D:\\Program Files");
                     },
                     "(not found; code=2 (0x00000002))"},
        FallbackCase{"folder_owned_by_the_user",
                     [](auto& entry, sim::SimWindows& s) {
                       entry.install();
                       s.set_security(folder, user_owned);
                     },
                     "(unsafe protected directory (owner); code=536870949 (0x20000025))"},
        FallbackCase{"folder_writable_by_users",
                     [](auto& entry, sim::SimWindows& s) {
                       entry.install();
                       // The owner is the Administrators group, so the ownership check passes. The
                       // second entry grants ordinary users modify rights (0x1301bf), and that is
                       // what the route refuses.
                       s.set_security(folder, u"O:BAD:(A;;FA;;;SY)(A;;0x1301bf;;;BU)");
                     },
                     "(unsafe protected directory (writable); code=536870948 (0x20000024))"},
        FallbackCase{"no_record", [](auto&, sim::SimWindows&) {}, "recovery record missing"},
        FallbackCase{"prepared",
                     [](auto& entry, sim::SimWindows&) { entry.install(journal(Phase::prepared)); },
                     "replacement is not active"},
        FallbackCase{"restoring",
                     [](auto& entry, sim::SimWindows&) { entry.install(journal(Phase::restoring)); },
                     "replacement is not active"},
        FallbackCase{"restored",
                     [](auto& entry, sim::SimWindows&) { entry.install(journal(Phase::restored)); },
                     "replacement is not active"},
        FallbackCase{"record_corrupt",
                     [](auto&, sim::SimWindows& s) { s.put_file(record, "{\"version\": 1}"); },
                     "recovery record corrupt"},
        FallbackCase{"record_of_another_installation",
                     [](auto& entry, sim::SimWindows&) {
                       Journal other = journal();
                       // The record is well formed and active; only its replacement value belongs
                       // to another folder. It therefore passes the checks before the comparison
                       // with this installation.
                       other.replacement = expected_debugger_value(u"C:\\Program Files\\Other");
                       entry.install(other);
                     },
                     "recovery record does not match installation"},
        FallbackCase{"window_program_missing",
                     [](auto&, sim::SimWindows& s) { s.put_file(record, journal_text(journal())); },
                     "(not found; code=2 (0x00000002))"},
        FallbackCase{"window_program_owned_by_the_user",
                     [](auto& entry, sim::SimWindows& s) {
                       entry.install();
                       s.set_security(window, user_owned);
                     },
                     "(unsafe protected directory entry (owner); code=536870953 (0x20000029))"},
        FallbackCase{"window_program_is_a_link",
                     [](auto&, sim::SimWindows& s) {
                       // install is not used because the window's path has to become a link. The
                       // link's target is a program that would answer the handshake, so the
                       // refusal is due to the link itself.
                       s.put_file(record, journal_text(journal()));
                       s.add_program(u"C:\\Users\\nevik\\ui.exe",
                                     sim::scripts::responder(Handshake::ready_then_done));
                       s.make_link(window, u"C:\\Users\\nevik\\ui.exe");
                     },
                     "(unsafe protected directory entry (reparse point); code=536870954 (0x2000002a))"},
        FallbackCase{"record_for_another_account",
                     [](auto& entry, sim::SimWindows&) {
                       // start_interface refuses the account before it creates a process: its
                       // report is logged, but the window does not appear among the started
                       // programs.
                       entry.install(journal(Phase::active, sim::sids::other_user));
                     },
                     "unexpected account for standard UI launch", true},
        FallbackCase{"window_exits_before_ready",
                     [](auto& entry, sim::SimWindows&) {
                       // The window ends without reporting ready, and the 0x00000005 in the
                       // message is its exit code. Its process was created, so both flags are set.
                       entry.install(journal(), sim::scripts::responder(Handshake::exit_code_after_delay));
                     },
                     "UI exited before ready (0x00000005)", true, true},
        FallbackCase{"window_never_done",
                     [](auto& entry, sim::SimWindows&) {
                       // The window gets as far as ready but never confirms the request to show
                       // itself. Reaching ready is not enough for success, and Windows Task
                       // Manager opens in addition to the process already started.
                       entry.install(journal(), sim::scripts::responder(Handshake::ready_never_done));
                     },
                     "UI did not acknowledge show request", true, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A failure of the route and of Windows Task Manager's own start: both
// logged, one alert (of the latter), exit code 1.
TEST_F(TaskManagerEntryTest, WhenWindowsTaskManagerFailsTooTheExitCodeIsItsOwn) {
  testing::FreshSim bare;  // no taskmgr.exe
  // Gives the bare machine the product's folder, so that the route gets past the folder inspection
  // and fails at the missing record.
  testing::installed::make_folder(bare.sim);
  EXPECT_EQ(task_manager_entry(bare.system), 1);
  EXPECT_EQ(log_lines(bare.sim), (std::vector<std::string>{
                       "Nevik launch failed; opening Windows Task Manager: recovery record missing",
                       "Windows Task Manager launch failed: (not found; code=2 (0x00000002))"}));
  const auto boxes = bare.sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"(not found; code=2 (0x00000002))");
}

// The inspection's issue carries the path that was inspected.
TEST_F(TaskManagerEntryTest, AnInspectionIssueNamesTheInspectedPath) {
  install();
  sim.set_security(window, user_owned);
  // Calls the route directly to compare the whole error, because the log line leaves the path out.
  // The flag after the reason is true for an entry in the folder and false for the folder itself.
  EXPECT_EQ(product_window_route(system).error(),
            TaskmgrError::service(ServiceIssue::unsafe_path(ServiceIssue::UnsafePath{
                UnsafeReason::owner, true, "C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-ui.exe",
                0x20000029})));
  // The window program is still owned by the user, but the folder is inspected first, so its issue
  // is the one returned.
  sim.set_security(folder, user_owned);
  EXPECT_EQ(product_window_route(system).error(),
            TaskmgrError::service(ServiceIssue::unsafe_path(ServiceIssue::UnsafePath{
                UnsafeReason::owner, false, "C:\\Program Files\\Nevik Privileged", 0x20000025})));
}

}  // namespace
}  // namespace nevik::taskmgr
