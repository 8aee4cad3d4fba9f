#include "taskmgr/process_start.h"

#include <cstdint>

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

constexpr std::uint32_t system_directory_units = 1024;
constexpr std::uint64_t sharing_retry_window_ms = 10'000;
constexpr std::uint32_t sharing_retry_pause_ms = 250;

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
    system.clock.sleep_ms(sharing_retry_pause_ms);
  }
}

}  // namespace nevik::taskmgr
