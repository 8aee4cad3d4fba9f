#include "admin/launch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "admin/outdated_copy.h"
#include "admin_fixture.h"
#include "installed_machine.h"
#include "sim_fixture.h"
#include "taskmgr/entrypoints/launcher/nevik_launch.h"
#include "text/command_line.h"
#include "text/utf.h"

namespace nevik::admin {
namespace {

using sim::Call;
using sim::SimFileVersion;
using fixture::task_runs;

const std::u16string& dir = fixture::runtime_dir;
const std::u16string& copy = fixture::admin_copy;
const std::u16string& source = fixture::source_program;
constexpr std::string_view record = fixture::launch_record;

std::string unhex(std::u16string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(text::to_utf8(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// The installed version: launch.json and a runtime copy of version 1.2.3.
void install(sim::SimWindows& s, const std::string& launch_json = std::string(record)) {
  s.put_file(dir + u"\\launch.json", launch_json);
  s.add_program(copy, sim::scripts::run_forever());
  s.set_file_version(copy, SimFileVersion{1, 2, 3, 0});
}

// The elevated program a task run starts: it signals ready 300 ms later.
void answer_task_runs(sim::SimWindows& s) {
  s.on_task_run([&s](const sim::TaskRunRecord& run) {
    const auto request = nlohmann::json::parse(unhex(run.parameter.text));
    const std::u16string ready =
        u"Local\\Nevik.Admin." + text::to_utf16(request["nonce"].get<std::string>()) + u".ready";
    s.at(300, [&s, ready] { s.signal_named_event(ready); });
  });
}

class LaunchRequest : public testing::SimTest {
 protected:
  void SetUp() override {
    forget_comparison_memo();
    install(sim);
  }
  void TearDown() override {
    forget_comparison_memo();
    SimTest::TearDown();
  }

  // A grant, its verified task, and an elevated program that signals ready
  // 300 ms after the task runs.
  void grant(bool with_task = true, bool answers = true, const std::u16string& program = copy) {
    sim.put_file(dir + u"\\grant.json", std::string(record));
    if (with_task) sim.put_task(u"\\", fixture::task_name, fixture::verified_task(program));
    if (answers) answer_task_runs(sim);
  }

  int run(std::vector<std::u16string> arguments) { return taskmgr::run_nevik_launch(system, arguments); }

  // The command line of the one standard start.
  std::u16string started() {
    EXPECT_EQ(sim.processes_created().size(), 1u);
    return sim.processes_created().empty() ? u"" : sim.processes_created()[0].command_line;
  }
};

TEST_F(LaunchRequest, RefusedCommandLinesEndWith87BeforeAnyFileIsTouched) {
  const std::u16string long_version(129, u'1');
  const std::vector<std::vector<std::u16string>> refused = {
      {u"--nevik-launch"},
      {u"--nevik-launch", long_version},
      {u"--nevik-launch", u"1..2"},
      {u"--nevik-launch", u".1.2"},
      {u"--nevik-launch", u"1.2."},
      {u"--nevik-launch", u"1.2_3"},
      {u"--nevik-launch", u""},
      {u"--nevik-launch", u"1.2.3", u"--shown"},
      {u"--nevik-launch", u"1.2.3", u"--hidden", u"--Updated"},
      {u"--nevik-launch", u"1.2.3", u"--updated", u""},
      {u"--nevik-launch", u"1.2.3", u"--nevik-standard-once"},
  };
  for (const auto& arguments : refused) {
    EXPECT_EQ(run(arguments), 87) << text::to_utf8(arguments.back());
  }
  EXPECT_TRUE(sim.file_opens().empty());
  EXPECT_TRUE(sim.processes_created().empty());
  // 128 characters are a version: it goes on, and fails for the missing record.
  EXPECT_NE(run({u"--nevik-launch", std::u16string(128, u'1')}), 87);
}

TEST_F(LaunchRequest, WithoutAGrantTheCopyStartsOnceWithTheMarkerThenTheOptionsInOrder) {
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3", u"--hidden", u"--hidden", u"--updated"}), 0);
  EXPECT_EQ(started(), u"\"" + copy + u"\" \"--nevik-standard-once\" \"--hidden\" \"--hidden\" \"--updated\"");
  EXPECT_TRUE(task_runs(sim).empty());
}

TEST_F(LaunchRequest, AGrantRunsTheVerifiedTaskAndCommitsWithoutAStandardStart) {
  grant();
  // Past 2^53, so a trip through a double would show.
  sim.set_own_creation_time(133'485'408'001'234'567u);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3", u"--updated"}), 0);
  EXPECT_TRUE(sim.processes_created().empty());

  ASSERT_EQ(task_runs(sim).size(), 1u);
  const auto request =
      nlohmann::json::parse(unhex(task_runs(sim)[0].parameter.text));
  const std::u16string nonce = text::to_utf16(request["nonce"].get<std::string>());
  EXPECT_EQ(request["pid"], sim.own_process_id());
  EXPECT_EQ(request["created"], 133'485'408'001'234'567u);
  EXPECT_EQ(request["hidden"], false);
  EXPECT_EQ(request["updated"], true);
  EXPECT_TRUE(request["task_manager"].is_null());
  // Every read of the own SID asks TOKEN_QUERY alone.
  ASSERT_FALSE(sim.token_accesses().empty());
  for (const std::uint32_t access : sim.token_accesses()) EXPECT_EQ(access, 0x8u);

  const std::u16string base = u"Local\\Nevik.Admin." + nonce + u".";
  testing::installed::expect_handshake_events(sim, base);
  EXPECT_EQ(sim.journal().of<std::u16string>(Call::set_event),
            std::vector<std::u16string>{base + u"commit"});
}

struct Fallback {
  const char* name;
  void (*arrange)(sim::SimWindows&);
  bool with_task;
  bool answers;
  std::size_t task_runs;
};

const Fallback fallbacks[] = {
    {"MissingTask", [](sim::SimWindows&) {}, false, true, 0},
    {"NoReady", [](sim::SimWindows&) {}, true, false, 1},
    {"CommitFails", [](sim::SimWindows& s) { s.fail(Call::set_event, 6); }, true, true, 1},
    {"OutdatedCopy",
     [](sim::SimWindows& s) { s.set_file_version(copy, SimFileVersion{0, 7, 9, 0}); }, true, true,
     0},
    {"ReadyEventTaken",
     [](sim::SimWindows& s) {
       s.queue_guids({os::Guid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}}});
       s.add_foreign_event(u"Local\\Nevik.Admin.01234567-89ab-cdef-0102-030405060708.ready");
     },
     true, true, 0},
};

class LaunchFallback : public LaunchRequest, public ::testing::WithParamInterface<Fallback> {};

TEST_P(LaunchFallback, AFailedElevatedStartFallsBackToTheStandardStart) {
  grant(GetParam().with_task, GetParam().answers);
  GetParam().arrange(sim);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3", u"--hidden"}), 0);
  EXPECT_EQ(started(), u"\"" + copy + u"\" \"--nevik-admin-fallback\" \"--hidden\"");
  EXPECT_EQ(task_runs(sim).size(), GetParam().task_runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchFallback, ::testing::ValuesIn(fallbacks),
                         [](const auto& test) { return std::string(test.param.name); });

// The account SID goes into each event's descriptor, so it is read and
// checked before every event; LocalSystem is no user account.
struct SidChange {
  const char* name;
  Call before;
  int nth;
  std::size_t events_made;
  friend void PrintTo(const SidChange& c, std::ostream* out) { *out << c.name; }
};

class OwnSidChange : public LaunchRequest, public ::testing::WithParamInterface<SidChange> {};

TEST_P(OwnSidChange, AnOwnSidThatFailsTheAccountCheckStopsTheElevatedStart) {
  grant();
  sim.on_call(GetParam().before, [this] { sim.set_token_user("S-1-5-18"); }, GetParam().nth);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 0);
  EXPECT_EQ(sim.journal().of<sim::EventCreation>(Call::create_event).size(), GetParam().events_made);
  EXPECT_TRUE(task_runs(sim).empty());
  EXPECT_EQ(started(), u"\"" + copy + u"\" \"--nevik-admin-fallback\"");
}

INSTANTIATE_TEST_SUITE_P(BeforeEachEvent, OwnSidChange,
                         ::testing::Values(SidChange{"Ready", Call::create_guid, 1, 0},
                                           SidChange{"Commit", Call::create_event, 1, 1},
                                           SidChange{"Done", Call::create_event, 2, 2}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LaunchRequest, TheReadyWaitIs15Seconds) {
  grant(true, false);
  const auto before = sim.monotonic_ms();
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 0);
  EXPECT_EQ(sim.monotonic_ms() - before, 15'000u);
  EXPECT_EQ(started(), u"\"" + copy + u"\" \"--nevik-admin-fallback\"");
  EXPECT_TRUE(sim.journal().of<std::u16string>(Call::set_event).empty());
}

// While the elevated program starts, the file the task runs cannot be
// deleted or swapped: the inspection's handle is still open.
TEST_F(LaunchRequest, TheProgramTheTaskRunsIsHeldUntilReady) {
  const std::u16string admin_program =
      dir + u"\\nevik-admin-01234567-89ab-cdef-0102-030405060708.exe";
  grant(true, false, admin_program);
  sim.put_file(dir + u"\\grant.json",
               R"({"image":"nevik-admin-01234567-89ab-cdef-0102-030405060708.exe",)"
               R"("source":"C:\\x.exe"})");
  sim.put_file(admin_program, "MZ");
  sim.set_file_version(admin_program, SimFileVersion{1, 2, 3, 0});
  std::vector<os::Win32Code> deletes;
  sim.on_task_run([this, admin_program, &deletes](const sim::TaskRunRecord& ran) {
    const auto request = nlohmann::json::parse(unhex(ran.parameter.text));
    const std::u16string ready =
        u"Local\\Nevik.Admin." + text::to_utf16(request["nonce"].get<std::string>()) + u".ready";
    sim.at(14'000, [this, ready, admin_program, &deletes] {
      sim.as_administrator([&] { deletes.push_back(error_of(sim.delete_file(admin_program))); });
      sim.signal_named_event(ready);
    });
  });
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 0);
  EXPECT_EQ(deletes, std::vector<os::Win32Code>{32});  // ERROR_SHARING_VIOLATION
}

// The task starts the grant's image, which need not be launch.json's.
TEST_F(LaunchRequest, TheProgramTheTaskWouldRunIsInspectedAndAnUnsafeOneFallsBack) {
  const std::u16string admin_image = u"nevik-admin-01234567-89ab-cdef-0102-030405060708.exe";
  grant(true, true, dir + u"\\" + admin_image);
  sim.put_file(dir + u"\\grant.json",
               R"({"image":")" + text::to_utf8(admin_image) + R"(","source":"C:\\x.exe"})");
  sim.put_file(dir + u"\\" + admin_image, "MZ");
  sim.set_file_version(dir + u"\\" + admin_image, SimFileVersion{1, 2, 3, 0});
  sim.set_security(dir + u"\\" + admin_image, u"O:BAG:BAD:(A;;FA;;;SY)(A;;FA;;;BU)");
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 0);
  EXPECT_TRUE(task_runs(sim).empty());
  EXPECT_EQ(started(), u"\"" + copy + u"\" \"--nevik-admin-fallback\"");
}

// An outdated copy gives way to its source only when the source is a
// regular file: not a folder, not a link (to a file or to a folder), not
// missing. The link's target is a program that would start.
struct SourceKind {
  const char* name;
  void (*arrange)(sim::SimWindows&);
  bool source_starts;
  friend void PrintTo(const SourceKind& c, std::ostream* out) { *out << c.name; }
};

const std::u16string link_target = u"C:\\Users\\u\\AppData\\Local\\Nevik\\real.exe";
const std::u16string folder_target = u"C:\\Users\\u\\AppData\\Local\\Nevik\\real";

const SourceKind source_kinds[] = {
    {"File", [](sim::SimWindows& s) { s.add_program(source, sim::scripts::run_forever()); }, true},
    {"Folder", [](sim::SimWindows& s) { s.make_directories(source); }, false},
    {"LinkToAFile",
     [](sim::SimWindows& s) {
       s.add_program(link_target, sim::scripts::run_forever());
       s.make_link(source, link_target);
     },
     false},
    {"LinkToAFolder",
     [](sim::SimWindows& s) {
       s.make_directories(folder_target);
       s.make_link(source, folder_target);
     },
     false},
    {"Missing", [](sim::SimWindows&) {}, false},
};

class OutdatedCopySource : public LaunchRequest,
                           public ::testing::WithParamInterface<SourceKind> {};

TEST_P(OutdatedCopySource, StartsTheSourceOnlyWhenItIsARegularFile) {
  sim.set_file_version(copy, SimFileVersion{0, 7, 9, 0});
  GetParam().arrange(sim);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 0);
  EXPECT_EQ(started(), u"\"" + (GetParam().source_starts ? source : copy) +
                           u"\" \"--nevik-standard-once\"");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutdatedCopySource, ::testing::ValuesIn(source_kinds),
                         [](const auto& test) { return std::string(test.param.name); });

// Whether any call named `path`: an open, its metadata, its version, a start.
bool asked_about(const sim::SimWindows& s, const std::u16string& path) {
  for (const auto& [named] : s.journal().all_of<std::tuple<std::u16string>>()) {
    if (named == path) return true;
  }
  for (const auto& open : s.file_opens()) {
    if (open.path == path) return true;
  }
  for (const auto& request : s.journal().all_of<sim::VersionRequest>()) {
    if (request.path == path) return true;
  }
  for (const auto& process : s.processes_created()) {
    if (process.application_name == path) return true;
  }
  return false;
}

std::string record_with_source(std::u16string_view image, std::u16string_view source_text) {
  return nlohmann::json{{"image", text::to_utf8(image)}, {"source", text::to_utf8(source_text)}}
      .dump();
}

// A source is used only as an absolute path on a drive (a letter, ":", "\")
// without "." or ".." and without NUL: any other counts as no regular file,
// so the copy starts and the source is never asked for its version, its
// metadata or to start. The copy's version alone would send the test on to
// the source's.
TEST_F(LaunchRequest, OnlyAPlainDrivePathIsUsedAsTheSource) {
  const std::u16string nul_source = source + std::u16string(1, u'\0') + u".txt";
  struct Case {
    const char* name;
    std::u16string source;
    bool used;
  };
  const Case cases[] = {
      {"absolute on a drive", source, true},
      {"relative", u"nevik.exe", false},
      {"relative with a folder", u"dir\\nevik.exe", false},
      {"drive-relative", u"C:nevik.exe", false},
      {"rooted without a drive", u"\\nevik.exe", false},
      {"UNC", u"\\\\server\\share\\nevik.exe", false},
      {"long-path prefix", u"\\\\?\\" + source, false},
      {"device path", u"\\\\.\\" + source, false},
      {"a \"..\" component", u"C:\\Users\\u\\AppData\\Local\\Other\\..\\Nevik\\nevik.exe", false},
      {"a \"..\" between forward slashes", u"C:\\Users\\u\\AppData\\Local\\Other/../Nevik\\nevik.exe",
       false},
      {"a \".\" component", u"C:\\Users\\u\\AppData\\Local\\Nevik\\.\\nevik.exe", false},
      {"a forward slash after the drive", u"C:/Users/u/AppData/Local/Nevik/nevik.exe", false},
      {"a digit for a drive", u"1:\\nevik.exe", false},
      {"an escaped NUL", nul_source, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FreshSim local;
    auto& s = local.sim;
    forget_comparison_memo();
    install(s, record_with_source(u"nevik-admin.exe", c.source));
    // A newer program where the plain source points.
    s.add_program(source, sim::scripts::run_forever());
    s.set_file_version(source, SimFileVersion{2, 0, 0, 0});

    EXPECT_EQ(taskmgr::run_nevik_launch(local.system,
                                        std::vector<std::u16string>{u"--nevik-launch", u"1.2.3"}),
              0);
    ASSERT_EQ(s.processes_created().size(), 1u);
    EXPECT_EQ(s.processes_created()[0].command_line,
              u"\"" + (c.used ? source : copy) + u"\" \"--nevik-standard-once\"");
    EXPECT_EQ(asked_about(s, c.source), c.used);
    if (!c.used) {
      // Nor the plain path that some of them hold (before the NUL, after a prefix).
      EXPECT_FALSE(asked_about(s, source));
    }
  }
  forget_comparison_memo();
}

// With a grant the copy is tested before the elevated start: a source of
// another form is never read, so only the copy's own version can refuse it.
TEST_F(LaunchRequest, AGrantsSourceOfAnotherFormIsNeverReadBeforeTheElevatedStart) {
  const std::u16string unc = u"\\\\server\\share\\nevik.exe";
  for (const bool old_copy : {false, true}) {
    SCOPED_TRACE(old_copy ? "copy 0.7.9" : "copy 1.2.3");
    testing::FreshSim local;
    auto& s = local.sim;
    forget_comparison_memo();
    const std::string granted = record_with_source(u"nevik-admin.exe", unc);
    install(s, granted);
    if (old_copy) s.set_file_version(copy, SimFileVersion{0, 7, 9, 0});
    s.put_file(dir + u"\\grant.json", granted);
    s.put_task(u"\\", fixture::task_name, fixture::verified_task());
    answer_task_runs(s);

    EXPECT_EQ(taskmgr::run_nevik_launch(local.system,
                                        std::vector<std::u16string>{u"--nevik-launch", u"1.2.3"}),
              0);
    EXPECT_EQ(task_runs(s).size(), old_copy ? 0u : 1u);
    if (old_copy) {
      ASSERT_EQ(s.processes_created().size(), 1u);
      EXPECT_EQ(s.processes_created()[0].command_line,
                u"\"" + copy + u"\" \"--nevik-admin-fallback\"");
    } else {
      EXPECT_TRUE(s.processes_created().empty());
    }
    EXPECT_FALSE(asked_about(s, unc));
  }
  forget_comparison_memo();
}

// The copy is inspected before anything starts, and held until the start
// has returned: another process cannot delete or swap it meanwhile.
TEST_F(LaunchRequest, TheCopyIsInspectedAndHeldUntilTheStartHasReturned) {
  std::vector<os::Win32Code> deletes;
  // An administrator's process, which the copy's DACL lets delete it.
  const auto delete_copy = [&] {
    os::Win32Code code = 0;
    sim.as_administrator([&] { code = error_of(sim.delete_file(copy)); });
    return code;
  };
  sim.on_call(Call::create_process, [&] { deletes.push_back(delete_copy()); });
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 0);
  EXPECT_EQ(deletes, std::vector<os::Win32Code>{32});  // ERROR_SHARING_VIOLATION
  EXPECT_EQ(delete_copy(), 0u);                         // released afterwards

  const std::u16string elsewhere = dir + u"\\elsewhere.exe";
  sim.add_program(elsewhere, sim::scripts::run_forever());
  sim.make_link(copy, elsewhere);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 0x2000002A);  // an entry that is a link
  ASSERT_EQ(delete_copy(), 0u);
  sim.add_program(copy, sim::scripts::run_forever());
  sim.set_security(copy, testing::installed::user_owned);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 0x20000029);  // an entry of another owner
  EXPECT_EQ(sim.processes_created().size(), 1u);  // the first run's alone
}

TEST_F(LaunchRequest, FailuresBeforeAnyStartEndWithTheirCodeAndNeverWithZero) {
  sim.fail(Call::token_user, 1312);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 1312);
  sim.fail(Call::token_user, 0);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 31);
  EXPECT_TRUE(sim.processes_created().empty());
}

TEST_F(LaunchRequest, AMissingLaunchRecordEndsWith2) {
  sim.as_administrator([&] { ASSERT_EQ(error_of(sim.delete_file(dir + u"\\launch.json")), 0u); });
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 2);
  EXPECT_TRUE(sim.processes_created().empty());
}

TEST_F(LaunchRequest, AFailedStandardStartEndsWith31) {
  sim.fail(Call::create_process, 5);
  EXPECT_EQ(run({u"--nevik-launch", u"1.2.3"}), 31);
}

}  // namespace
}  // namespace nevik::admin
