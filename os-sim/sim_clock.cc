/*
 * Serves the program's clock from state_->now, a count of virtual milliseconds. sleep_ms moves
 * that count by running the simulation, while the other calls derive their answers from it, so
 * they agree with each other at any moment.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {

std::uint64_t SimClock::monotonic_ms() {
  return journaled(*state_, Call::monotonic_ms, call_arguments(), [&]() -> std::uint64_t {
    return state_->now;
  });
}

void SimClock::sleep_ms(std::uint32_t milliseconds) {
  return journaled(*state_, Call::sleep_ms, call_arguments(milliseconds), [&]() -> void {
    // Actions that fall due during the sleep run inside this call, so the machine's state may
    // differ once it returns.
    state_->sim->run_for(milliseconds);
  });
}

os::LocalTime SimClock::local_time() {
  return journaled(*state_, Call::local_time, call_arguments(), [&]() -> os::LocalTime {
    using namespace std::chrono;
    // From a base of 09:04:31, 1500 ms after local_base_at gives 09:04:32.500.
    const auto at_now = state_->local_base + milliseconds{state_->now - state_->local_base_at};
    const auto days = floor<std::chrono::days>(at_now);
    const year_month_day date{days};
    const hh_mm_ss clock{at_now - days};
    os::LocalTime t;
    t.year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
    t.month = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
    t.day = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
    // Sunday counts as 0, so Friday 7 March 2025 gives 5.
    t.day_of_week = static_cast<std::uint16_t>(weekday{days}.c_encoding());
    t.hour = static_cast<std::uint16_t>(clock.hours().count());
    t.minute = static_cast<std::uint16_t>(clock.minutes().count());
    t.second = static_cast<std::uint16_t>(clock.seconds().count());
    t.milliseconds = static_cast<std::uint16_t>(clock.subseconds().count());
    return t;
  });
}

std::uint64_t SimClock::precise_system_time() {
  return journaled(*state_, Call::precise_system_time, call_arguments(), [&]() -> std::uint64_t {
    return sim_file_time(*state_);
  });
}

}  // namespace nevik::sim
