#pragma once
// The ways the elevated instance's start fails, as rows for the tests of the
// helper that starts it and of the recovery program's relaunch through it:
// what the machine does, and the failure's text that the caller gets.

#include <functional>
#include <ostream>

#include "os-sim/sim_windows.h"

namespace nevik::testing {

struct HelperFailure {
  const char* name;
  friend void PrintTo(const HelperFailure& c, std::ostream* out) { *out << c.name; }
  std::function<void(sim::SimWindows&)> arrange;
  const char* text;
};

inline const HelperFailure consent_declined{
    "consent_declined", [](sim::SimWindows& s) { s.set_consent(sim::Consent::decline); },
    "(cancelled; code=1223 (0x000004c7))"};

inline const HelperFailure no_process_handle{
    "no_process_handle", [](sim::SimWindows& s) { s.set_shell_execute_without_process(true); },
    "maintenance helper failed to start"};

}  // namespace nevik::testing
