/*
 * Declares the Windows side of os::TaskScheduler, whose calls hand back owned wrappers and HRESULT
 * errors in os types, so callers stay free of COM types. Each wrapper is the ticket to the next
 * step: a connected service gives a folder, a folder a task, a task its definition, and a
 * definition its principal and actions. The object keeps no state of its own beyond the closer it
 * was given.
 */
#pragma once
// COM apartments (ole32) and the Task Scheduler's interfaces.
// Pulls in no Windows header.

#include "os/task_scheduler.h"

namespace nevik::win32 {

class TaskScheduler final : public os::TaskScheduler {
 public:
  explicit TaskScheduler(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<os::HResult, os::HResult> co_initialize_ex(
      std::uint32_t coinit) override;
  [[nodiscard]] os::Result<void, os::HResult> co_initialize_security(
      const os::ComSecurity& security) override;
  // Reports nothing, so a caller cannot tell whether the ole32 function was found.
  void co_uninitialize() override;
  [[nodiscard]] os::Result<os::TaskService, os::HResult> create_task_service(
      const os::Guid& clsid, std::uint32_t clsctx) override;
  // Must succeed before the service is asked for a folder; the Task Scheduler refuses an
  // unconnected service.
  [[nodiscard]] os::Result<void, os::HResult> connect(
      const os::TaskService& service, const os::ConnectArguments& arguments) override;
  [[nodiscard]] os::Result<os::TaskFolder, os::HResult> get_folder(
      const os::TaskService& service, std::u16string_view path) override;
  [[nodiscard]] os::Result<os::RegisteredTask, os::HResult> get_task(
      const os::TaskFolder& folder, std::u16string_view name) override;
  [[nodiscard]] os::Result<os::TaskDefinition, os::HResult> definition(
      const os::RegisteredTask& task) override;
  [[nodiscard]] os::Result<std::int16_t, os::HResult> enabled(
      const os::RegisteredTask& task) override;
  [[nodiscard]] os::Result<std::u16string, os::HResult> security_descriptor(
      const os::RegisteredTask& task, std::uint32_t information) override;
  [[nodiscard]] os::Result<os::Principal, os::HResult> principal(
      const os::TaskDefinition& definition) override;
  [[nodiscard]] os::Result<os::ActionCollection, os::HResult> actions(
      const os::TaskDefinition& definition) override;
  [[nodiscard]] os::Result<std::u16string, os::HResult> user_id(
      const os::Principal& principal) override;
  [[nodiscard]] os::Result<std::int32_t, os::HResult> logon_type(
      const os::Principal& principal) override;
  [[nodiscard]] os::Result<std::int32_t, os::HResult> run_level(
      const os::Principal& principal) override;
  [[nodiscard]] os::Result<std::int32_t, os::HResult> action_count(
      const os::ActionCollection& actions) override;
  [[nodiscard]] os::Result<os::Action, os::HResult> action(const os::ActionCollection& actions,
                                                           std::int32_t index) override;
  // An action has to pass through here first: exec_path, exec_arguments and exec_working_directory
  // take only the wrapper that this returns.
  [[nodiscard]] os::Result<os::ExecAction, os::HResult> query_exec_action(
      const os::Action& action) override;
  [[nodiscard]] os::Result<std::u16string, os::HResult> exec_path(
      const os::ExecAction& action) override;
  [[nodiscard]] os::Result<std::u16string, os::HResult> exec_arguments(
      const os::ExecAction& action) override;
  [[nodiscard]] os::Result<std::u16string, os::HResult> exec_working_directory(
      const os::ExecAction& action) override;
  [[nodiscard]] os::Result<os::RunningTask, os::HResult> run_ex(
      const os::RegisteredTask& task, const os::TaskRunParameter& parameter, std::int32_t flags,
      std::int32_t session_id, std::u16string_view user) override;

 private:
  // Not owned, so it must outlive this object. Each wrapper made by owned() is given it.
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
