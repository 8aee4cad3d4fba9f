#pragma once
#include <cstdint>

namespace nevik::os {

// SYSTEMTIME as GetLocalTime fills it.
struct LocalTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day_of_week = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // GetTickCount64: milliseconds of a clock that never goes back.
  [[nodiscard]] virtual std::uint64_t monotonic_ms() = 0;
  // Sleep.
  virtual void sleep_ms(std::uint32_t milliseconds) = 0;
  // GetLocalTime.
  [[nodiscard]] virtual LocalTime local_time() = 0;
  // GetSystemTimePreciseAsFileTime: 100 ns intervals since 1601-01-01 UTC.
  [[nodiscard]] virtual std::uint64_t precise_system_time() = 0;
};

}  // namespace nevik::os
