#include "taskmgr/entrypoints/recover/elevated_helper.h"

#include <string>
#include <utility>

#include "base/try.h"
#include "taskmgr/platform_error.h"
#include "taskmgr/process_start.h"
#include "text/command_line.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

std::unexpected<HelperFailure> helper_failure(TaskmgrError error) {
  return std::unexpected(HelperFailure{Failure{FailureStep::helper, std::move(error)}, std::nullopt});
}

}  // namespace

std::expected<void, HelperFailure> run_elevated_helper(os::System& system,
                                                       std::u16string_view program_path,
                                                       std::u16string_view argument) {
  // Only for judging whether an error report belongs to this run.
  const std::uint64_t start_time = system.clock.precise_system_time();

  // A failed call's last error is normalised through its HRESULT, as the
  // rest of the product reports it.
  auto process = start_elevated(system, std::u16string(program_path),
                                text::quote_command_argument(argument),
                                windows_failure_of_win32_hresult);
  if (!process) return helper_failure(std::move(process.error()));

  // A helper still at work after the wait is left to finish on its own. A
  // wait that failed says nothing about the helper: its own code is the
  // failure.
  const auto waited = system.sync.wait_one(*process, elevated_helper_wait_ms);
  if (!waited) return helper_failure(windows_failure_of_win32_hresult(waited.error()));
  if (*waited != os::wait::object_0) return helper_failure(TaskmgrError::of(Kind::helperBusy));
  const auto exit_code = system.processes.exit_code(*process);
  process->reset();
  if (!exit_code) return helper_failure(windows_failure_of_win32_hresult(exit_code.error()));
  if (*exit_code == 0) return {};

  if (auto report = read_error_report(system, start_time, *exit_code)) {
    return std::unexpected(std::move(*report));
  }
  return std::unexpected(HelperFailure{
      Failure{FailureStep::helper, TaskmgrError::helper_exited(*exit_code)}, *exit_code});
}

std::expected<void, TaskmgrError> restore_in_elevated_instance(os::System& system) {
  const auto own_path = NEVIK_TRY_MAP(system.processes.own_program_path(), to_io_failure(system));
  auto helped = run_elevated_helper(system, own_path, u"--restore");
  if (!helped) return std::unexpected(std::move(helped.error().failure.error));
  return {};
}

}  // namespace nevik::taskmgr
