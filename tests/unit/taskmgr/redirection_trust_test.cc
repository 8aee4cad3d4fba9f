// Redirection trust in both programs: an elevated mode follows no junction
// that a non-administrator made, from before its first file operation on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installed_machine.h"
#include "sim_fixture.h"
#include "taskmgr/entrypoints/launcher/launcher_main.h"
#include "taskmgr/entrypoints/recover/recover_main.h"

namespace nevik::taskmgr {
namespace {

using sim::Call;

using testing::installed::launcher;
using testing::installed::recover;

struct Mode {
  const char* name;
  bool recovery_program;  // else the launcher
  std::u16string arguments;
};

// Every mode that does anything, in each program.
const Mode modes[] = {
    {"--native", false, u"--native"},
    {"--task-manager", false, u"--task-manager C:\\Windows\\system32\\Taskmgr.exe /7"},
    {"--probe-ui", false, u"--probe-ui nevik-taskmgr-ui.exe S-1-5-21-1111-2222-3333-1001"},
    {"--nevik-launch", false, u"--nevik-launch 1.2.3"},
    {"relaunch", true, u""},
    {"--restore", true, u"--restore"},
    {"--uninstall-check", true, u"--uninstall-check"},
};

struct Token {
  const char* name;
  std::uint32_t elevation_type;
  bool elevated;
};

struct Outcome {
  int exit_code = 0;
  std::vector<Call> calls;
  std::vector<std::uint32_t> trust;  // the flags of every policy set
};

Outcome run(const Mode& mode, const Token& token, bool policy_refused = false) {
  testing::FreshSim fresh;
  sim::SimWindows& sim = fresh.sim;
  const std::u16string& program = mode.recovery_program ? recover : launcher;
  sim.set_own_program_path(program);
  sim.add_program(recover, sim::scripts::exit_after(10, 0));  // the relaunched instance
  testing::installed::lay_out(sim);
  sim.set_token(token.elevation_type, token.elevated);
  // As Windows before the policy existed refuses it.
  if (policy_refused) sim.fail_always(Call::set_redirection_trust_policy, 87);
  sim.set_command_line(u"\"" + program + u"\" " + mode.arguments);
  Outcome ran;
  ran.exit_code = mode.recovery_program ? recover_main(fresh.system, recover_operations())
                                        : launcher_main(fresh.system);
  ran.calls = sim.journal().calls();
  ran.trust = sim.journal().of<std::uint32_t>(Call::set_redirection_trust_policy);
  return ran;
}

// Elevated (with or without a split token): the command line, the token's
// elevation, then EnforceRedirectionTrust before anything else. Not
// elevated: the policy is never set, so a profile moved through a junction
// still works.
TEST(RedirectionTrust, AnElevatedModeSetsItBeforeAnythingElseAStandardOneNever) {
  const Token tokens[] = {
      {"standard user", 1, false},
      {"administrator without elevation", 3, false},
      {"elevated administrator", 2, true},
      {"elevated without a split token", 1, true},
  };
  for (const Mode& mode : modes) {
    for (const Token& token : tokens) {
      SCOPED_TRACE(std::string(mode.name) + ", " + token.name);
      const Outcome ran = run(mode, token);
      if (!token.elevated) {
        EXPECT_TRUE(ran.trust.empty());
        continue;
      }
      EXPECT_EQ(ran.trust, std::vector<std::uint32_t>{0x1});
      ASSERT_GE(ran.calls.size(), 4u);
      EXPECT_EQ(std::vector<Call>(ran.calls.begin(), ran.calls.begin() + 4),
                (std::vector<Call>{Call::command_line, Call::open_process_token,
                                   Call::token_elevation, Call::set_redirection_trust_policy}));
    }
  }
}

// Where Windows refuses the policy, every mode does exactly what it does
// with it.
TEST(RedirectionTrust, ARefusedPolicyChangesNothing) {
  const Token elevated{"elevated administrator", 2, true};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const Outcome with = run(mode, elevated);
    const Outcome refused = run(mode, elevated, true);
    EXPECT_EQ(refused.exit_code, with.exit_code);
    EXPECT_EQ(refused.calls, with.calls);
    EXPECT_EQ(refused.trust, std::vector<std::uint32_t>{0x1});
  }
}

// --probe-child and the command lines that are refused read the command
// line and nothing else: no token, no policy.
TEST(RedirectionTrust, ModesThatDoNothingReadNoToken) {
  const Token elevated{"elevated administrator", 2, true};
  const struct {
    Mode mode;
    int exit_code;
  } cases[] = {
      {{"--probe-child", false, u"--probe-child"}, 0},
      {{"--probe-child x", false, u"--probe-child x"}, 87},
      {{"--Native", false, u"--Native"}, 87},
      {{"--Restore", true, u"--Restore"}, 87},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.name);
    const Outcome ran = run(c.mode, elevated);
    EXPECT_EQ(ran.exit_code, c.exit_code);
    EXPECT_EQ(ran.calls, std::vector<Call>{Call::command_line});
  }
}

}  // namespace
}  // namespace nevik::taskmgr
