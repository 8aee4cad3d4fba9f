#pragma once
// Digests of the simulated Windows: SHA-256.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimDigests : public os::Digests, protected virtual SimPart {
 public:
  // ---- The seam ----
  os::Result<os::HashAlgorithm, os::NtStatus> open_sha256() override;
  os::Result<os::Hash, os::NtStatus> create_hash(const os::HashAlgorithm& algorithm) override;
  os::Result<void, os::NtStatus> hash_data(const os::Hash& hash, std::span<const std::byte> data) override;
  os::Result<void, os::NtStatus> finish_hash(const os::Hash& hash, std::span<std::byte> digest) override;
};

}  // namespace nevik::sim
