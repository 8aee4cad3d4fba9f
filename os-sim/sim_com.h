#pragma once
// Com of the simulated Windows: CoCreateGuid.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimCom : public os::Com, protected virtual SimPart {
 public:
  const std::vector<os::Guid>& guids_created() const;
  // The GUIDs CoCreateGuid hands out next, before its own (random-looking,
  // version 4) sequence.
  void queue_guids(std::vector<os::Guid> guids);

  // ---- The seam ----
  os::Result<os::Guid, os::HResult> create_guid() override;

 private:
  std::vector<os::Guid> queued_guids_;
  std::vector<os::Guid> guids_created_;
  std::uint64_t guid_sequence_ = 0;
};

}  // namespace nevik::sim
