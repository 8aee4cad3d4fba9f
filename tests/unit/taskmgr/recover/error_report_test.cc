/*
 * Checks how a failure report is read, first as text and then as a file. Some tests feed JSON
 * straight to parse_failure, which gives a filled record or one Fault, and one tries the freshness
 * rule on bare numbers. The fixture's tests put a file on a simulated machine and call
 * read_error_report with the start time and exit code of a run; it gives nothing unless folder,
 * file type, size, time and content all pass. Reading never changes the file in the tests that
 * look at it afterwards.
 */
#include "taskmgr/entrypoints/recover/error_report.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "installed_machine.h"
#include "sim_fixture.h"

namespace nevik::taskmgr {
namespace {

using json::Fault;

// `levels` objects in all: the Failure and a chain of errors inside it.
std::string nested_report(std::size_t levels) {
  // The record and the innermost error are two levels, and the loop adds levels - 2 wrappers: 3
  // gives the record, one programBusy and the uiTimeout. Below 2 the result still has two levels.
  std::string chain = R"({"kind":"uiTimeout"})";
  for (std::size_t i = 2; i < levels; ++i) chain = R"({"kind":"programBusy","error":)" + chain + "}";
  return R"({"step":"helper","error":)" + chain + "}";
}

// The same depth reached through an array inside a member that the error's
// kind ignores.
std::string nested_array_report(std::size_t levels) {
  // The number is no level of its own. The outer array and the error object are two, and the loop
  // adds levels - 2 arrays, so 3 puts a single pair of brackets around the 0.
  std::string arrays = "0";
  for (std::size_t i = 2; i < levels; ++i) arrays = "[" + arrays + "]";
  return R"(["helper",{"kind":"uiTimeout","note":)" + arrays + "},null,null,null,null,null]";
}

// Both texts describe the same record. The object form takes its members in any order, while the
// array form goes by position: step, error, cause, registry, kept, keptRegistry, keptCause. The
// array form is for the record itself; the call records inside it remain objects.
TEST(FailureReport, ReadsEveryMemberInObjectAndArrayForm) {
  const char* const texts[] = {
      R"( {"keptCause":"permissions","step":"commit",
           "error":{"kind":"registryCallFailed","api":{"create":131078},"code":5},
           "cause":"blocked","registry":{"code":5,"call":{"open":3}},
           "kept":{"kind":"uiTimeout"},"keptRegistry":{"call":"setValue","code":1}} )",
      R"(["commit",{"kind":"registryCallFailed","api":{"create":131078},"code":5},"blocked",
          {"call":{"open":3},"code":5},{"kind":"uiTimeout"},{"call":"setValue","code":1},
          "permissions"])",
  };
  for (const char* text : texts) {
    const auto failure = parse_failure(text);
    ASSERT_TRUE(failure) << text << ": " << json::fault_name(failure.error());
    EXPECT_EQ(failure->step, FailureStep::commit);
    EXPECT_EQ(failure->error.technical_text(), "(access denied; code=5 (0x00000005))");
    EXPECT_EQ(failure->error.api(), RegistryCall::create(131078));
    EXPECT_EQ(failure->cause, RefusalCause::blocked);
    EXPECT_EQ(failure->registry, (OsError{RegistryCall::open(3), 5}));
    // Asserted rather than expected, because the next line dereferences it.
    ASSERT_TRUE(failure->kept);
    EXPECT_EQ(failure->kept->kind(), TaskmgrError::Kind::uiTimeout);
    EXPECT_EQ(failure->kept_registry,
              (OsError{RegistryCall::of(RegistryCall::Op::setValue), 1}));
    EXPECT_EQ(failure->kept_cause, RefusalCause::permissions);
  }
}

TEST(FailureReport, NullAndAbsentOptionalMembersMeanNone) {
  // Two members are null and three are absent; all five must come out empty.
  const auto failure = parse_failure(
      R"({"step":"restore","error":{"kind":"verifyFailed"},"cause":null,"kept":null})");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error.technical_text(), "post-restore verification failed");
  EXPECT_FALSE(failure->cause || failure->registry || failure->kept || failure->kept_registry ||
               failure->kept_cause);
}

TEST(FailureReport, KnowsTheElevenStepsByTheirExactNames) {
  // In the order of the enumeration: the index is compared with the step's numeric value below, so
  // a step inserted in the middle has to be inserted here at the same place.
  const char* const names[] = {"check",        "prepare",   "probeLeftover", "probeFiles",
                               "probeStart",   "probeBypass", "probeCleanup", "interface",
                               "commit",       "restore",   "helper"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const auto failure = parse_failure(std::string(R"({"step":")") + names[i] +
                                       R"(","error":{"kind":"uiTimeout"}})");
    ASSERT_TRUE(failure) << names[i];
    EXPECT_EQ(static_cast<std::size_t>(failure->step), i);
    EXPECT_EQ(failure_step_name(failure->step), names[i]);
  }
}

struct Refused {
  const char* text;
  Fault fault;
};

TEST(FailureReport, RefusesWhatTheRecordDoesNotDeclare) {
  // Some rows sit close to accepted input. 4294967296 is one more than 32 bits hold. The name
  // "open" alone is refused because that call carries a number, as in {"open":3}. An array of two
  // is too short although the five elements left out are optional in the object form. A repeated
  // member is malformed even when both values agree.
  const Refused cases[] = {
      {R"({"step":"Restore","error":{"kind":"verifyFailed"}})", Fault::unknown_value},
      {R"({"step":"restore","error":{"kind":"verifyFailed"},"detail":"x"})", Fault::unknown_member},
      {R"({"step":"restore","step":"restore","error":{"kind":"verifyFailed"}})", Fault::malformed},
      {R"({"error":{"kind":"verifyFailed"}})", Fault::field_missing},
      {R"({"step":"restore"})", Fault::field_missing},
      {R"({"step":"restore","error":null})", Fault::wrong_type},
      {R"({"step":"restore","error":"verifyFailed"})", Fault::wrong_type},
      {R"({"step":"restore","error":{"kind":"VerifyFailed"}})", Fault::unknown_kind},
      {R"({"step":7,"error":{"kind":"verifyFailed"}})", Fault::wrong_type},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"cause":"Blocked"})", Fault::unknown_value},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"keptCause":1})", Fault::wrong_type},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"kept":[]})", Fault::wrong_type},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"registry":{"call":"flush"}})",
       Fault::field_missing},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"registry":{"code":5}})",
       Fault::field_missing},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"registry":{"call":"flush","code":5,"x":0}})",
       Fault::unknown_member},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"registry":{"call":"open","code":5}})",
       Fault::unknown_value},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"registry":{"call":"Flush","code":5}})",
       Fault::unknown_value},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"keptRegistry":{"call":"flush","code":4294967296}})",
       Fault::out_of_range},
      {R"({"step":"restore","error":{"kind":"uiTimeout"},"registry":["flush",5]})", Fault::wrong_type},
      {R"(["restore",{"kind":"uiTimeout"}])", Fault::wrong_length},
      {R"([null,{"kind":"uiTimeout"},null,null,null,null,null])", Fault::wrong_type},
      {R"({"step":"restore","error":{"kind":"uiTimeout"}} x)", Fault::malformed},
      {R"({"step":"restore","error":{"kind":"uiTimeout"}}{})", Fault::malformed},
      {R"("restore")", Fault::not_an_object},
      {"", Fault::malformed},
  };
  for (const Refused& c : cases) {
    const auto failure = parse_failure(c.text);
    // Has to end the test when parsing succeeds, since error() may be called only when there is no
    // value.
    ASSERT_FALSE(failure) << c.text;
    EXPECT_EQ(failure.error(), c.fault) << c.text << ": " << json::fault_name(failure.error());
  }
}

TEST(FailureReport, NestsAtMost127LevelsCountingTheFailureItself) {
  const auto deepest = parse_failure(nested_report(127));
  ASSERT_TRUE(deepest);
  std::string expected;
  // Of 127 levels one is the record and one the innermost uiTimeout, which leaves 125 errors that
  // each put their prefix in front.
  for (int i = 0; i < 125; ++i) expected += "program busy: ";
  EXPECT_EQ(deepest->error.technical_text(), expected + "UI readiness timed out");
  EXPECT_EQ(parse_failure(nested_report(128)).error(), Fault::malformed);

  // The depth also counts inside a member whose value is thrown away, so skipped input cannot nest
  // deeper than input that is used.
  EXPECT_TRUE(parse_failure(nested_array_report(127)));
  EXPECT_EQ(parse_failure(nested_array_report(128)).error(), Fault::malformed);
}

struct Freshness {
  // All three times are in units of 100 ns, so the allowed 2 s are 20'000'000.
  std::uint64_t last_write;
  std::uint64_t start;
  std::uint64_t read_at;
  bool fresh;
};

TEST(FailureReport, FreshnessAllowsTwoSecondsEitherWayWithoutWrapping) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t start = 133'801'632'000'000'000;
  constexpr std::uint64_t read_at = start + 600'000'000;  // one minute later
  // A report is fresh from 2 s before the start to 2 s after the reading, both ends included. The
  // rows near 0 and max catch plain arithmetic: with read_at at max, read_at + 20'000'000 would
  // wrap to 19'999'999 and refuse a write time of max, and with a start of 5, start - 20'000'000
  // would wrap to a huge number and do the same.
  const Freshness cases[] = {
      {start, start, read_at, true},
      {start - 20'000'000, start, read_at, true},
      {start - 20'000'001, start, read_at, false},
      {start - 21'000'000, start, read_at, false},
      {read_at, start, read_at, true},
      {read_at + 20'000'000, start, read_at, true},
      {read_at + 20'000'001, start, read_at, false},
      {0, 20'000'000, 20'000'000, true},
      {0, 20'000'001, 20'000'001, false},
      {0, max, max, false},
      {max, 5, max, true},
      {max, max, max, true},
      {max - 1, max, max, true},
      {max, 5, max - 20'000'000, true},
      {max, 5, max - 20'000'001, false},
      {max, 0, 0, false},
  };
  for (const Freshness& c : cases) {
    EXPECT_EQ(is_fresh_report(c.last_write, c.start, c.read_at), c.fresh)
        << c.last_write << " / " << c.start << " / " << c.read_at;
  }
}

class ErrorReportFileTest : public testing::SimTest {
 protected:
  const std::u16string& path = testing::installed::error_report;
  // The same clock and units as a file's last write time, so passing it as the start makes a file
  // just put count as fresh.
  std::uint64_t now() { return system.clock.precise_system_time(); }
};

TEST_F(ErrorReportFileTest, ReadsTheReportThroughOneSharedOpenAndLeavesIt) {
  const std::string text = R"({"step":"restore","error":{"kind":"verifyFailed"}})";
  sim.put_file(path, text);
  // The 3 is the child's exit code, which is not looked up but handed through to the result.
  const auto report = read_error_report(system, now(), 3);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->exit_code, 3u);
  EXPECT_EQ(report->failure.step, FailureStep::restore);
  EXPECT_EQ(report->failure.error.technical_text(), "post-restore verification failed");

  ASSERT_EQ(sim.file_opens().size(), 1u);
  const os::FileOpen open = sim.file_opens()[0];
  EXPECT_EQ(open.path, path);
  EXPECT_EQ(open.access, 0x80000000u);  // GENERIC_READ
  // Sharing everything lets the open succeed while another process still has the file open for
  // writing, and does not stop one from deleting it.
  EXPECT_EQ(open.share, 7u);            // read, write and delete
  EXPECT_EQ(open.disposition, 3u);      // OPEN_EXISTING
  EXPECT_EQ(open.flags_and_attributes, 0x00200000u);  // FILE_FLAG_OPEN_REPARSE_POINT
  // One byte more than a report may hold, so that a grown file shows.
  const auto read_sizes = sim.journal().of<std::size_t>(sim::Call::read_file);
  ASSERT_FALSE(read_sizes.empty());
  EXPECT_EQ(read_sizes[0], 8193u);
  EXPECT_EQ(sim.file_content(path), text);
}

TEST_F(ErrorReportFileTest, TakesAtMost8192Bytes) {
  const std::string text = R"({"step":"restore","error":{"kind":"verifyFailed"}})";
  // Spaces after the object keep the JSON well formed, so the one byte between the two files is
  // the only thing that can change the answer.
  sim.put_file(path, text + std::string(8192 - text.size(), ' '));
  EXPECT_TRUE(read_error_report(system, now(), 1));
  sim.put_file(path, text + std::string(8193 - text.size(), ' '));
  EXPECT_FALSE(read_error_report(system, now(), 1));
  EXPECT_EQ(sim.file_content(path)->size(), 8193u);
}

TEST_F(ErrorReportFileTest, JudgesFreshnessByTheLastWriteTimeAtTheMomentOfReading) {
  sim.put_file(path, R"({"step":"restore","error":{"kind":"verifyFailed"}})");
  const std::uint64_t written = now();
  const struct {
    std::int64_t last_write_offset;  // from the moment of reading, in 100 ns
    bool usable;
  } cases[] = {{0, true}, {20'000'000, true}, {21'000'000, false}, {-1'000'000'000, false}};
  for (const auto& c : cases) {
    // A negative offset becomes a huge unsigned number, and the sum wraps round to the intended
    // earlier time: -1'000'000'000 ends up 100 s before the reading.
    sim.set_last_write_time(path, written + static_cast<std::uint64_t>(c.last_write_offset));
    // The start lies 1 s before the reading, so the earliest write time that counts is 3 s before
    // it.
    EXPECT_EQ(read_error_report(system, written - 10'000'000, 1).has_value(), c.usable)
        << c.last_write_offset;
  }
}

TEST_F(ErrorReportFileTest, NothingUsableWithoutFolderFileOrWellFormedContent) {
  // Must come first, while nothing exists at the path.
  EXPECT_FALSE(read_error_report(system, now(), 1));  // no file

  sim.make_directories(path);  // a folder of that name
  EXPECT_FALSE(read_error_report(system, now(), 1));
}

// A link at the report's name is not followed, and a reparse point is no
// report even when it holds one.
TEST_F(ErrorReportFileTest, AReparsePointIsNoReport) {
  const std::string text = R"({"step":"restore","error":{"kind":"verifyFailed"}})";
  const std::u16string elsewhere = u"C:\\Users\\nevik\\AppData\\Local\\Temp\\taskmgr-error.json";
  sim.make_directories(u"C:\\Users\\nevik\\AppData\\Local\\Temp");
  sim.put_file(elsewhere, text);
  testing::installed::make_folder(sim);
  sim.make_link(path, elsewhere);
  // The target is a fresh and valid report, so the refusal can come only from the link.
  EXPECT_FALSE(read_error_report(system, now(), 1));
  EXPECT_EQ(sim.file_content(elsewhere), text);

  // A second machine, because the link already occupies the path on the first. The start time
  // below has to come from this machine's own clock.
  testing::FreshSim other;
  other.sim.put_file(path, text, 0x400);  // FILE_ATTRIBUTE_REPARSE_POINT, with the text as its data
  EXPECT_FALSE(read_error_report(other.system, other.system.clock.precise_system_time(), 1));
}

TEST_F(ErrorReportFileTest, NothingUsableWhenTheProgramFilesFolderIsUnknown) {
  sim.put_file(path, R"({"step":"restore","error":{"kind":"verifyFailed"}})");
  sim.set_known_folder_failure(os::known_folder::program_files, static_cast<os::HResult>(0x80070002));
  EXPECT_FALSE(read_error_report(system, now(), 1));
  // The report lies in its usual place, but its path is built from the folder that could not be
  // found, so no open is even tried.
  EXPECT_TRUE(sim.file_opens().empty());
}

}  // namespace
}  // namespace nevik::taskmgr
