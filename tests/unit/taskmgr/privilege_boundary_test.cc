// The privilege boundary that the recovery program and the handshake rest
// on, on the machine as Windows ships it with the privileged folder as an
// elevated installer made it: a standard user (medium integrity, not an
// administrator) cannot write or replace the recovery record, take the
// installation lock, put a file into the privileged folder, or open or
// signal the events of a handshake made for another account; the elevated
// administrator can do each.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "recover/restore_machine.h"
#include "sim_fixture.h"
#include "taskmgr/entrypoints/recover/restore.h"
#include "taskmgr/entrypoints/start/interface_start.h"
#include "taskmgr/recovery_record.h"

namespace nevik::taskmgr {
namespace {

using namespace restore_machine;

struct Who {
  const char* name;
  std::uint32_t elevation_type;
  bool elevated;
};
const Who standard_user{"standard user", os::elevation_type::default_type, false};
const Who elevated_administrator{"elevated administrator", os::elevation_type::full, true};

void become(sim::SimWindows& s, const Who& who) { s.set_token(who.elevation_type, who.elevated); }

// What an attempt came to: the Windows code it failed with (0: it
// succeeded), and whether what it was to change has changed.
struct Outcome {
  std::uint32_t code = 0;
  bool changed = false;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{code " << o.code << ", changed " << o.changed << "}";
  }
};

std::uint32_t code_of(const std::expected<void, TaskmgrError>& result) {
  if (result) return 0;
  return result.error().windows_code().value_or(0xFFFFFFFFu);
}

// The open of install.lock exactly as the restore makes it, taken from an
// elevated restore of a machine of its own.
os::FileOpen restores_lock_open() {
  Machine m;
  EXPECT_TRUE(restore_task_manager(m.system).has_value());
  for (const os::FileOpen& open : m.sim.file_opens()) {
    if (open.path == lock) return open;
  }
  ADD_FAILURE() << "the restore did not open install.lock";
  return os::FileOpen{};
}

TEST(PrivilegeBoundary, ThePrivilegedPartOfTheInstallationIsTheElevatedAdministratorsAlone) {
  const os::FileOpen lock_open = restores_lock_open();
  struct Case {
    const char* name;
    std::function<Outcome(Machine&, const Who&)> attempt;
  };
  const Case cases[] = {
      {"writing the recovery record",
       [](Machine& m, const Who& who) {
         become(m.sim, who);
         const auto written = write_recovery_record(m.system, folder, journal(Phase::active));
         return Outcome{code_of(written), m.sim.exists(record)};
       }},
      {"replacing the recovery record",
       [](Machine& m, const Who& who) {
         EXPECT_TRUE(write_recovery_record(m.system, folder, journal(Phase::active)).has_value());
         become(m.sim, who);
         const auto written = write_recovery_record(m.system, folder, journal(Phase::restoring));
         // Read back as the product reads it, by the same account.
         const auto read = read_recovery_record(m.system, folder);
         EXPECT_TRUE(read.has_value() && read->has_value());
         const bool replaced = read && *read && (*read)->phase == Phase::restoring;
         return Outcome{code_of(written), replaced};
       }},
      {"taking the installation lock",
       [&lock_open](Machine& m, const Who& who) {
         become(m.sim, who);
         const auto opened = m.system.files.create_file(lock_open);
         return Outcome{opened ? 0u : opened.error(), m.sim.exists(lock)};
       }},
      {"putting a file into the privileged folder",
       [](Machine& m, const Who& who) {
         become(m.sim, who);
         const std::u16string planted = folder + u"\\version.dll";
         const auto created = m.system.files.create_file(
             os::FileOpen{planted, os::access::generic_write, 0, os::disposition::create_new, 0x80});
         return Outcome{created ? 0u : created.error(), m.sim.exists(planted)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Who& who : {standard_user, elevated_administrator}) {
      SCOPED_TRACE(who.name);
      Machine m;
      EXPECT_EQ(c.attempt(m, who), who.elevated ? (Outcome{0, true}) : (Outcome{5, false}));
    }
  }
}

TEST(PrivilegeBoundary, AnotherStandardAccountCannotOpenOrSignalAHandshakesEventsAnAdministratorCan) {
  using testing::installed::window;
  constexpr std::uint32_t other_process = 5000;
  for (const Who& who : {standard_user, elevated_administrator}) {
    SCOPED_TRACE(who.name);
    testing::FreshSim m;
    // The handshake is made for the signed-in user; another account tries
    // its events before the window has even started.
    sim::SimProcess other;
    other.process_id = other_process;
    other.account = sim::sids::other_user;
    other.elevation_type = who.elevation_type;
    other.elevated = who.elevated;
    m.sim.add_process(other);
    testing::installed::add_window(m.sim);
    int probed = 0;
    m.sim.on_call(sim::Call::create_process, [&] {
      const auto events = m.sim.journal().of<sim::EventCreation>(sim::Call::create_event);
      ASSERT_EQ(events.size(), 3u);
      for (const sim::EventCreation& event : events) {
        const std::u16string& name = event.name.value();
        SCOPED_TRACE(text::to_utf8(name));
        // The rights the window opens them with: SYNCHRONIZE,
        // EVENT_MODIFY_STATE, EVENT_QUERY_STATE.
        EXPECT_EQ(m.sim.process_open_event(other_process, name, 0x00100003), who.elevated);
        EXPECT_EQ(m.sim.process_set_event(other_process, name), who.elevated);
        EXPECT_EQ(m.sim.event_signalled(name), who.elevated);
        ++probed;
      }
    });
    (void)start_interface(m.system, window, sim::sids::user, true);
    EXPECT_EQ(probed, 3);
    m.sim.end_process(other_process, 0);
  }
}

}  // namespace
}  // namespace nevik::taskmgr
