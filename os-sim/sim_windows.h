#pragma once
// A simulated Windows behind the seam, for unit tests. It runs on virtual
// time: sleeping and waiting advance a clock and run whatever the test
// scheduled for the moments passed, so a ten-second limit is tested exactly
// and at once. It models only what the programs' behaviour depends on:
// processes with scripts, tokens, named events, files and folders with
// owners, DACLs, attributes and share modes, known folders, the shell and
// message boxes, and a registry with typed raw values and per-key security.
// Every object handed out is counted until it is closed; every call is
// journaled.
//
// Each seam interface is one class (sim_<interface>.h) over the one machine
// (sim_state.h); SimWindows is all of them together, with the machine's
// time, objects, failures and journal.

#include "os-sim/sim_clock.h"
#include "os-sim/sim_environment.h"
#include "os-sim/sim_files.h"
#include "os-sim/sim_locale.h"
#include "os-sim/sim_processes.h"
#include "os-sim/sim_registry.h"
#include "os-sim/sim_security.h"
#include "os-sim/sim_shell.h"
#include "os-sim/sim_sync.h"
#include "os-sim/sim_file_security.h"
#include "os-sim/sim_com.h"
#include "os-sim/sim_messages.h"
#include "os-sim/sim_task_scheduler.h"
#include "os-sim/sim_identity.h"
#include "os-sim/sim_file_versions.h"
#include "os-sim/sim_digests.h"
#include "os-sim/sim_pipes.h"

namespace nevik::sim {

class SimWindows final : public os::ObjectCloser,
                         public SimClock,
                         public SimEnvironment,
                         public SimFiles,
                         public SimLocale,
                         public SimProcesses,
                         public SimRegistry,
                         public SimSecurity,
                         public SimShell,
                         public SimSync,
                         public SimFileSecurity,
                         public SimCom,
                         public SimMessages,
                         public SimTaskScheduler,
                         public SimIdentity,
                         public SimFileVersions,
                         public SimDigests,
                         public SimPipes {
 public:
  SimWindows();
  ~SimWindows();
  SimWindows(const SimWindows&) = delete;
  SimWindows& operator=(const SimWindows&) = delete;
  os::System system();
  // ---- Set-up and inspection by tests ----

  // Virtual time.
  std::uint64_t now_ms() const;
  void run_for(std::uint64_t ms);  // advance, running what is due
  void at(std::uint64_t delay_ms, std::function<void()> action);
  // Objects handed out and not yet closed.
  std::size_t open_object_count() const;
  std::string describe_open_objects() const;
  // Makes the `nth` next call of `call` (1 = the very next) fail with `code`.
  // A call whose result is an HRESULT or NTSTATUS takes a Win32 code in its
  // HRESULT_FROM_WIN32 (0x8007xxxx) or NTSTATUS_FROM_WIN32 (0xC007xxxx) form;
  // it cannot fail with 0, and CoUninitialize cannot fail at all (both stop
  // the test).
  void fail(Call call, std::uint32_t code, int nth = 1);
  // Makes every call of `call` fail with `code` from now on.
  void fail_always(Call call, std::uint32_t code);
  // Runs `action` just before the `nth` next call of `call` does its work:
  // another process acting at exactly that moment.
  void on_call(Call call, std::function<void()> action, int nth = 1);
  // Every call with its parameters and its result (sim_journal.h).
  const Journal& journal() const;
  // ---- The seam ----
  void close_object(os::ObjectKind kind, std::uintptr_t value) noexcept override;
};

}  // namespace nevik::sim
