#pragma once
// Clock of the simulated Windows: virtual time.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimClock : public os::Clock, protected virtual SimPart {
 public:

  // ---- The seam ----
  std::uint64_t monotonic_ms() override;
  void sleep_ms(std::uint32_t milliseconds) override;
  os::LocalTime local_time() override;
  std::uint64_t precise_system_time() override;
};

}  // namespace nevik::sim
