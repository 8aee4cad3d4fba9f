/*
 * Runs run_elevated_helper on a simulated machine and checks what its caller gets: success, or a
 * failure taken from the call that failed, from a time-out, from the child's exit code or from a
 * report file. A test registers a script as the program at the helper's path and then starts it;
 * virtual time advances until the script exits or the wait ends. A report counts just when the
 * child ended with a nonzero code and the file is recent, small enough and well formed; otherwise
 * the exit code is the failure. The parameterized suites repeat this over tables of start
 * failures, report ages and single failing calls.
 */
#include "taskmgr/entrypoints/recover/elevated_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "helper_failures.h"
#include "installed_machine.h"
#include "sim_fixture.h"

namespace nevik::taskmgr {
namespace {

using testing::installed::recover;
const std::u16string& report = testing::installed::error_report;
const std::string verify_failed_report(testing::installed::verify_failed_report);

class ElevatedHelperTest : public testing::SimTest {
 protected:
  // Registering again for the same path replaces the earlier script, which
  // WaitsTwoMinutesAndLeavesABusyHelperRunning relies on for its second half.
  void add_helper(sim::ProgramScript script) { sim.add_program(recover, std::move(script)); }

  // The text of the failure, or "success".
  std::string run() {
    // The text alone is kept. Tests that also check the step or the exit code call
    // run_elevated_helper themselves.
    const auto ran = run_elevated_helper(system, recover, u"--restore");
    return ran ? "success" : ran.error().failure.error.technical_text();
  }
};

TEST_F(ElevatedHelperTest, StartsTheProgramThroughRunasHiddenWithTheQuotedArgument) {
  std::optional<sim::ProcessRecord> seen;
  add_helper([&](sim::ProgramContext& context) {
    seen = context.record();
    // The later exit gives the parent something to wait for. The callback holds a reference to the
    // context, which has to stay alive until it fires.
    context.after(10, [&context] { context.exit(0); });
  });
  EXPECT_EQ(run(), "success");

  const auto executions = sim.journal().of<os::ShellExecution>(sim::Call::shell_execute);
  ASSERT_EQ(executions.size(), 1u);
  const os::ShellExecution execution = executions[0];
  // The first flag makes the shell hand back a process handle, without which there would be
  // nothing to wait on or to read an exit code from.
  EXPECT_EQ(execution.mask, 0x140u);  // SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC
  EXPECT_EQ(execution.verb, u"runas");
  EXPECT_EQ(execution.file, recover);
  EXPECT_EQ(execution.parameters, u"\"--restore\"");
  // The 9 units of --restore and the two quotes.
  EXPECT_EQ(execution.parameters.size(), 11u);
  EXPECT_EQ(execution.directory, u"C:\\Windows\\system32");
  EXPECT_EQ(execution.show, 0);  // SW_HIDE

  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->elevated);
  EXPECT_EQ(seen->command_line, u"\"" + recover + u"\" \"--restore\"");
  // The 10 ms of the script are all that passes on top of a clock at 100'000 ms: the call returns
  // when the child exits, not when the wait would end.
  EXPECT_EQ(sim.now_ms(), 100'010u);
}

// An exit at exactly 120'000 ms still counts as finished; one millisecond more is a time-out. The
// begin time is taken after the first run because both runs share one clock.
TEST_F(ElevatedHelperTest, WaitsTwoMinutesAndLeavesABusyHelperRunning) {
  add_helper(sim::scripts::exit_after(120'000, 0));
  EXPECT_EQ(run(), "success");

  add_helper(sim::scripts::exit_after(120'001, 0));
  const std::uint64_t begin = sim.now_ms();
  EXPECT_EQ(run(), "maintenance helper timed out");
  EXPECT_EQ(sim.now_ms() - begin, 120'000u);
  ASSERT_FALSE(sim.processes_created().empty());
  // No exit code means that the process still runs after the caller has given up on it.
  EXPECT_FALSE(sim.processes_created().back().exit_code.has_value());
  EXPECT_EQ(sim.journal().count(sim::Call::terminate_process), 0);
}

TEST_F(ElevatedHelperTest, TheSystemDirectoryMustFitIn1024Units) {
  add_helper(sim::scripts::exit_after(0, 0));
  // 3 units of drive and backslash plus 1020 make 1023, which with a terminator fill 1024. One
  // more unit is refused before the shell is called, so the number of executions stays at 1.
  const std::u16string fits = u"C:\\" + std::u16string(1020, u'd');  // 1023 units
  const auto executions = [&] { return sim.journal().of<os::ShellExecution>(sim::Call::shell_execute); };
  sim.set_system_directory(fits);
  EXPECT_EQ(run(), "success");
  ASSERT_EQ(executions().size(), 1u);
  EXPECT_EQ(executions().back().directory, fits);

  sim.set_system_directory(fits + u"d");
  EXPECT_EQ(run(), "system directory unavailable");
  EXPECT_EQ(executions().size(), 1u);
}

using testing::HelperFailure;

// The rows need a fixture with a parameter, which the plain tests above do not have.
class ElevatedHelperStartTest : public ElevatedHelperTest,
                                public ::testing::WithParamInterface<HelperFailure> {};

TEST_P(ElevatedHelperStartTest, ReportsEachFailureOfTheStartAsStepHelper) {
  // Exit code 1 is what shows when a row's arrangement changes nothing, as in the last row; the
  // other rows must win over it.
  add_helper(sim::scripts::exit_after(50, 1));
  GetParam().arrange(sim);
  const auto ran = run_elevated_helper(system, recover, u"--restore");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().failure.step, FailureStep::helper);
  EXPECT_EQ(ran.error().failure.error.technical_text(), GetParam().text);
  EXPECT_FALSE(ran.error().failure.cause || ran.error().failure.kept);
}

// The row's name becomes part of the test's name, so it must be unique in this list and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, ElevatedHelperStartTest,
    ::testing::Values(
        testing::consent_declined,
        HelperFailure{"shell_refused", [](auto& s) { s.fail(sim::Call::shell_execute, 1155); },
                     "(native failure; code=1155 (0x00000483))"},
        // The last error passes through its HRESULT: only the low 16 bits stay.
        HelperFailure{"last_error_above_16_bits",
                     [](auto& s) { s.fail(sim::Call::shell_execute, 0x00010005); },
                     "(access denied; code=5 (0x00000005))"},
        testing::no_process_handle,
        // A failed wait is no time-out: the wait's own code.
        HelperFailure{"wait_failed", [](auto& s) { s.fail(sim::Call::wait, 6); },
                     "(native failure; code=6 (0x00000006))"},
        HelperFailure{"exit_code_unreadable", [](auto& s) { s.fail(sim::Call::exit_code, 5); },
                     "(access denied; code=5 (0x00000005))"},
        HelperFailure{"exited_without_report", [](auto&) {},
                     "maintenance helper exited with code 0x00000001"}),
    [](const auto& p) { return std::string(p.param.name); });

// The top bit is set, so a signed conversion on the way would show, and the C makes the letter
// case visible, which a code such as 0x00000001 does not.
TEST_F(ElevatedHelperTest, AFailedHelperShowsItsExitCodeInUpperCaseHex) {
  add_helper(sim::scripts::exit_after(0, 0xC0000005));
  const auto ran = run_elevated_helper(system, recover, u"--restore");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().exit_code, 0xC0000005u);
  EXPECT_EQ(ran.error().failure.error.technical_text(),
            "maintenance helper exited with code 0xC0000005");
}

TEST_F(ElevatedHelperTest, AReportWrittenDuringTheRunIsTheFailure) {
  add_helper([&](sim::ProgramContext& context) {
    context.after(1'000, [&] {
      // Written before the exit, because the parent looks for the report once the child has ended.
      // The exit code 4 is still passed on, but step and text come from the report.
      sim.put_file(report, verify_failed_report);
      context.exit(4);
    });
  });
  const auto ran = run_elevated_helper(system, recover, u"--restore");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().exit_code, 4u);
  EXPECT_EQ(ran.error().failure.step, FailureStep::restore);
  EXPECT_EQ(ran.error().failure.error.technical_text(), "post-restore verification failed");
  EXPECT_EQ(sim.file_content(report), verify_failed_report);
}

// A report's age at either end of what counts: at the limit it is the
// failure, just past it the exit code is.
struct ReportAge {
  const char* name;
  // Without it the test framework would print the row as raw bytes.
  friend void PrintTo(const ReportAge& c, std::ostream* out) { *out << c.name; }
  // Each gets the machine and the time the report was written.
  std::function<void(sim::SimWindows&, std::uint64_t)> at_the_limit;
  // Runs on the same machine after at_the_limit, so time that passed there adds up: 2'000 ms and
  // then 100 ms make an age of 2.1 s.
  std::function<void(sim::SimWindows&, std::uint64_t)> past_it;
};

class ElevatedHelperReportAgeTest : public ElevatedHelperTest,
                                    public ::testing::WithParamInterface<ReportAge> {};

TEST_P(ElevatedHelperReportAgeTest, CountsOnlyWithinItsLimit) {
  add_helper(sim::scripts::exit_after(0, 1));
  sim.put_file(report, verify_failed_report);
  // No virtual time passes since the file was put, so this equals its last write time.
  const std::uint64_t written = system.clock.precise_system_time();
  GetParam().at_the_limit(sim, written);
  EXPECT_EQ(run(), "post-restore verification failed");
  GetParam().past_it(sim, written);
  EXPECT_EQ(run(), "maintenance helper exited with code 0x00000001");
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ElevatedHelperReportAgeTest,
    ::testing::Values(
        ReportAge{"AReportCountsFromTwoSecondsBeforeTheStart",
                  [](auto& s, std::uint64_t) { s.run_for(2'000); },
                  // now 2.1 s since it was written
                  [](auto& s, std::uint64_t) { s.run_for(100); }},
        ReportAge{"AReportFromTheFutureIsIgnored",
                  [](auto& s, std::uint64_t written) {
                    // In units of 100 ns, this is 2 s ahead of the reading, since the helper exits
                    // without using any virtual time.
                    s.set_last_write_time(report, written + 20'000'000);
                  },
                  [](auto& s, std::uint64_t written) {
                    s.set_last_write_time(report, written + 21'000'000);
                  }}),
    [](const auto& p) { return std::string(p.param.name); });

// The report is recent and well formed, so nothing but the exit code 0 keeps it from being read.
TEST_F(ElevatedHelperTest, ASuccessfulRunReadsNoReport) {
  sim.put_file(report, verify_failed_report);
  add_helper(sim::scripts::exit_after(0, 0));
  EXPECT_EQ(run(), "success");
  EXPECT_TRUE(sim.file_opens().empty());
}

TEST_F(ElevatedHelperTest, AnUnusableReportLeavesTheExitCode) {
  add_helper(sim::scripts::exit_after(0, 1));
  const std::string extra = R"({"step":"restore","error":{"kind":"verifyFailed"},"detail":"x"})";
  // Trailing newlines are legal JSON white space, so the padded text stays well formed and the
  // size alone decides: 8192 bytes are read, 8193 are not.
  const std::string fits = verify_failed_report + std::string(8192 - verify_failed_report.size(), '\n');
  const struct {
    std::string content;
    const char* text;
  } cases[] = {
      {extra, "maintenance helper exited with code 0x00000001"},
      {fits, "post-restore verification failed"},
      {fits + "\n", "maintenance helper exited with code 0x00000001"},
      {R"({"step":"Restore","error":{"kind":"verifyFailed"}})",
       "maintenance helper exited with code 0x00000001"},
  };
  for (const auto& c : cases) {
    sim.put_file(report, c.content);
    EXPECT_EQ(run(), c.text) << c.content.size() << " bytes";
  }
}

// Every platform call of a failed run with a fresh report, failing once.
struct Fault {
  const char* name;
  friend void PrintTo(const Fault& c, std::ostream* out) { *out << c.name; }
  sim::Call call;
  const char* text;
};

class ElevatedHelperFaultTest : public ElevatedHelperTest,
                                public ::testing::WithParamInterface<Fault> {};

TEST_P(ElevatedHelperFaultTest, EachCallFailingOnceGivesTheNamedResult) {
  add_helper([&](sim::ProgramContext& context) {
    context.after(500, [&] {
      sim.put_file(report, verify_failed_report);
      context.exit(2);
    });
  });
  // The run without a fault shows that the machine yields the report's failure, and fills the
  // journal that the next check counts in.
  EXPECT_EQ(run(), "post-restore verification failed");
  EXPECT_GT(sim.journal().count(GetParam().call), 0) << "the sweep names a call the run never makes";

  sim.fail(GetParam().call, 5);
  EXPECT_EQ(run(), GetParam().text);
}

constexpr const char* exited_2 = "maintenance helper exited with code 0x00000002";

// The first four calls belong to the start and the wait, and their failure is the result. The last
// four only fetch the report; when one fails, the report is lost and the exit code remains.
INSTANTIATE_TEST_SUITE_P(
    Sweep, ElevatedHelperFaultTest,
    ::testing::Values(
        Fault{"system_directory", sim::Call::system_directory, "system directory unavailable"},
        Fault{"shell_execute", sim::Call::shell_execute, "(access denied; code=5 (0x00000005))"},
        Fault{"wait", sim::Call::wait, "(access denied; code=5 (0x00000005))"},
        Fault{"exit_code", sim::Call::exit_code, "(access denied; code=5 (0x00000005))"},
        Fault{"known_folder_path", sim::Call::known_folder_path, exited_2},
        Fault{"create_file", sim::Call::create_file, exited_2},
        Fault{"file_information", sim::Call::file_information, exited_2},
        Fault{"read_file", sim::Call::read_file, exited_2}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace nevik::taskmgr
