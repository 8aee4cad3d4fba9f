#include "taskmgr/process_start.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "installed_machine.h"
#include "sim_fixture.h"

namespace nevik::taskmgr {
namespace {

using sim::Call;

const std::u16string& program = testing::installed::window;

// The calls that make up the attempts and the pauses between them.
std::vector<Call> attempts_and_pauses(const sim::SimWindows& sim) {
  std::vector<Call> kept;
  for (const Call call : sim.journal().calls()) {
    if (call == Call::create_process || call == Call::create_waitable_timer ||
        call == Call::set_waitable_timer || call == Call::wait || call == Call::sleep_ms) {
      kept.push_back(call);
    }
  }
  return kept;
}

// Starts the program while another process holds it unshared for
// `held_ms`; the result and how long the start took in virtual time.
struct HeldStart {
  std::expected<os::CreatedProcess, TaskmgrError> started;
  std::uint64_t elapsed_ms = 0;
};
HeldStart start_while_held(testing::FreshSim& fresh, std::uint64_t held_ms) {
  fresh.sim.add_program(program, sim::scripts::run_forever());
  fresh.sim.hold_file(program, 0, held_ms);
  // A pause that does not wait would spin at one virtual moment: after more
  // attempts than 10 s allow, time jumps past the hold and the window.
  fresh.sim.on_call(
      Call::create_process,
      [&fresh] {
        ADD_FAILURE() << "more than 41 attempts";
        fresh.sim.run_for(20'000);
      },
      42);
  os::ProcessCreation creation;
  creation.application_name = program;
  creation.command_line = u"\"" + program + u"\"";
  const std::uint64_t begin = fresh.sim.now_ms();
  auto started = create_process_while_busy(fresh.system, creation);
  return HeldStart{std::move(started), fresh.sim.now_ms() - begin};
}

// One high-resolution synchronization timer, made at the first pause and
// set afresh for each: 250 ms relative, waited on for at most 1 s.
TEST(RetryPause, EachPauseIsAHighResolutionTimerOf250Ms) {
  testing::FreshSim fresh;
  const sim::SimWindows& sim = fresh.sim;
  {
    const HeldStart held = start_while_held(fresh, 750);
    EXPECT_TRUE(held.started.has_value());
    EXPECT_EQ(held.elapsed_ms, 750u);
  }
  using C = Call;
  EXPECT_EQ(attempts_and_pauses(sim),
            (std::vector<Call>{C::create_process, C::create_waitable_timer, C::set_waitable_timer,
                               C::wait, C::create_process, C::set_waitable_timer, C::wait,
                               C::create_process, C::set_waitable_timer, C::wait,
                               C::create_process}));
  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION; TIMER_MODIFY_STATE | SYNCHRONIZE.
  using Creation = std::tuple<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(sim.journal().of<Creation>(Call::create_waitable_timer),
            (std::vector<Creation>{{0x2u, 0x00100002u}}));
  EXPECT_EQ(sim.journal().of<std::int64_t>(Call::set_waitable_timer),
            (std::vector<std::int64_t>(3, -2'500'000)));
  EXPECT_EQ(sim.journal().of<std::uint32_t>(Call::wait), (std::vector<std::uint32_t>(3, 1'000)));
}

struct FallbackCase {
  const char* name;
  Call failing;
};

// Whatever part of the timer fails, each pause is still 250 ms, as Sleep.
// A timer that could not be made is not asked for again.
TEST(RetryPause, FallsBackToSleepOf250MsWhenTheTimerFails) {
  const FallbackCase cases[] = {
      {"create refused as before Windows 10 1803", Call::create_waitable_timer},
      {"set failing", Call::set_waitable_timer},
      {"wait failing", Call::wait},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FreshSim fresh;
    fresh.sim.fail_always(c.failing, os::error::invalid_parameter);
    {
      const HeldStart held = start_while_held(fresh, 750);
      EXPECT_TRUE(held.started.has_value());
      EXPECT_EQ(held.elapsed_ms, 750u);
    }
    EXPECT_EQ(fresh.sim.journal().count(Call::create_process), 4);
    EXPECT_EQ(fresh.sim.journal().count(Call::create_waitable_timer), 1);
    EXPECT_EQ(fresh.sim.journal().of<std::tuple<std::uint32_t>>(Call::sleep_ms),
              (std::vector<std::tuple<std::uint32_t>>(3, {250u})));
  }
}

// 10 s of a busy program give attempts at 0, 250, ..., 10 000 ms: 41, with
// the timer and with Sleep alike.
TEST(RetryPause, TenSecondsOfABusyProgramGiveExactly41Attempts) {
  for (const bool timer : {true, false}) {
    SCOPED_TRACE(timer ? "timer" : "Sleep");
    testing::FreshSim fresh;
    if (!timer) fresh.sim.fail_always(Call::create_waitable_timer, os::error::invalid_parameter);
    {
      const HeldStart held = start_while_held(fresh, 12'000);
      ASSERT_FALSE(held.started.has_value());
      EXPECT_EQ(held.started.error().kind(), TaskmgrError::Kind::programBusy);
      EXPECT_EQ(held.elapsed_ms, 10'000u);
    }
    EXPECT_EQ(fresh.sim.journal().count(Call::create_process), 41);
    EXPECT_EQ(fresh.sim.journal().count(timer ? Call::set_waitable_timer : Call::sleep_ms), 40);
    fresh.sim.run_for(2'000);
  }
}

}  // namespace
}  // namespace nevik::taskmgr
