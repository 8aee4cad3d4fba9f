// The waitable timer of the retry pause, against the simulated Windows and
// the real one under Wine.

#include <gtest/gtest.h>

#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

constexpr std::uint32_t timer_access = 0x00100002;  // SYNCHRONIZE | TIMER_MODIFY_STATE
constexpr std::int64_t in_250_ms = -2'500'000;      // relative, 100 ns units

// Unsignalled until it is due, then signalled: for one wait (a
// synchronization timer) or until it is set again (manual reset). Each set
// starts a new due time, as each pause of the retry does.
TEST_F(SeamContract, ATimerIsSignalledAtItsRelativeDueTime) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint32_t wait_after_due;  // a second wait once it was due
  };
  const Case cases[] = {
      {"synchronization", 0x0, os::wait::timeout},
      {"high resolution", 0x2, os::wait::timeout},
      {"manual reset", 0x1, os::wait::object_0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto timer = sys.sync.create_waitable_timer(c.flags, timer_access);
    ASSERT_TRUE(timer.has_value()) << timer.error();
    EXPECT_EQ(sys.sync.wait_one(*timer, 0), os::wait::timeout);  // never set
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(error_of(sys.sync.set_waitable_timer(*timer, in_250_ms)), os::error::success);
      const std::uint64_t before = sys.clock.monotonic_ms();
      EXPECT_EQ(sys.sync.wait_one(*timer, 0), os::wait::timeout);
      EXPECT_EQ(sys.sync.wait_one(*timer, 5'000), os::wait::object_0);
      // The tick count moves in steps of up to about 16 ms.
      EXPECT_GE(sys.clock.monotonic_ms() - before, 234u);
      EXPECT_EQ(sys.sync.wait_one(*timer, 0), c.wait_after_due);
    }
  }
}

// A set replaces the one before it, whether that one was due or not.
TEST_F(SeamContract, ASecondSetOfATimerReplacesTheDueTimeOfTheFirst) {
  auto timer = sys.sync.create_waitable_timer(0x2, timer_access);
  ASSERT_TRUE(timer.has_value()) << timer.error();
  ASSERT_EQ(error_of(sys.sync.set_waitable_timer(*timer, in_250_ms)), os::error::success);
  ASSERT_EQ(error_of(sys.sync.set_waitable_timer(*timer, -20'000'000)), os::error::success);  // 2 s
  EXPECT_EQ(sys.sync.wait_one(*timer, 1'000), os::wait::timeout);
  EXPECT_EQ(sys.sync.wait_one(*timer, 5'000), os::wait::object_0);
}

// The handle carries the rights asked for at the create: setting needs
// TIMER_MODIFY_STATE, waiting SYNCHRONIZE.
TEST_F(SeamContract, ATimerIsSetAndWaitedOnOnlyWithTheRightsItWasMadeWith) {
  auto wait_only = sys.sync.create_waitable_timer(0x2, os::access::synchronize);
  ASSERT_TRUE(wait_only.has_value()) << wait_only.error();
  EXPECT_EQ(error_of(sys.sync.set_waitable_timer(*wait_only, in_250_ms)), os::error::access_denied);

  auto set_only = sys.sync.create_waitable_timer(0x2, os::waitable_timer::modify_state);
  ASSERT_TRUE(set_only.has_value()) << set_only.error();
  EXPECT_EQ(error_of(sys.sync.set_waitable_timer(*set_only, in_250_ms)), os::error::success);
  EXPECT_EQ(error_of(sys.sync.wait_one(*set_only, 0)), os::error::access_denied);
}

// A flag the system does not know is refused, as Windows before 10 1803
// refuses the high-resolution one.
TEST_F(SeamContract, AnUnknownTimerFlagIsRefused) {
  if (host->under_wine()) {
    GTEST_SKIP() << "Wine 8.0 ignores every CreateWaitableTimerExW flag but manual reset, "
                    "so it accepts the high-resolution one and any other";
  }
  const auto timer = sys.sync.create_waitable_timer(0x4, timer_access);
  EXPECT_EQ(error_of(timer), os::error::invalid_parameter);
}

}  // namespace
}  // namespace nevik::contract
