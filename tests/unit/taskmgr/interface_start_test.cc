/*
 * Checks how the launcher starts the window process and completes a handshake with it over three
 * named events, on a simulated machine with a simulated clock. A scripted program plays the
 * window: it signals ready, looks for commit and signals done, or goes wrong at a chosen point.
 * Outside probe mode a named pipe also tells the launcher which process has connected, and only
 * the child it started is granted the foreground. The launcher gives up at fixed limits, so the
 * tests compare exact elapsed times. A failed start returns an error and writes one log line that
 * names the stage it had reached, while a successful one writes none.
 */
#include "taskmgr/entrypoints/start/interface_start.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "installed_machine.h"
#include "sim_fixture.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using testing::log_lines;
using testing::log_text;

using Kind = TaskmgrError::Kind;
using sim::Call;
using sim::scripts::Handshake;

const std::u16string& program = testing::installed::window;
const std::string account = sim::sids::user;
// The nonce of the GUID queued below.
const std::u16string nonce = u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
// Written out by hand to match `nonce` digit for digit. Changing one without the other makes the
// expected object names and the expected command line wrong.
const os::Guid nonce_guid{0x0A1B2C3D, 0x4E5F, 0x4A6B, {0x8C, 0x7D, 0x9E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D}};
const std::u16string ready_name = u"Local\\Nevik.Taskmgr." + nonce + u".ready";
const std::u16string commit_name = u"Local\\Nevik.Taskmgr." + nonce + u".commit";
const std::u16string done_name = u"Local\\Nevik.Taskmgr." + nonce + u".done";
const std::u16string pipe_name = u"\\\\.\\pipe\\Nevik.Taskmgr." + nonce + u".foreground";
const std::u16string& sddl = testing::installed::handshake_sddl;
// Appears in the child's command line in decimal without separators, as 133801000000000000.
constexpr std::uint64_t launcher_created = 133'801'000'000'000'000ULL;

class InterfaceStartTest : public testing::SimTest {
 protected:
  void SetUp() override {
    // Has to be queued before the start, because the GUID drawn there becomes the nonce in the
    // names of the events and the pipe.
    sim.queue_guids({nonce_guid});
    sim.set_own_creation_time(launcher_created);
  }

  void responder(Handshake behaviour, sim::scripts::HandshakeTiming timing = {}) {
    sim.add_program(program, sim::scripts::responder(behaviour, timing));
  }

  // `expected` is the account the launcher must be running as. The default is the user of the
  // simulated token, so only the account tests pass another.
  std::expected<void, TaskmgrError> start(bool probe = false,
                                          std::string_view expected = account) {
    // Read directly before the start, so that elapsed() covers start_interface alone unless the
    // test moves the clock afterwards.
    begin_ = sim.now_ms();
    return start_interface(system, program, expected, probe);
  }
  std::uint64_t elapsed() const { return sim.now_ms() - begin_; }

  // The one failure line's detail.
  std::string failure_detail() {
    const auto lines = log_lines(sim);
    EXPECT_EQ(lines.size(), 1u);
    // The expectation above only records a failure and goes on, so an empty log has to be caught
    // before lines[0] is used.
    if (lines.empty()) return {};
    const std::string prefix = "interface activation failed: ";
    EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    return lines[0].substr(prefix.size());
  }

  std::uint64_t begin_ = 0;
};

TEST_F(InterfaceStartTest, ShowHandshakeSucceedsWithSecuredObjectsAndNoLogLine) {
  responder(Handshake::ready_then_done);
  const auto result = start();
  ASSERT_TRUE(result.has_value()) << result.error().technical_text();
  EXPECT_TRUE(log_lines(sim).empty());

  // Ready after 300 ms; commit seen at the window's next 10 ms look, done
  // 100 ms later.
  EXPECT_EQ(elapsed(), 410u);
  testing::installed::expect_handshake_events(sim, u"Local\\Nevik.Taskmgr." + nonce + u".");
  const auto pipes = sim.journal().of<sim::PipeCreation>(Call::create_named_pipe);
  ASSERT_EQ(pipes.size(), 1u);
  const sim::PipeCreation pipe = pipes[0];
  EXPECT_EQ(pipe.creation.name, pipe_name);
  EXPECT_EQ(pipe.creation.open_mode, 0x00080001u);  // inbound, first instance
  EXPECT_EQ(pipe.creation.pipe_mode, 0x00000008u);  // reject remote, byte, wait
  EXPECT_EQ(pipe.creation.max_instances, 1u);
  EXPECT_EQ(pipe.creation.out_buffer_size, 0u);
  EXPECT_EQ(pipe.creation.in_buffer_size, 0u);
  EXPECT_EQ(pipe.creation.default_timeout_ms, 0u);
  EXPECT_EQ(pipe.sddl, sddl);
  EXPECT_FALSE(pipe.inherit_handle);
  const auto conversions = sim.journal().of<sim::SddlConversion>(Call::descriptor_from_sddl);
  // A whole start makes a single conversion, so the objects that carry a descriptor share it.
  ASSERT_EQ(conversions.size(), 1u);
  EXPECT_EQ(conversions[0].sddl, sddl);
  EXPECT_EQ(conversions[0].revision, 1u);

  ASSERT_EQ(sim.processes_created().size(), 1u);
  const sim::ProcessRecord& child = sim.processes_created()[0];
  // Each part is quoted on its own, which the spaces in the program path require. The nonce is the
  // one in the object names, the long number is launcher_created, and the last word tells show
  // from probe.
  EXPECT_EQ(child.command_line,
            u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-ui.exe\" "
            u"\"--nevik-taskmgr-entry\" \"" +
                nonce + u"\" \"4242\" \"133801000000000000\" \"show\"");
  EXPECT_EQ(child.creation_flags, 0x08000400u);
  // The window that connected to the pipe may take the foreground; commit
  // is signalled once, after ready.
  EXPECT_EQ(sim.journal().of<std::uint32_t>(Call::allow_set_foreground_window),
            std::vector<std::uint32_t>{child.process_id});
  EXPECT_EQ(sim.journal().of<std::u16string>(Call::set_event),
            std::vector<std::u16string>{commit_name});
  // Polled every 25 ms with a zero-time test of the process between; then
  // 2 s for done.
  std::vector<std::uint32_t> waits;
  // Eleven waits of 25 ms time out, the last at 275 ms, and each is followed by the test of the
  // process. The twelfth ends at 300 ms with ready signalled, so no test of the process follows it
  // and the wait for done comes next.
  for (int i = 0; i < 11; ++i) waits.insert(waits.end(), {25, 0});
  waits.insert(waits.end(), {25, 2000});
  EXPECT_EQ(sim.journal().of<std::uint32_t>(Call::wait), waits);
  EXPECT_FALSE(child.exit_code.has_value());  // the window keeps running
}

TEST_F(InterfaceStartTest, ProbeModeHasNoPipeAndSaysProbe) {
  responder(Handshake::ready_then_done);
  const auto result = start(true);
  ASSERT_TRUE(result.has_value()) << result.error().technical_text();
  // Without a pipe the launcher cannot learn which process connected, so there is no grant either.
  // The handshake over the events still runs to its end.
  EXPECT_TRUE(sim.journal().of<sim::PipeCreation>(Call::create_named_pipe).empty());
  EXPECT_TRUE(sim.journal().of<std::uint32_t>(Call::allow_set_foreground_window).empty());
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_TRUE(sim.processes_created()[0].command_line.ends_with(u"\"133801000000000000\" \"probe\""));
}

TEST_F(InterfaceStartTest, ATakenPipeNameOnlyCostsTheForegroundGrant) {
  sim.add_foreign_pipe(pipe_name);
  responder(Handshake::ready_then_done);
  const auto result = start();
  ASSERT_TRUE(result.has_value()) << result.error().technical_text();
  // The journal holds the attempt although it failed. There is only one: the launcher does not try
  // another name and carries on without a pipe.
  EXPECT_EQ(sim.journal().of<sim::PipeCreation>(Call::create_named_pipe).size(), 1u);
  EXPECT_EQ(sim.journal().count(Call::named_pipe_client_process_id), 0);
  EXPECT_TRUE(sim.journal().of<std::uint32_t>(Call::allow_set_foreground_window).empty());
}

// The pipe's name can be listed: another process of the account connects
// before the window does. The window, finding the pipe taken, answers
// without it; the grant is nobody's.
TEST_F(InterfaceStartTest, AForeignClientThatConnectsFirstGetsNoForegroundGrant) {
  constexpr std::uint32_t pipe_client_rights = 0x00100082;  // SYNCHRONIZE, write data, read attributes
  constexpr std::uint32_t event_rights = 0x00100003;
  sim::SimProcess foreign;
  foreign.process_id = 5000;  // the same account
  sim.add_process(foreign);
  bool foreign_connected = false;
  // At this call the pipe already exists and the window has not run yet, so the foreign process is
  // certain to connect first.
  sim.on_call(Call::create_process, [&] {
    foreign_connected = sim.process_connect_pipe(5000, pipe_name, pipe_client_rights);
  });
  // Starts as true, so that false at the end proves the window tried to connect and was turned
  // away. foreign_connected starts as false for the same reason.
  bool window_connected = true;
  sim.add_program(program, [&](sim::ProgramContext& window) {
    window.after(300, [&] {
      window_connected = window.connect_pipe(pipe_name, pipe_client_rights);
      for (const auto& name : {ready_name, commit_name, done_name}) {
        ASSERT_TRUE(window.open_event(name, event_rights));
      }
      window.set_event(ready_name);
      // One look at commit is enough here: the launcher signals it as soon as it sees ready, well
      // within these 100 ms.
      window.after(100, [&] {
        if (window.event_signalled(commit_name)) window.set_event(done_name);
      });
    });
  });

  const auto result = start();
  ASSERT_TRUE(result.has_value()) << result.error().technical_text();
  EXPECT_TRUE(foreign_connected);
  EXPECT_FALSE(window_connected);
  const auto asked = sim.journal().with_results<std::tuple<std::uintptr_t>>(
      Call::named_pipe_client_process_id);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].result, 0u);  // it answered: process 5000
  // The query itself succeeded, so it is the comparison with the child's id that withholds the
  // grant. The foreign id is not granted in its place, and the handshake goes on to commit.
  EXPECT_TRUE(sim.journal().of<std::uint32_t>(Call::allow_set_foreground_window).empty());
  EXPECT_EQ(sim.journal().of<std::u16string>(Call::set_event),
            std::vector<std::u16string>{commit_name});
  EXPECT_TRUE(log_lines(sim).empty());
  sim.end_process(5000, 0);
}

TEST_F(InterfaceStartTest, HandshakeFailuresEndAtTheirLimitsWithTheirStage) {
  struct Case {
    const char* name;
    Handshake behaviour;
    Kind kind;
    // Measured on the simulated clock. 10000 is the limit for ready, and 2300 is the 300 ms until
    // ready plus the 2000 ms wait for done.
    std::uint64_t elapsed_ms;
    // The child's state is read when the line is written. A process that is still running shows
    // 0x00000103, the code Windows gives for one that has not ended.
    std::string detail;
  };
  // Only a non-zero exit code ends the wait for ready early. A window that exits with 0 is not
  // taken as failed, and the launcher waits out the full 10 s.
  const Case cases[] = {
      {"non-zero exit, seen within one poll", Handshake::exit_code_after_delay, Kind::uiExited,
       1000,
       "stage=wait for interface ready; reason=UI exited before ready (0x00000005); probe=false; "
       "launcher_elevated=false; child=(running=false, exit_code=0x00000005); elapsed_ms=1000"},
      {"exit 0 without ready", Handshake::exit_zero_without_ready, Kind::uiTimeout, 10'000,
       "stage=wait for interface ready; reason=UI readiness timed out; probe=false; "
       "launcher_elevated=false; child=(running=false, exit_code=0x00000000); elapsed_ms=10000"},
      {"ready too late", Handshake::ready_late, Kind::uiTimeout, 10'000,
       "stage=wait for interface ready; reason=UI readiness timed out; probe=false; "
       "launcher_elevated=false; child=(running=true, exit_code=0x00000103); elapsed_ms=10000"},
      {"ready, never done", Handshake::ready_never_done, Kind::uiNoResponse, 2300,
       "stage=wait for interface completion; reason=UI did not acknowledge show request; "
       "probe=false; launcher_elevated=false; child=(running=true, exit_code=0x00000103); "
       "elapsed_ms=2300"},
      // Ready is tested before the process: a window that signals ready and
      // then fails is still ready; then no done comes.
      {"ready, then exit", Handshake::ready_then_exit, Kind::uiNoResponse, 2300,
       "stage=wait for interface completion; reason=UI did not acknowledge show request; "
       "probe=false; launcher_elevated=false; child=(running=false, exit_code=0x00000005); "
       "elapsed_ms=2300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These machines do not get the fixture's SetUp, so the nonce and the launcher's creation time
    // are not the ones above. Nothing compared below depends on them.
    testing::FreshSim local;
    local.sim.add_program(program, sim::scripts::responder(c.behaviour));
    const std::uint64_t begin = local.sim.now_ms();
    const auto result = start_interface(local.system, program, account, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), c.kind) << result.error().technical_text();
    // Only this kind carries the child's own exit code, the same 5 that the log line shows as
    // 0x00000005.
    if (c.kind == Kind::uiExited) {
      EXPECT_EQ(result.error().code(), 5u);
    }
    EXPECT_EQ(local.sim.now_ms() - begin, c.elapsed_ms);
    const auto content = log_text(local.sim);
    ASSERT_TRUE(content.has_value());
    // The raw text has 20 characters in front of the message, which log_lines leaves out.
    EXPECT_EQ(content->substr(20), "interface activation failed: " + c.detail + "\n");
    // Commit only after ready.
    const bool was_ready =
        c.behaviour == Handshake::ready_never_done || c.behaviour == Handshake::ready_then_exit;
    EXPECT_EQ(local.sim.journal().of<std::u16string>(Call::set_event).size(), was_ready ? 1u : 0u);
  }
}

TEST_F(InterfaceStartTest, ALateReadyFindsTheEventsGoneAndNeverGetsCommit) {
  responder(Handshake::ready_late);
  ASSERT_FALSE(start().has_value());
  // start() gave up at 10 s, and this takes the clock to 12 s, past the moment at which the
  // responder wakes.
  sim.run_for(2'000);  // the responder wakes at 11 s
  // A named event lives as long as a handle to it is open. The launcher closes its handles when it
  // gives up, so the late window finds no name to open.
  EXPECT_FALSE(sim.event_exists(ready_name));
  EXPECT_TRUE(sim.journal().of<std::u16string>(Call::set_event).empty());
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].exit_code, 5u);  // it could not open them
}

TEST_F(InterfaceStartTest, OnlyTheAccountMayOpenTheObjectsAndOnlyWithTheWindowsRights) {
  // Other processes, checked against the descriptor while the handshake runs.
  sim::SimProcess same;
  same.process_id = 5000;
  // Copied first and then given its own id and account, so that the account is what makes the
  // outcome for 5004 differ.
  sim::SimProcess other = same;
  other.process_id = 5004;
  other.account = sim::sids::other_user;
  sim.add_process(same);
  sim.add_process(other);
  struct Probe {
    std::uint32_t process_id;
    std::uint32_t access;
    // The whole mask has to be granted at once: 0x001F0003 is refused although it contains the
    // permitted 0x00100003.
    bool granted;
  };
  const Probe probes[] = {
      {5000, 0x00100003, true},    // SYNCHRONIZE, EVENT_MODIFY_STATE, EVENT_QUERY_STATE
      {5000, 0x001F0003, false},   // EVENT_ALL_ACCESS
      {5000, 0x00040000, true},    // WRITE_DAC: the account owns them (the owner's implicit right)
      {5004, 0x00100000, false},   // another account, SYNCHRONIZE alone
  };
  // Expectations inside a hook prove nothing if the hook never runs, so this is checked at the
  // end.
  bool checked = false;
  // The launcher sets one event only, commit, and at that moment all three events exist and can be
  // opened by name.
  sim.on_call(Call::set_event, [&] {
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.process_id);
      SCOPED_TRACE(p.access);
      for (const auto& name : {ready_name, commit_name, done_name}) {
        EXPECT_EQ(sim.process_open_event(p.process_id, name, p.access), p.granted);
      }
    }
    checked = true;
  });
  responder(Handshake::ready_then_done);
  ASSERT_TRUE(start().has_value());
  EXPECT_TRUE(checked);
  sim.end_process(5000, 0);
  sim.end_process(5004, 0);
}

TEST_F(InterfaceStartTest, AnAccountThatDiffersInCaseIsTheWrongAccount) {
  responder(Handshake::ready_then_done);
  // The same SID with a lower-case s. The comparison is exact, so it does not match.
  const auto result = start(false, "s-1-5-21-1111-2222-3333-1001");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Kind::wrongAccount);
  EXPECT_TRUE(sim.journal().of<sim::EventCreation>(Call::create_event).empty());
  EXPECT_TRUE(sim.processes_created().empty());
  // The account is compared before the GUID is drawn, so a wrong account leaves no name, event or
  // process behind.
  EXPECT_EQ(sim.journal().count(Call::create_guid), 0);
  EXPECT_TRUE(failure_detail().starts_with(
      "stage=verify account; reason=unexpected account for standard UI launch; probe=false; "
      "launcher_elevated=false; child=(not created); elapsed_ms=0"))
      << failure_detail();
}

TEST_F(InterfaceStartTest, LocalSystemIsRefusedWithCode87BeforeAnyObjectIsMade) {
  sim.set_token_user(sim::sids::local_system);
  responder(Handshake::ready_then_done);
  // The expected account is LocalSystem as well, so the two match and the refusal can only be due
  // to LocalSystem itself.
  const auto result = start(false, sim::sids::local_system);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Kind::service);
  EXPECT_EQ(result.error().windows_code(), 87u);
  EXPECT_TRUE(sim.journal().of<sim::SddlConversion>(Call::descriptor_from_sddl).empty());
  EXPECT_TRUE(sim.journal().of<sim::EventCreation>(Call::create_event).empty());
  EXPECT_TRUE(sim.journal().of<sim::PipeCreation>(Call::create_named_pipe).empty());
  EXPECT_TRUE(sim.processes_created().empty());
  EXPECT_TRUE(failure_detail().starts_with("stage=verify account; "));
}

TEST_F(InterfaceStartTest, AnElevatedLauncherStartsTheWindowUnderTheShellAndSaysSoWhenItFails) {
  sim.set_token(os::elevation_type::full, true);
  // A successful start writes no log line, and launcher_elevated can only be read from one. This
  // failure comes late enough for the foreground grant, which follows ready, to be made first.
  responder(Handshake::ready_never_done);
  const auto result = start();
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].parent_process_id, sim.shell_process_id());
  EXPECT_FALSE(sim.processes_created()[0].elevated);
  // The id of the window started under the shell is the one granted.
  EXPECT_EQ(sim.journal().of<std::uint32_t>(Call::allow_set_foreground_window),
            std::vector<std::uint32_t>{sim.processes_created()[0].process_id});
  EXPECT_NE(failure_detail().find("; launcher_elevated=true; "), std::string::npos);
}

TEST_F(InterfaceStartTest, ErrorsOfTheStandardUserStartPassThrough) {
  sim.set_token(os::elevation_type::full, true);
  // An elevated launcher starts the window under the shell. With no shell window there is no
  // parent to use, and the start fails before a process is created.
  sim.set_shell_window(0, 0, 0);
  responder(Handshake::ready_then_done);
  const auto result = start();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Kind::noShell);
  EXPECT_TRUE(failure_detail().starts_with(
      "stage=create interface process; reason=desktop shell window unavailable; probe=false; "
      "launcher_elevated=true; child=(not created); "));
}

TEST_F(InterfaceStartTest, AnUnreadableExitCodeIsDescribedByItsHresult) {
  responder(Handshake::exit_code_after_delay);
  // The first read is in the loop, the second for the log line.
  sim.fail(Call::exit_code, 6, 1);
  sim.fail(Call::exit_code, 5, 2);
  const auto result = start();
  ASSERT_FALSE(result.has_value());
  // The two codes tell the reads apart. The returned error keeps the 6 of the loop's read, and the
  // log line shows the 5 of its own read as an HRESULT, 0x80070000 + 5.
  EXPECT_EQ(result.error().windows_code(), 6u);
  EXPECT_NE(failure_detail().find("; child=(query failed 0x80070005); "), std::string::npos);
}

TEST_F(InterfaceStartTest, EveryFailingCallLeavesNothingOpenAndNamesItsStage) {
  struct Case {
    Call call;
    int nth;
    std::uint32_t code;
    const char* stage;  // null: the handshake still succeeds
  };
  // The pipe, the query for its client and the grant itself only serve the foreground, so their
  // failure has no stage and the start succeeds. The first wait is the 25 ms poll for ready and
  // the second the zero-time test of the process; both count to the same stage.
  const Case cases[] = {
      {Call::open_process_token, 1, 5, "verify account"},
      {Call::token_user, 1, 122, "verify account"},
      {Call::create_guid, 1, 0x80004005, "verify account"},
      {Call::string_to_sid, 1, 1337, "verify account"},
      {Call::sid_to_string, 1, 8, "verify account"},
      {Call::descriptor_from_sddl, 1, 1336, "verify account"},
      {Call::create_event, 1, 1450, "CreateEventW ready"},
      {Call::create_event, 2, 1450, "CreateEventW commit"},
      {Call::create_event, 3, 1450, "CreateEventW done"},
      {Call::create_named_pipe, 1, 231, nullptr},
      {Call::process_times, 1, 5, "create interface process"},
      {Call::create_process, 1, 2, "create interface process"},
      {Call::wait, 1, 6, "wait for interface ready"},
      {Call::wait, 2, 6, "wait for interface ready"},
      {Call::named_pipe_client_process_id, 1, 233, nullptr},
      {Call::allow_set_foreground_window, 1, 5, nullptr},
      {Call::set_event, 1, 6, "SetEvent commit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(static_cast<int>(c.call)) + " #" +
                 std::to_string(c.nth));
    testing::FreshSim local;
    local.sim.add_program(program, sim::scripts::responder(Handshake::ready_then_done));
    local.sim.fail(c.call, c.code, c.nth);
    const auto result = start_interface(local.system, program, account, false);
    const auto content = log_text(local.sim);
    if (c.stage == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error().technical_text();
      // A success leaves no log at all, not just a log without a failure line.
      EXPECT_FALSE(content.has_value());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    // This call fails with an HRESULT where the others give a Windows code. 0x80004005 does not
    // fit a signed 32-bit value as a positive number, so it is compared after the cast, as
    // -2147467259.
    if (c.call == Call::create_guid) {
      EXPECT_EQ(result.error().kind(), Kind::hresult);
      EXPECT_EQ(result.error().hresult_code(), static_cast<std::int32_t>(c.code));
    } else {
      EXPECT_EQ(result.error().windows_code(), c.code) << result.error().technical_text();
    }
    ASSERT_TRUE(content.has_value());
    EXPECT_TRUE(content->substr(20).starts_with("interface activation failed: stage=" +
                                               std::string(c.stage) + "; "))
        << *content;
  }
}

TEST_F(InterfaceStartTest, AFailedWaitForDoneIsNoResponse) {
  responder(Handshake::ready_then_done);
  // Armed only when commit is signalled, so the polls before it succeed and the failure hits the
  // next wait, the one for done. A fixed count would depend on how many polls came first.
  sim.on_call(Call::set_event, [this] { sim.fail(Call::wait, 6); });
  const auto result = start();
  ASSERT_FALSE(result.has_value());
  // The failed wait is treated like one that ran out: the kind is the same as for a window that
  // never signals done.
  EXPECT_EQ(result.error().kind(), Kind::uiNoResponse);
}

TEST_F(InterfaceStartTest, AFailureOutsideTheWin32RangeIsAnHresult) {
  // A last error with the high bit set is taken as the HRESULT it is.
  responder(Handshake::ready_then_done);
  sim.fail(Call::create_event, 0xC0000022);
  const auto result = start();
  ASSERT_FALSE(result.has_value());
  // The same call failing with 1450 is reported through windows_code() in the table above. This
  // code has the high bit set and keeps its 32 bits, read as a signed value.
  EXPECT_EQ(result.error().kind(), Kind::hresult);
  EXPECT_EQ(result.error().hresult_code(), static_cast<std::int32_t>(0xC0000022));
}

}  // namespace
}  // namespace nevik::taskmgr
