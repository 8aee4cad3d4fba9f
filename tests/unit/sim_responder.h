#pragma once

#include <cstdint>

#include "os-sim/sim_windows.h"

namespace nevik::sim::scripts {

// The product window's side of the readiness handshake. It reads the nonce
// (argument 2) and the mode word (argument 5) from its command line, opens
// the ready, commit and done events with SYNCHRONIZE, EVENT_MODIFY_STATE
// and EVENT_QUERY_STATE and, in "show", the foreground pipe, when there is
// one, as a client with SYNCHRONIZE, FILE_WRITE_DATA and
// FILE_READ_ATTRIBUTES; it exits with 5 when any of that is refused. It
// looks for commit every 10 ms.
enum class Handshake {
  ready_then_done,          // ready; done a while after commit; keeps running
  ready_never_done,         // ready; no done; keeps running
  ready_then_exit,          // ready, then exits with `exit_code` at once
  exit_zero_without_ready,  // exits with 0 and never signals
  exit_code_after_delay,    // exits with `exit_code` after `exit_after_ms`
  ready_late,               // ready after `late_ms`, then done after commit
};
struct HandshakeTiming {
  std::uint64_t ready_after_ms = 300;
  std::uint64_t done_after_ms = 100;   // after commit is seen
  std::uint64_t exit_after_ms = 1000;  // the exiting modes
  std::uint32_t exit_code = 5;
  std::uint64_t late_ms = 11000;
};
ProgramScript responder(Handshake behaviour, HandshakeTiming timing = {});

}  // namespace nevik::sim::scripts
