/*
 * Checks that a program is started with the rights of the standard user even when the caller has
 * more. A caller that is not fully elevated starts the child directly. A fully elevated one finds
 * the desktop shell, checks that its token is the same user's and not elevated, and makes the
 * shell the child's parent, which gives the child the shell's rights. The tests arrange token,
 * shell and failures on a simulated machine, then read its journal of calls and its record of the
 * child. Tables that need clean counts use a new machine for each case.
 */
#include "taskmgr/entrypoints/start/standard_user_start.h"

#include <gtest/gtest.h>

#include <vector>

#include "installed_machine.h"
#include "sim_fixture.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;
using sim::Call;

const std::u16string& program = testing::installed::window;
const std::vector<std::u16string> arguments{u"--first", u"two words", u""};
// Each part is put in quotes, even --first, which has no space in it.
const std::u16string expected_command_line =
    u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-ui.exe\" \"--first\" \"two words\" \"\"";
// Must agree with the shell the simulation has by default, since the elevated test below expects
// this id without setting a shell.
constexpr std::uint32_t shell_pid = 3000;

class StandardUserStartTest : public testing::SimTest {
 protected:
  void SetUp() override { sim.add_program(program, sim::scripts::run_forever()); }

  // Type full together with elevated is the combination that sends the start through the shell; an
  // elevated token of the default type does not.
  void as_full_administrator() { sim.set_token(os::elevation_type::full, true); }

  std::expected<StartedProcess, TaskmgrError> start() {
    return start_as_standard_user(system, program, arguments);
  }

  // A shell whose OpenProcess needs SeDebugPrivilege (another session's
  // protection, a hardened policy).
  void shell_refusing_open() {
    sim::SimProcess shell;
    shell.process_id = shell_pid;
    // SYSTEM alone is granted access, so the administrator's plain open is denied with code 5.
    shell.security = u"O:SYD:(A;;GA;;;SY)";
    sim.set_shell_process(shell);
  }

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper but not the
  // calling test.
  static void expect_windows_failure(const std::expected<StartedProcess, TaskmgrError>& result,
                                     std::uint32_t code) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::service) << result.error().technical_text();
    EXPECT_EQ(result.error().windows_code(), code) << result.error().technical_text();
  }
};

TEST_F(StandardUserStartTest, NotFullyElevatedStartsTheChildDirectlyWithTheAccountsEnvironment) {
  // Elevation type, TokenIsElevated: a standard user, a split administrator's
  // limited token, and an administrator without UAC or a service account,
  // whose default-type token counts as not elevated whatever it says.
  struct Case {
    std::uint32_t type;
    bool elevated;
  };
  for (const Case c : {Case{1, false}, Case{3, false}, Case{1, true}}) {
    SCOPED_TRACE(c.type);
    testing::FreshSim local;
    local.sim.add_program(program, sim::scripts::run_forever());
    local.sim.set_token(c.type, c.elevated);
    {
      auto started = start_as_standard_user(local.system, program, arguments);
      ASSERT_TRUE(started.has_value()) << started.error().technical_text();
      ASSERT_EQ(local.sim.processes_created().size(), 1u);
      EXPECT_EQ(started->process_id, local.sim.processes_created()[0].process_id);
    }
    const sim::ProcessRecord& child = local.sim.processes_created()[0];
    EXPECT_EQ(child.application_name, program);
    EXPECT_EQ(child.command_line, expected_command_line);
    EXPECT_EQ(child.creation_flags, 0x08000400u);
    EXPECT_FALSE(child.inherit_handles);
    EXPECT_EQ(child.current_directory, u"C:\\Windows\\system32");
    EXPECT_FALSE(child.extended_startup);
    EXPECT_EQ(child.parent_process_id, local.sim.own_process_id());
    EXPECT_EQ(child.environment_account, sim::sids::user);
    const auto blocks =
        local.sim.journal().of<sim::EnvironmentBlockRecord>(Call::create_environment_block);
    ASSERT_EQ(blocks.size(), 1u);
    // TOKEN_QUERY with TOKEN_DUPLICATE, the rights Windows needs to build an environment from a
    // token.
    EXPECT_EQ(blocks[0].token_access, 0x000Au);
    // Nothing of the caller's own environment is mixed into the account's.
    EXPECT_FALSE(blocks[0].inherit);
    EXPECT_EQ(local.sim.journal().of<std::uint32_t>(Call::system_directory),
              std::vector<std::uint32_t>{1024});
    // TokenElevation is asked only of a full token.
    EXPECT_EQ(local.sim.journal().count(Call::token_elevation), 0);
    EXPECT_EQ(local.sim.journal().count(Call::shell_window), 0);
    EXPECT_TRUE(
        local.sim.journal().of<sim::AttributeListRecord>(Call::initialize_attribute_list).empty());
    EXPECT_TRUE(local.sim.journal().of<sim::ProcessOpen>(Call::open_process).empty());
  }
}

TEST_F(StandardUserStartTest, FullyElevatedStartsTheChildUnderTheShellWithItsStandardToken) {
  as_full_administrator();
  {
    auto started = start();
    ASSERT_TRUE(started.has_value()) << started.error().technical_text();
    ASSERT_EQ(sim.processes_created().size(), 1u);
    EXPECT_EQ(started->process_id, sim.processes_created()[0].process_id);
  }
  const sim::ProcessRecord& child = sim.processes_created()[0];
  // This process creates the child, but Windows gives a child with an assigned parent the token of
  // that parent. Elevation, type and account are therefore expected to be those of the shell.
  EXPECT_EQ(child.parent_process_id, shell_pid);
  EXPECT_FALSE(child.elevated);
  EXPECT_EQ(child.elevation_type, os::elevation_type::default_type);
  EXPECT_EQ(child.account, sim::sids::user);
  // The direct start's 0x08000400 plus 0x00080000, the flag that announces the extended startup
  // data carrying the parent.
  EXPECT_EQ(child.creation_flags, 0x08080400u);
  EXPECT_TRUE(child.extended_startup);
  EXPECT_FALSE(child.inherit_handles);
  EXPECT_EQ(child.command_line, expected_command_line);
  EXPECT_EQ(child.current_directory, u"C:\\Windows\\system32");
  EXPECT_EQ(child.environment_account, sim::sids::user);

  const auto opens = sim.journal().of<sim::ProcessOpen>(Call::open_process);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].process_id, shell_pid);
  EXPECT_EQ(opens[0].access, 0x00101080u);
  EXPECT_FALSE(opens[0].inherit);
  const auto token_opens = sim.journal().of<sim::ProcessTokenOpen>(Call::open_token_of_process);
  ASSERT_EQ(token_opens.size(), 1u);
  EXPECT_EQ(token_opens[0].process_id, shell_pid);
  // Query access is enough, as this token is just examined: the child gets its rights through its
  // parent, not from a copy made here.
  EXPECT_EQ(token_opens[0].access, 0x0008u);
  // One attribute, its size rounded up to 8 bytes, set to the shell's handle.
  const auto lists = sim.journal().of<sim::AttributeListRecord>(Call::initialize_attribute_list);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].attribute_count, 1u);
  EXPECT_EQ(lists[0].size % 8, 0u);
  const auto updates = sim.journal().of<sim::AttributeUpdate>(Call::update_attribute_list);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].attribute, 0x00020000u);
  EXPECT_EQ(updates[0].process_id, shell_pid);
  EXPECT_EQ(updates[0].size, 8u);
  // The own token: TOKEN_QUERY for the elevation and the user, TOKEN_QUERY
  // with TOKEN_DUPLICATE for the environment.
  EXPECT_EQ(sim.token_accesses(), (std::vector<std::uint32_t>{0x8, 0x8, 0xA}));
  EXPECT_TRUE(sim.journal().of<std::u16string>(Call::lookup_privilege_value).empty());
}

TEST_F(StandardUserStartTest, WithoutAShellNothingStarts) {
  as_full_administrator();
  // The shell window, and what GetWindowThreadProcessId gives for it.
  struct Case {
    const char* name;
    std::uintptr_t window;
    std::uint32_t thread;
    std::uint32_t process;
  };
  // The zero comes at a different step in each case: no window, a window without a thread, a
  // thread without a process id. None of them may lead to OpenProcess, which the check for no
  // opens confirms.
  for (const Case c : {Case{"no shell window", 0, 0, 0}, Case{"no thread", 0x10010, 0, shell_pid},
                       Case{"no process id", 0x10010, 3004, 0}}) {
    SCOPED_TRACE(c.name);
    sim.set_shell_window(c.window, c.thread, c.process);
    const auto started = start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind(), Kind::noShell);
  }
  EXPECT_TRUE(sim.journal().of<sim::ProcessOpen>(Call::open_process).empty());
  EXPECT_TRUE(sim.processes_created().empty());
}

TEST_F(StandardUserStartTest, AShellThatIsNotTheUsersStandardTokenIsRefused) {
  as_full_administrator();
  // Another account's process grants an administrator nothing; the
  // privilege an elevated administrator holds opens it.
  sim.set_token_privileges({u"SeDebugPrivilege"});
  struct Case {
    const char* name;
    std::string account;
    std::uint32_t type;
    bool elevated;
  };
  // Each case breaks one rule. The first shell is not elevated but belongs to another account; the
  // second belongs to the right user but is fully elevated, and its child would be too.
  for (const Case& c :
       {Case{"another account", sim::sids::other_user, os::elevation_type::limited, false},
        Case{"elevated shell", sim::sids::user, os::elevation_type::full, true}}) {
    SCOPED_TRACE(c.name);
    sim::SimProcess shell;
    shell.process_id = shell_pid;
    shell.account = c.account;
    shell.elevation_type = c.type;
    shell.elevated = c.elevated;
    sim.set_shell_process(shell);
    const auto started = start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind(), Kind::noStandardToken);
  }
  EXPECT_TRUE(sim.processes_created().empty());
}

TEST_F(StandardUserStartTest, ShellDeniedWithoutSeDebugPrivilegeIsCodeFive) {
  as_full_administrator();
  shell_refusing_open();
  // The token lacks the privilege, so there is nothing to enable, and the denial of the first open
  // is what gets reported.
  expect_windows_failure(start(), 5);
  // One open: AdjustTokenPrivileges returned TRUE, but ERROR_NOT_ALL_ASSIGNED
  // means the privilege was not enabled.
  EXPECT_EQ(sim.journal().of<sim::ProcessOpen>(Call::open_process).size(), 1u);
  EXPECT_EQ(sim.journal().of<std::u16string>(Call::lookup_privilege_value),
            std::vector<std::u16string>{u"SeDebugPrivilege"});
  const auto adjustments =
      sim.journal().of<sim::PrivilegeAdjustmentRecord>(Call::adjust_token_privilege);
  ASSERT_EQ(adjustments.size(), 1u);
  EXPECT_EQ(adjustments[0].token_access, 0x0028u);
  EXPECT_EQ(adjustments[0].luid, 20u);
  EXPECT_EQ(adjustments[0].attributes, 0x2u);
  EXPECT_TRUE(sim.processes_created().empty());
}

TEST_F(StandardUserStartTest, ShellDeniedOpensAgainWithSeDebugPrivilegeEnabled) {
  as_full_administrator();
  shell_refusing_open();
  sim.set_token_privileges({u"SeDebugPrivilege"});
  {
    auto started = start();
    ASSERT_TRUE(started.has_value()) << started.error().technical_text();
  }
  const auto opens = sim.journal().of<sim::ProcessOpen>(Call::open_process);
  // The first open is denied, the privilege is enabled, and the second open asks for the same
  // access again.
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1].access, 0x00101080u);
  EXPECT_TRUE(sim.privilege_enabled(u"SeDebugPrivilege"));  // and stays so
  ASSERT_EQ(sim.processes_created().size(), 1u);
  EXPECT_EQ(sim.processes_created()[0].parent_process_id, shell_pid);
}

TEST_F(StandardUserStartTest, TheSecondOpenReportsItsOwnCode) {
  as_full_administrator();
  shell_refusing_open();
  sim.set_token_privileges({u"SeDebugPrivilege"});
  // The third argument picks the second open. The first is still denied with 5 by the shell's
  // descriptor, so 1450 shows that the later code is the one reported.
  sim.fail(Call::open_process, 1450, 2);
  expect_windows_failure(start(), 1450);
}

TEST_F(StandardUserStartTest, AnotherOpenFailureIsNotRetriedWithThePrivilege) {
  as_full_administrator();
  // Code 87 is no denial of access, so the privilege could not help, and it is not even looked up.
  sim.fail(Call::open_process, 87);
  expect_windows_failure(start(), 87);
  EXPECT_TRUE(sim.journal().of<std::u16string>(Call::lookup_privilege_value).empty());
}

TEST_F(StandardUserStartTest, ALockedProgramIsRetriedEvery250MsForTenSeconds) {
  as_full_administrator();
  // Held by a scanner without sharing: for 3 s the start succeeds once it
  // lets go; for 11 s the start gives up at 10 s.
  struct Case {
    std::uint64_t held_ms;
    bool starts;
    std::uint64_t elapsed_ms;
    int attempts;
  };
  // The first attempt is made at once and one more follows after each 250 ms: 3000 / 250 = 12
  // waits make 13 attempts, and 10000 / 250 = 40 waits make 41. In the second case the file is
  // still held when the limit is reached.
  for (const Case c : {Case{3'000, true, 3'000, 13}, Case{11'000, false, 10'000, 41}}) {
    SCOPED_TRACE(c.held_ms);
    testing::FreshSim local;
    local.sim.add_program(program, sim::scripts::run_forever());
    local.sim.set_token(os::elevation_type::full, true);
    local.sim.hold_file(program, 0, c.held_ms);
    const std::uint64_t begin = local.sim.now_ms();
    {
      auto started = start_as_standard_user(local.system, program, arguments);
      EXPECT_EQ(started.has_value(), c.starts);
      if (!started) {
        EXPECT_EQ(started.error().kind(), Kind::programBusy);
        ASSERT_NE(started.error().nested_error(), nullptr);
        // The sharing violation, code 32, is kept as the nested error, so the cause is not lost
        // behind programBusy.
        EXPECT_EQ(started.error().nested_error()->windows_code(), 32u);
      }
    }
    EXPECT_EQ(local.sim.now_ms() - begin, c.elapsed_ms);
    EXPECT_EQ(local.sim.journal().count(Call::create_process), c.attempts);
    // Lets the hold run out before this machine is discarded; in the second case 1 s of it is
    // left.
    local.sim.run_for(c.held_ms);
  }
}

TEST_F(StandardUserStartTest, ASystemDirectoryThatDoesNotFitIsNoSystemDirectory) {
  // 3 + 1021 = 1024 characters, and the terminating zero makes 1025, one more than the 1024 the
  // start provides room for.
  sim.set_system_directory(u"C:\\" + std::u16string(1021, u'd'));
  const auto started = start();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().kind(), Kind::noSystemDirectory);
  EXPECT_TRUE(sim.processes_created().empty());
}

TEST_F(StandardUserStartTest, EveryFailingCallReleasesWhatWasTaken) {
  struct Case {
    Call call;
    // Picks which call of the same kind fails, counted from 1; the own token, for example, is
    // opened three times.
    int nth;
    std::uint32_t code;
    Kind kind;  // service: a Windows failure with `code`
  };
  // The rows follow the elevated start from its first query to the creation of the child, and nth
  // has to be adjusted when a call of the same kind is added earlier. The open of the shell fails
  // with 87, since 5 would set off the attempt with the privilege. The size query has no row,
  // because its own failure is not reported; the last test covers it.
  const Case cases[] = {
      {Call::open_process_token, 1, 5, Kind::service},  // own token, elevation
      {Call::token_elevation_type, 1, 6, Kind::service},
      {Call::token_elevation, 1, 6, Kind::service},
      {Call::shell_window, 1, 1, Kind::noShell},
      {Call::window_thread_process_id, 1, 1400, Kind::noShell},
      {Call::open_process, 1, 87, Kind::service},
      {Call::open_token_of_process, 1, 5, Kind::service},
      {Call::open_process_token, 2, 5, Kind::service},  // own token, user
      {Call::token_user, 1, 122, Kind::service},
      {Call::token_user, 2, 122, Kind::service},
      {Call::token_elevation_type, 2, 6, Kind::service},  // of the shell's token
      {Call::system_directory, 1, 8, Kind::noSystemDirectory},
      {Call::initialize_attribute_list, 1, 8, Kind::service},
      {Call::update_attribute_list, 1, 87, Kind::service},
      {Call::open_process_token, 3, 5, Kind::service},  // own token, environment
      {Call::create_environment_block, 1, 1008, Kind::service},
      {Call::create_process, 1, 2, Kind::service},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(static_cast<int>(c.call)) + " #" + std::to_string(c.nth));
    testing::FreshSim local;
    local.sim.add_program(program, sim::scripts::run_forever());
    local.sim.set_token(os::elevation_type::full, true);
    local.sim.fail(c.call, c.code, c.nth);
    {
      const auto started = start_as_standard_user(local.system, program, arguments);
      ASSERT_FALSE(started.has_value());
      EXPECT_EQ(started.error().kind(), c.kind) << started.error().technical_text();
      if (c.kind == Kind::service) {
        EXPECT_EQ(started.error().windows_code(), c.code);
      }
    }
    // The last row fails the creation itself, so no case may leave a child behind.
    EXPECT_TRUE(local.sim.processes_created().empty());
  }
}

TEST_F(StandardUserStartTest, AFailedSizeQueryOnlyCostsTheSize) {
  // The size query's status is ignored: a failure that leaves the size 0
  // shows up when the list of that size cannot be initialised.
  as_full_administrator();
  sim.fail(Call::attribute_list_size, 87);
  // Code 122, an insufficient buffer, comes from initialising the list with size 0; the 87 of the
  // size query does not surface.
  expect_windows_failure(start(), 122);
}

}  // namespace
}  // namespace nevik::taskmgr
