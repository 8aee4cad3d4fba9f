#pragma once
// The clock over kernel32: tick count, sleep, local and precise system time.
// Pulls in no Windows header.

#include "os/clock.h"

namespace nevik::win32 {

class Clock final : public os::Clock {
 public:
  [[nodiscard]] std::uint64_t monotonic_ms() override;
  void sleep_ms(std::uint32_t milliseconds) override;
  [[nodiscard]] os::LocalTime local_time() override;
  [[nodiscard]] std::uint64_t precise_system_time() override;
};

}  // namespace nevik::win32
