/*
 * Answers the clock interface directly from kernel32 and keeps no state of its own, so calls need
 * no order.
 */
#include "os-win32/win32_clock.h"

#include "os-win32/win32_internal.h"

namespace nevik::win32 {

// ---- Clock ----

std::uint64_t Clock::monotonic_ms() { return GetTickCount64(); }

void Clock::sleep_ms(std::uint32_t milliseconds) { Sleep(milliseconds); }

os::LocalTime Clock::local_time() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return os::LocalTime{now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                       now.wHour, now.wMinute, now.wSecond,   now.wMilliseconds};
}

std::uint64_t Clock::precise_system_time() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // The two 32-bit halves form one UTC count of 100 ns units: high 1 and low 2 give 4294967298.
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

}  // namespace nevik::win32
