#pragma once
// Task Manager's Debugger value on the simulated machine, set and read as
// another program would.

#include <optional>

#include "contract/registry_values.h"
#include "os-sim/sim_windows.h"
#include "taskmgr/ifeo_key.h"

namespace nevik::testing {

inline void put_debugger(sim::SimWindows& sim, const taskmgr::Value& value) {
  sim.put_registry_value(ifeo_key_path, u"Debugger", value.kind, value.bytes);
}

inline std::optional<taskmgr::Value> stored_debugger(const sim::SimWindows& sim) {
  const auto stored = sim.registry_value(ifeo_key_path, u"Debugger");
  if (!stored) return std::nullopt;
  return taskmgr::Value{stored->type, stored->bytes};
}

}  // namespace nevik::testing
