// --uninstall-check through the recovery program's entry: what the caller
// sees (exit code, alert) and what happens to the key.

#include "taskmgr/entrypoints/recover/uninstall_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contract/registry_printers.h"
#include "restore_machine.h"
#include "taskmgr/entrypoints/recover/recover_main.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using sim::Call;
using namespace restore_machine;

// One row of the table: arrange prepares the machine and the other fields say what must hold after
// the run. An empty debugger_after means that no Debugger value is stored, whether or not the key
// exists.
struct Check {
  const char* name;
  bool elevated;
  std::function<void(sim::SimWindows&)> arrange;
  int exit_code;
  const char* alert;  // "" for none
  std::optional<Value> debugger_after;
  // True when the run must request an elevated instance. It is the request that counts, so it is
  // also true where the user declines or that instance fails.
  bool relaunched = false;
};

std::vector<Check> checks() {
  // Windows would start the same program from this path, but the command is compared exactly, so
  // the value counts as another tool's and stays.
  const Value lower_case{
      1,
      utf16_terminated(
          u"\"c:\\program files\\nevik privileged\\nevik-taskmgr-launcher.exe\" --task-manager")};
  Value unterminated = launch_command();
  // A UTF-16 unit takes two bytes, so this cuts off just the terminating NUL, and extra_nul below
  // gains a second one. Neither equals the launch command any more, and both are left alone even
  // when elevated.
  unterminated.bytes.resize(unterminated.bytes.size() - 2);
  Value extra_nul = launch_command();
  extra_nul.bytes.insert(extra_nul.bytes.end(), {0, 0});
  // The inner lambda holds its own copy of the value, because the rows are used after the locals
  // of this function are gone.
  const auto with = [](Value value) {
    return [value](sim::SimWindows& s) { put_debugger(s, value); };
  };
  // An absent or foreign value gives exit code 0 and stays as it is. The launch command is removed
  // when elevated and handed to an elevated instance otherwise. Each failure gives exit code 1 and
  // one alert, with the stored value unchanged.
  return {
      {"no key", false, [](auto&) {}, 0, "", std::nullopt},
      {"a key without Debugger", false, [](auto& s) { s.put_registry_key(ifeo_key); }, 0, "",
       std::nullopt},
      {"another tool's value", false, with(other_tool()), 0, "", other_tool()},
      {"the launch command as REG_EXPAND_SZ", false, with(Value{2, launch_command().bytes}), 0, "",
       Value{2, launch_command().bytes}},
      {"the launch command in other letter case", false, with(lower_case), 0, "", lower_case},
      {"the launch command without its terminator", true, with(unterminated), 0, "", unterminated},
      {"the launch command with a second terminator", true, with(extra_nul), 0, "", extra_nul},
      {"the launch command, elevated: restored here", true, with(launch_command()), 0, "",
       std::nullopt},
      {"the launch command beside UseFilter, elevated", true,
       [](auto& s) {
         // UseFilter is a REG_DWORD of 1, stored low byte first. Its presence beside Debugger must
         // not keep the launch command from being removed.
         put_debugger(s, launch_command());
         s.put_registry_value(ifeo_key, u"UseFilter", 4, {1, 0, 0, 0});
       },
       0, "", std::nullopt},
      {"the launch command, not elevated: the elevated instance restores", false,
       with(launch_command()), 0, "", launch_command(), true},
      {"the launch command, the consent declined", false,
       [](auto& s) {
         put_debugger(s, launch_command());
         s.set_consent(sim::Consent::decline);
       },
       1, "(cancelled; code=1223 (0x000004c7))", launch_command(), true},
      {"the launch command, the elevated instance failed", false,
       [](auto& s) {
         put_debugger(s, launch_command());
         // This replaces the script with exit code 0 that the test adds for the same path, so
         // arrange has to run after that call.
         s.add_program(recover, sim::scripts::exit_after(10, 1));
       },
       1, "maintenance helper exited with code 0x00000001", launch_command(), true},
      {"a value over 16384 bytes", true, with(Value{1, std::vector<std::uint8_t>(16385, 0x41)}), 1,
       "registry value too long", Value{1, std::vector<std::uint8_t>(16385, 0x41)}},
      {"the key cannot be opened", true,
       [](auto& s) {
         put_debugger(s, launch_command());
         // The value is there, but opening a key is refused with code 5. The check must report
         // this and not take the key for absent.
         s.set_registry_filter(
             [](const sim::RecordedCall& r) { return r.call == Call::reg_open_key; });
       },
       1, "(access denied; code=5 (0x00000005))", launch_command()},
      {"the privileged folder cannot be determined", true,
       [](auto& s) {
         put_debugger(s, launch_command());
         // This HRESULT wraps the Win32 code 2 in its low 16 bits, and the alert shows the
         // unwrapped code.
         s.set_known_folder_failure(os::known_folder::program_files,
                                    static_cast<os::HResult>(0x80070002));
       },
       1, "(not found; code=2 (0x00000002))", launch_command()},
      {"the running program's path unknown", false,
       [](auto& s) {
         put_debugger(s, launch_command());
         // Without elevation the program needs its own path to start itself again, so this failure
         // comes before any relaunch and relaunched stays false.
         s.fail(Call::own_program_path, 2);
       },
       1, "(not found; code=2 (0x00000002))", launch_command()},
  };
}

TEST(UninstallCheck, ExitCodesAlertsAndTheKeyAfterwards) {
  for (const Check& c : checks()) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.sim.set_token(c.elevated ? os::elevation_type::full : os::elevation_type::default_type,
                    c.elevated);
    // Plays the elevated instance: it exits with 0 and changes no registry value. In the
    // relaunched rows the launch command is therefore still stored, even where the run succeeds.
    m.sim.add_program(recover, sim::scripts::exit_after(10, 0));
    c.arrange(m.sim);
    m.sim.set_command_line(u"\"" + recover + u"\" --uninstall-check");

    EXPECT_EQ(recover_main(m.system, recover_operations()), c.exit_code);
    std::vector<std::string> alerts;
    for (const auto& box : m.sim.journal().of<sim::MessageBoxRecord>(Call::message_box)) {
      alerts.push_back(text::to_utf8(box.text));
    }
    // The first character is NUL in rows without an alert, which then expect an empty list.
    // Comparing whole lists also catches a second message box.
    EXPECT_EQ(alerts, *c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
    EXPECT_EQ(stored_debugger(m.sim), c.debugger_after);
    const auto executions = m.sim.journal().of<os::ShellExecution>(Call::shell_execute);
    if (c.relaunched) {
      ASSERT_EQ(executions.size(), 1u);
      EXPECT_EQ(executions[0].verb, u"runas");
      EXPECT_EQ(executions[0].file, recover);
      // The elevated instance is told to restore, not to run the check again.
      EXPECT_EQ(executions[0].parameters, u"\"--restore\"");
    } else {
      EXPECT_TRUE(executions.empty());
    }
  }
}

// What the check decides, beside another tool's value and a subkey: it
// leaves the key as it found it, never opens it for a change and opens no
// file. How the key is observed belongs to the observation's own tests.
TEST(UninstallCheck, ObservesTheWholeKeyAndChangesNothingUnlessItIsTheLaunchCommand) {
  Machine m;
  put_debugger(m.sim, other_tool());
  m.sim.put_registry_key(ifeo_key + u"\\filter");
  ASSERT_TRUE(uninstall_check(m.system).has_value());
  EXPECT_EQ(stored_debugger(m.sim), other_tool());
  // The count of 1 is Debugger itself, so nothing was added beside it.
  EXPECT_EQ(m.sim.registry_value_count(ifeo_key), 1u);
  EXPECT_TRUE(m.sim.registry_key_exists(ifeo_key + u"\\filter"));
  for (const Call write : {Call::reg_create_key, Call::reg_set_value, Call::reg_delete_value,
                           Call::reg_flush_key}) {
    EXPECT_EQ(m.sim.journal().count(write), 0) << static_cast<int>(write);
  }
  // The key may be opened for reading, so counting opens is not enough. The access mask of each
  // one is tested against 0x2 and 0x4, the two rights that would allow a change.
  for (const auto& r : m.sim.recorded_calls()) {
    if (r.call == Call::reg_open_key) {
      EXPECT_EQ(r.access & 0x6u, 0u);  // neither KEY_SET_VALUE nor KEY_CREATE_SUB_KEY
    }
  }
  EXPECT_TRUE(m.sim.file_opens().empty());
}

}  // namespace
}  // namespace nevik::taskmgr
