#include "os-sim/sim_state.h"

namespace nevik::sim {

void SimCom::queue_guids(std::vector<os::Guid> guids) {
  queued_guids_.insert(queued_guids_.end(), guids.begin(), guids.end());
}

const std::vector<os::Guid>& SimCom::guids_created() const { return guids_created_; }

namespace {

// splitmix64: a fixed sequence that looks random, so GUIDs differ in every
// digit and no test can rely on a pattern.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace

os::Result<os::Guid, os::HResult> SimCom::create_guid() {
  return journaled(*state_, Call::create_guid, call_arguments(), [&]() -> std::expected<os::Guid, os::HResult> {
    os::Guid guid;
    if (!queued_guids_.empty()) {
      guid = queued_guids_.front();
      queued_guids_.erase(queued_guids_.begin());
    } else {
      const std::uint64_t high = mix(2 * guid_sequence_);
      const std::uint64_t low = mix(2 * guid_sequence_ + 1);
      ++guid_sequence_;
      guid.data1 = static_cast<std::uint32_t>(high >> 32);
      guid.data2 = static_cast<std::uint16_t>(high >> 16);
      // A random GUID: version 4, RFC 4122 variant.
      guid.data3 = static_cast<std::uint16_t>((high & 0x0FFF) | 0x4000);
      for (std::size_t i = 0; i < 8; ++i) {
        guid.data4[i] = static_cast<std::uint8_t>(low >> (8 * (7 - i)));
      }
      guid.data4[0] = static_cast<std::uint8_t>((guid.data4[0] & 0x3F) | 0x80);
    }
    guids_created_.push_back(guid);
    return guid;
  });
}

}  // namespace nevik::sim
