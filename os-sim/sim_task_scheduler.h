#pragma once
// TaskScheduler of the simulated Windows: COM and the Task Scheduler.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

struct ComObj;

// What a COM call gives: its value, or the HRESULT it failed with.
template <class T>
using ComResult = os::Result<T, os::HResult>;

class SimTaskScheduler : public os::TaskScheduler, protected virtual SimPart {
 public:
  // COM and the Task Scheduler. Tasks live in folders ("\\" is the root;
  // names compare ignoring ASCII case). Every COM object handed out is an
  // open object until released, and so is every CoInitializeEx that
  // succeeded and was not yet undone by CoUninitialize.
  void put_task(const std::u16string& folder, const std::u16string& name, SimTask task);
  void delete_task(const std::u16string& folder, const std::u16string& name);
  // Called after every RunEx that succeeds, in place of the program the task
  // would start.
  void on_task_run(std::function<void(const TaskRunRecord&)> hook);
  // The apartment the thread is already in, not counted as the program's.
  void set_apartment(Apartment apartment);
  // CoInitializeSecurity was already called in the process.
  void set_com_security_initialised(bool initialised);
  // The `nth` next call of `call` succeeds but hands out no object.
  void succeed_without_object(Call call, int nth = 1);
  // Initialisations the program made and has not undone.
  int com_initialisations() const;

  // ---- The seam ----
  ComResult<os::HResult> co_initialize_ex(std::uint32_t coinit) override;
  ComResult<void> co_initialize_security(const os::ComSecurity& security) override;
  void co_uninitialize() override;
  ComResult<os::TaskService> create_task_service(const os::Guid& clsid,
                                                 std::uint32_t clsctx) override;
  ComResult<void> connect(const os::TaskService& service,
                          const os::ConnectArguments& arguments) override;
  ComResult<os::TaskFolder> get_folder(const os::TaskService& service,
                                       std::u16string_view path) override;
  ComResult<os::RegisteredTask> get_task(const os::TaskFolder& folder,
                                         std::u16string_view name) override;
  ComResult<os::TaskDefinition> definition(const os::RegisteredTask& task) override;
  ComResult<std::int16_t> enabled(const os::RegisteredTask& task) override;
  ComResult<std::u16string> security_descriptor(const os::RegisteredTask& task,
                                                std::uint32_t information) override;
  ComResult<os::Principal> principal(const os::TaskDefinition& definition) override;
  ComResult<os::ActionCollection> actions(const os::TaskDefinition& definition) override;
  ComResult<std::u16string> user_id(const os::Principal& principal) override;
  ComResult<std::int32_t> logon_type(const os::Principal& principal) override;
  ComResult<std::int32_t> run_level(const os::Principal& principal) override;
  ComResult<std::int32_t> action_count(const os::ActionCollection& actions) override;
  ComResult<os::Action> action(const os::ActionCollection& actions, std::int32_t index) override;
  ComResult<os::ExecAction> query_exec_action(const os::Action& action) override;
  ComResult<std::u16string> exec_path(const os::ExecAction& action) override;
  ComResult<std::u16string> exec_arguments(const os::ExecAction& action) override;
  ComResult<std::u16string> exec_working_directory(const os::ExecAction& action) override;
  ComResult<os::RunningTask> run_ex(const os::RegisteredTask& task,
                                    const os::TaskRunParameter& parameter, std::int32_t flags,
                                    std::int32_t session_id, std::u16string_view user) override;

 private:
  // By folder key, then by folded name; the root folder is always there.
  std::map<std::u16string, std::map<std::u16string, std::shared_ptr<SimTask>>> tasks_{
      {u"\\", {}}};
  Apartment apartment_ = Apartment::none;
  bool apartment_is_programs_ = false;  // made by the program, not set by the test
  bool com_security_initialised_ = false;
  struct Countdown {
    int countdown = 0;  // calls until it is due
  };
  std::map<Call, std::vector<Countdown>> without_object_;
  std::function<void(const TaskRunRecord&)> task_run_hook_;

  // A new COM object of Ptr's interface, unless the call is to succeed
  // without one.
  template <class Ptr>
  Ptr hand_out(Call call, ComObj object);
  // A call, journaled with the pointer, that hands out an object of Out's
  // interface for the task (or action) that `from` stands for.
  template <class Out, class Ptr>
  ComResult<Out> hand_out_from(Call call, const Ptr& from);
};

}  // namespace nevik::sim
