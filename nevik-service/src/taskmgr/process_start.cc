#include "taskmgr/process_start.h"

#include <cstdint>
#include <utility>

#include "base/try.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

constexpr std::uint32_t system_directory_units = 1024;
constexpr std::uint64_t sharing_retry_window_ms = 10'000;
constexpr std::uint32_t sharing_retry_pause_ms = 250;
// The same pause as a relative due time, in 100 ns units.
constexpr std::int64_t sharing_retry_pause_due = -2'500'000;
// The wait only guards against a timer that never fires.
constexpr std::uint32_t pause_wait_limit_ms = 1'000;

// The pause between attempts. Sleep rounds up to the timer tick (15.6 ms by
// default), which would cost a 10 s retry window some of its 41 attempts; a
// high-resolution timer keeps to 250 ms. Windows before 10 1803 refuses the
// flag (87), and then, as on any failure of the timer, the pause is a Sleep.
class RetryPause {
 public:
  explicit RetryPause(os::System& system) : system_(system) {}

  void operator()() {
    if (!created_) {
      created_ = true;
      auto timer = system_.sync.create_waitable_timer(
          os::waitable_timer::high_resolution,
          os::waitable_timer::modify_state | os::access::synchronize);
      if (timer) timer_ = std::move(*timer);
    }
    if (timer_ && system_.sync.set_waitable_timer(timer_, sharing_retry_pause_due) &&
        system_.sync.wait_one(timer_, pause_wait_limit_ms)) {
      return;
    }
    system_.clock.sleep_ms(sharing_retry_pause_ms);
  }

 private:
  os::System& system_;
  bool created_ = false;  // made once, at the first pause
  os::Handle timer_;
};

}  // namespace

std::expected<std::u16string, TaskmgrError> read_system_directory(os::System& system) {
  auto directory = system.files.system_directory(system_directory_units);
  if (!directory) return std::unexpected(TaskmgrError::of(Kind::noSystemDirectory));
  return std::move(*directory);
}

std::expected<os::CreatedProcess, TaskmgrError> create_process_while_busy(
    os::System& system, const os::ProcessCreation& creation) {
  // Security software may still hold a freshly written program file.
  const std::uint64_t first_attempt = system.clock.monotonic_ms();
  RetryPause pause(system);
  while (true) {
    auto created = system.processes.create_process(creation);
    if (created) return std::move(*created);
    const os::Win32Code code = created.error();
    if (code != os::error::sharing_violation) {
      return std::unexpected(TaskmgrError::windows_failure(code));
    }
    if (system.clock.monotonic_ms() - first_attempt >= sharing_retry_window_ms) {
      return std::unexpected(
          TaskmgrError::wrapping(Kind::programBusy, TaskmgrError::windows_failure(code)));
    }
    pause();
  }
}

std::expected<os::Handle, TaskmgrError> start_elevated(
    os::System& system, std::u16string file, std::u16string parameters,
    TaskmgrError (*shell_failure)(os::Win32Code)) {
  os::ShellExecution execution;
  execution.mask = os::see_mask::nocloseprocess | os::see_mask::noasync;
  execution.verb = u"runas";
  execution.file = std::move(file);
  execution.parameters = std::move(parameters);
  execution.directory = NEVIK_TRY(read_system_directory(system));
  execution.show = os::show_window::hide;
  auto executed = NEVIK_TRY_MAP(system.shell.shell_execute(execution), shell_failure);
  if (!executed.process) return std::unexpected(TaskmgrError::of(Kind::helperNotStarted));
  return std::move(executed.process);
}

}  // namespace nevik::taskmgr
