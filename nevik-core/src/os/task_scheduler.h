#pragma once
// COM apartments and the Task Scheduler 2.0 interfaces: finding a registered
// task, reading its definition and running it. Every interface pointer is an
// owned object released by IUnknown::Release; every string Windows hands out
// (a BSTR) is copied and freed inside the seam.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "os/codes.h"
#include "os/owned.h"
#include "text/guid.h"

namespace nevik::os {

using ComInterface = Owned<ObjectKind::com_interface>;

// An interface pointer of one interface, so that a folder is never passed
// where a task is expected. Empty when a call succeeded without handing out
// an object.
template <class Interface>
class [[nodiscard]] ComPtr {
 public:
  ComPtr() noexcept = default;
  explicit ComPtr(ComInterface object) noexcept : object_(std::move(object)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  std::uintptr_t get() const noexcept { return object_.get(); }
  void reset() noexcept { object_.reset(); }

 private:
  ComInterface object_;
};

namespace com_interface {
struct TaskService;       // ITaskService
struct TaskFolder;        // ITaskFolder
struct RegisteredTask;    // IRegisteredTask
struct TaskDefinition;    // ITaskDefinition
struct Principal;         // IPrincipal
struct ActionCollection;  // IActionCollection
struct Action;            // IAction
struct ExecAction;        // IExecAction
struct RunningTask;       // IRunningTask
}  // namespace com_interface

using TaskService = ComPtr<com_interface::TaskService>;
using TaskFolder = ComPtr<com_interface::TaskFolder>;
using RegisteredTask = ComPtr<com_interface::RegisteredTask>;
using TaskDefinition = ComPtr<com_interface::TaskDefinition>;
using Principal = ComPtr<com_interface::Principal>;
using ActionCollection = ComPtr<com_interface::ActionCollection>;
using Action = ComPtr<com_interface::Action>;
using ExecAction = ComPtr<com_interface::ExecAction>;
using RunningTask = ComPtr<com_interface::RunningTask>;

namespace hresult {
inline constexpr HResult s_ok = 0;
inline constexpr HResult s_false = 1;
inline constexpr HResult e_nointerface = static_cast<HResult>(0x80004002);
inline constexpr HResult e_pointer = static_cast<HResult>(0x80004003);
inline constexpr HResult e_invalidarg = static_cast<HResult>(0x80070057);
inline constexpr HResult rpc_e_changed_mode = static_cast<HResult>(0x80010106);
inline constexpr HResult rpc_e_too_late = static_cast<HResult>(0x80010119);
inline constexpr HResult co_e_notinitialized = static_cast<HResult>(0x800401F0);
}  // namespace hresult

// COINIT.
namespace coinit {
inline constexpr std::uint32_t multithreaded = 0x0;
inline constexpr std::uint32_t apartment_threaded = 0x2;
}  // namespace coinit

inline constexpr std::uint32_t clsctx_inproc_server = 0x1;

// {0F87369F-A4E5-4CFC-BD3E-73E6154572DD}
inline constexpr Guid clsid_task_scheduler{
    0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};

// CoInitializeSecurity's parameters other than the descriptor (always none)
// and the reserved ones.
struct ComSecurity {
  std::int32_t authentication_services = -1;  // cAuthSvc: -1 lets COM choose
  std::uint32_t authentication_level = 0;     // RPC_C_AUTHN_LEVEL_*
  std::uint32_t impersonation_level = 0;      // RPC_C_IMP_LEVEL_*
  std::uint32_t capabilities = 0;             // EOAC_*
  friend bool operator==(const ComSecurity&, const ComSecurity&) = default;
};

inline constexpr std::uint32_t rpc_c_authn_level_pkt_privacy = 6;
inline constexpr std::uint32_t rpc_c_imp_level_impersonate = 3;
inline constexpr std::uint32_t eoac_none = 0;

// ITaskService::Connect's four arguments; an empty text is passed as an
// empty VARIANT (VT_EMPTY).
struct ConnectArguments {
  std::u16string server;
  std::u16string user;
  std::u16string domain;
  std::u16string password;
  friend bool operator==(const ConnectArguments&, const ConnectArguments&) = default;
};

inline constexpr std::uint16_t vt_bstr = 8;
inline constexpr std::int16_t variant_true = -1;
inline constexpr std::int16_t variant_false = 0;

// The one parameter of IRegisteredTask::RunEx, a VARIANT of `type` holding
// `text` (the seam builds VT_BSTR only).
struct TaskRunParameter {
  std::uint16_t type = vt_bstr;
  std::u16string text;
  friend bool operator==(const TaskRunParameter&, const TaskRunParameter&) = default;
};

// TASK_LOGON_TYPE, TASK_RUNLEVEL_TYPE, TASK_RUN_FLAGS.
namespace task_logon {
inline constexpr std::int32_t interactive_token = 3;
}  // namespace task_logon
namespace task_run_level {
inline constexpr std::int32_t highest = 1;
}  // namespace task_run_level
namespace task_run_flag {
inline constexpr std::int32_t use_session_id = 4;  // TASK_RUN_USE_SESSION_ID
}  // namespace task_run_flag

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;

  // CoInitializeEx(nullptr, coinit): its success code as given (S_FALSE
  // when the thread already was in that apartment), or its failure.
  [[nodiscard]] virtual Result<HResult, HResult> co_initialize_ex(std::uint32_t coinit) = 0;
  // CoInitializeSecurity(no descriptor, security.authentication_services,
  // no services, the level, the impersonation level, no authentication
  // list, the capabilities).
  [[nodiscard]] virtual Result<void, HResult> co_initialize_security(
      const ComSecurity& security) = 0;
  // CoUninitialize.
  virtual void co_uninitialize() = 0;

  // CoCreateInstance(clsid, no outer object, clsctx, IID_ITaskService).
  [[nodiscard]] virtual Result<TaskService, HResult> create_task_service(const Guid& clsid,
                                                                         std::uint32_t clsctx) = 0;
  // ITaskService::Connect.
  [[nodiscard]] virtual Result<void, HResult> connect(const TaskService& service,
                                                      const ConnectArguments& arguments) = 0;
  // ITaskService::GetFolder.
  [[nodiscard]] virtual Result<TaskFolder, HResult> get_folder(const TaskService& service,
                                                               std::u16string_view path) = 0;
  // ITaskFolder::GetTask.
  [[nodiscard]] virtual Result<RegisteredTask, HResult> get_task(const TaskFolder& folder,
                                                                 std::u16string_view name) = 0;
  // IRegisteredTask::get_Definition, get_Enabled (a VARIANT_BOOL).
  [[nodiscard]] virtual Result<TaskDefinition, HResult> definition(const RegisteredTask& task) = 0;
  [[nodiscard]] virtual Result<std::int16_t, HResult> enabled(const RegisteredTask& task) = 0;
  // IRegisteredTask::GetSecurityDescriptor(information, the descriptor
  // string): the task's descriptor in its string form, holding the parts
  // that `information` (security_information flags) names.
  [[nodiscard]] virtual Result<std::u16string, HResult> security_descriptor(
      const RegisteredTask& task, std::uint32_t information) = 0;
  // ITaskDefinition::get_Principal, get_Actions.
  [[nodiscard]] virtual Result<Principal, HResult> principal(const TaskDefinition& definition) = 0;
  [[nodiscard]] virtual Result<ActionCollection, HResult> actions(
      const TaskDefinition& definition) = 0;
  // IPrincipal::get_UserId, get_LogonType, get_RunLevel.
  [[nodiscard]] virtual Result<std::u16string, HResult> user_id(const Principal& principal) = 0;
  [[nodiscard]] virtual Result<std::int32_t, HResult> logon_type(const Principal& principal) = 0;
  [[nodiscard]] virtual Result<std::int32_t, HResult> run_level(const Principal& principal) = 0;
  // IActionCollection::get_Count, get_Item (1-based).
  [[nodiscard]] virtual Result<std::int32_t, HResult> action_count(
      const ActionCollection& actions) = 0;
  [[nodiscard]] virtual Result<Action, HResult> action(const ActionCollection& actions,
                                                       std::int32_t index) = 0;
  // IAction::QueryInterface(IID_IExecAction).
  [[nodiscard]] virtual Result<ExecAction, HResult> query_exec_action(const Action& action) = 0;
  // IExecAction::get_Path, get_Arguments.
  [[nodiscard]] virtual Result<std::u16string, HResult> exec_path(const ExecAction& action) = 0;
  [[nodiscard]] virtual Result<std::u16string, HResult> exec_arguments(
      const ExecAction& action) = 0;
  // IExecAction::get_WorkingDirectory; none set is the empty text.
  [[nodiscard]] virtual Result<std::u16string, HResult> exec_working_directory(
      const ExecAction& action) = 0;
  // IRegisteredTask::RunEx(parameter, flags, session_id, user; an empty user
  // is passed as a null BSTR).
  [[nodiscard]] virtual Result<RunningTask, HResult> run_ex(const RegisteredTask& task,
                                                            const TaskRunParameter& parameter,
                                                            std::int32_t flags,
                                                            std::int32_t session_id,
                                                            std::u16string_view user) = 0;
};

}  // namespace nevik::os
