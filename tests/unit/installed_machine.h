#pragma once
// The simulated machine once the product is installed, as every test that
// needs one sets it up: the privileged folder as the elevated installer
// leaves it below Program Files (Administrators' own, with Program Files'
// inherited entries: os-sim gives it those by itself), the files the product
// keeps there, the window program answering the handshake, and Windows Task
// Manager as a program that runs until it is ended. Also the descriptor of
// the handshake objects and the check of the three events.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "call_result.h"
#include "os-sim/sim_windows.h"
#include "sim_fixture.h"
#include "sim_responder.h"
#include "taskmgr/account_check.h"

namespace nevik::testing {
namespace installed {

inline const std::u16string folder = u"C:\\Program Files\\Nevik Privileged";
inline const std::u16string record = folder + u"\\taskmgr-recovery.json";
inline const std::u16string lock = folder + u"\\install.lock";
inline const std::u16string probe_record = folder + u"\\taskmgr-probe.txt";
inline const std::u16string probe_program = folder + u"\\nevik-taskmgr-probe.exe";
inline const std::u16string error_report = folder + u"\\taskmgr-error.json";
inline const std::u16string launcher = folder + u"\\nevik-taskmgr-launcher.exe";
inline const std::u16string recover = folder + u"\\nevik-taskmgr-recover.exe";
inline const std::u16string window = folder + u"\\nevik-taskmgr-ui.exe";
inline const std::u16string taskmgr = u"C:\\Windows\\system32\\taskmgr.exe";

// The report an elevated recovery program leaves when its restore's
// verification failed.
inline constexpr std::string_view verify_failed_report =
    R"({"step":"restore","error":{"kind":"verifyFailed"}})";

// An object given to the simulated user, readable by Users as an
// inspection needs: what the product must refuse to trust.
inline const std::u16string user_owned =
    u"O:S-1-5-21-1111-2222-3333-1001D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

// The descriptor of the handshake's events and pipe for the simulated user:
// SYSTEM and Administrators all, the account SYNCHRONIZE, EVENT_MODIFY_STATE
// and EVENT_QUERY_STATE, no write up from below medium integrity.
inline const std::u16string handshake_sddl =
    u"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100083;;;S-1-5-21-1111-2222-3333-1001)S:(ML;;NW;;;ME)";

inline void make_folder(sim::SimWindows& sim) { sim.make_directories(folder); }

inline void add_task_manager(sim::SimWindows& sim) {
  sim.add_program(taskmgr, sim::scripts::run_forever());
}

// A window program in the folder, `image` by name, answering as `behaviour`.
inline void add_window(sim::SimWindows& sim,
                       sim::scripts::Handshake behaviour = sim::scripts::Handshake::ready_then_done,
                       const std::u16string& image = u"nevik-taskmgr-ui.exe") {
  sim.add_program(folder + u"\\" + image, sim::scripts::responder(behaviour));
}

// The folder and Windows Task Manager, as the launcher finds them.
inline void lay_out(sim::SimWindows& sim) {
  make_folder(sim);
  add_task_manager(sim);
}

// The three events of one handshake, `prefix` followed by ready, commit and
// done, made in that order: manual reset, not signalled, not inherited,
// under the handshake descriptor.
inline void expect_handshake_events(const sim::SimWindows& sim, const std::u16string& prefix) {
  const auto events = sim.journal().of<sim::EventCreation>(sim::Call::create_event);
  ASSERT_EQ(events.size(), 3u);
  const std::u16string names[] = {prefix + u"ready", prefix + u"commit", prefix + u"done"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].name, names[i]);
    EXPECT_TRUE(events[i].manual_reset);
    EXPECT_FALSE(events[i].initially_signalled);
    EXPECT_EQ(events[i].sddl, handshake_sddl);
    EXPECT_FALSE(events[i].inherit_handle);
  }
}

}  // namespace installed

// A test on the installed machine with the launcher's standard user: the
// folder and Windows Task Manager are there; the window program, the record
// and anything else are each test's own.
class InstalledMachineTest : public SimTest {
 protected:
  void SetUp() override { installed::lay_out(sim); }

  // Another process (an administrator) tries to move `program` and the
  // folder away while the window starts and while it is committed; the
  // codes of its attempts, in order.
  const std::vector<os::Win32Code>& replace_during_start(const std::u16string& program,
                                                         const std::u16string& moved_to) {
    const auto try_replacing = [this, program, moved_to] {
      sim.as_administrator([&] {
        replacement_attempts_.push_back(error_of(sim.move_file(program, moved_to, 0)));
        replacement_attempts_.push_back(
            error_of(sim.move_file(installed::folder, u"C:\\Program Files\\Elsewhere", 0)));
      });
    };
    sim.on_call(sim::Call::create_process, try_replacing);
    sim.on_call(sim::Call::set_event, try_replacing);
    return replacement_attempts_;
  }

 private:
  std::vector<os::Win32Code> replacement_attempts_;
};

}  // namespace nevik::testing
