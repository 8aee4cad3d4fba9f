#pragma once
// Base fixture for tests against the simulated Windows: every test ends by
// proving that it released every object it opened.

#include <gtest/gtest.h>

#include "os-sim/sim_windows.h"

namespace nevik::testing {

inline void expect_nothing_open(const sim::SimWindows& sim) {
  EXPECT_EQ(sim.open_object_count(), 0u) << sim.describe_open_objects();
}

class SimTest : public ::testing::Test {
 protected:
  void TearDown() override { expect_nothing_open(sim); }

  sim::SimWindows sim;
  os::System system = sim.system();
};

// A machine of its own, for a case that needs a fresh one (a table row, a
// second run); like SimTest, it fails the test if it goes while objects it
// handed out are still open.
struct FreshSim {
  FreshSim() = default;
  FreshSim(const FreshSim&) = delete;
  FreshSim& operator=(const FreshSim&) = delete;
  ~FreshSim() { expect_nothing_open(sim); }

  sim::SimWindows sim;
  os::System system = sim.system();
};

}  // namespace nevik::testing
