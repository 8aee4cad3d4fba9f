#pragma once
// Base fixture for tests against the simulated Windows: every test ends by
// proving that it released every object it opened.

#include <gtest/gtest.h>

#include "os-sim/sim_windows.h"

namespace nevik::testing {

class SimTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(sim.open_object_count(), 0u) << sim.describe_open_objects();
  }

  sim::SimWindows sim;
  os::System system = sim.system();
};

}  // namespace nevik::testing
