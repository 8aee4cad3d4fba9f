#pragma once
// Messages of the simulated Windows: the system's message texts.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimMessages : public os::Messages, protected virtual SimPart {
 public:

  // ---- The seam ----
  os::Result<std::u16string, os::Win32Code> system_message(std::uint32_t code) override;
};

}  // namespace nevik::sim
