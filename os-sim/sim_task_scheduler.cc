#include "os-sim/sim_state.h"

namespace nevik::sim {

namespace {

using Interface = ComObj::Interface;

constexpr auto hresult_from_win32(std::uint32_t code) {
  return static_cast<os::HResult>(0x80070000u | (code & 0xFFFFu));
}
constexpr os::HResult class_not_registered = static_cast<os::HResult>(0x80040154);
constexpr os::HResult only_if_connected = hresult_from_win32(1251);  // ERROR_ONLY_IF_CONNECTED

// The object behind an interface pointer. A null or stale pointer, or one of
// another interface, would crash or misbehave on Windows: stop the test.
template <class Ptr>
std::shared_ptr<ComObj> com_of(Machine& s, const Ptr& pointer, Interface expected) {
  auto object = pointer ? object_as<ComObj>(s.handles, pointer.get()) : nullptr;
  if (!object || object->interface != expected) {
    std::fprintf(stderr, "os-sim: COM call on a null, released or wrong interface pointer\n");
    std::abort();
  }
  return object;
}

// An object that stands for the same task (or action) as `from`.
ComObj derived(Interface interface, const ComObj& from) {
  ComObj object = from;
  object.interface = interface;
  return object;
}

ComObj fresh(Interface interface) {
  ComObj object;
  object.interface = interface;
  return object;
}

std::u16string folder_key(std::u16string_view path) {
  std::u16string key = fold(path);
  while (key.size() > 1 && key.back() == u'\\') key.pop_back();
  return key;
}

}  // namespace

// ---- Set-up ----

void SimTaskScheduler::put_task(const std::u16string& folder, const std::u16string& name, SimTask task) {
  tasks_[folder_key(folder)][fold(name)] = std::make_shared<SimTask>(std::move(task));
}

void SimTaskScheduler::delete_task(const std::u16string& folder, const std::u16string& name) {
  if (auto it = tasks_.find(folder_key(folder)); it != tasks_.end()) {
    it->second.erase(fold(name));
  }
}

void SimTaskScheduler::set_apartment(Apartment apartment) {
  apartment_ = apartment;
  apartment_is_programs_ = false;
}

void SimTaskScheduler::set_com_security_initialised(bool initialised) {
  com_security_initialised_ = initialised;
}

void SimTaskScheduler::succeed_without_object(Call call, int nth) {
  without_object_[call].push_back(Countdown{nth});
}

int SimTaskScheduler::com_initialisations() const { return state_->com_initialisations; }

TaskSchedulerRecord SimTaskScheduler::task_scheduler_record() const {
  const Journal& j = state_->journal;
  return TaskSchedulerRecord{j.of<std::uint32_t>(Call::co_initialize_ex),
                             j.of<os::ComSecurity>(Call::co_initialize_security),
                             j.of<CreateInstanceRequest>(Call::create_task_service),
                             j.of<os::ConnectArguments>(Call::task_connect),
                             j.of<std::u16string>(Call::get_folder),
                             j.of<std::u16string>(Call::get_task),
                             j.of<std::int32_t>(Call::action_item),
                             j.of<TaskRunRecord>(Call::task_run_ex),
                             j.of<AccountLookupRequest>(Call::lookup_account_name),
                             j.of<std::uint32_t>(Call::process_session_id)};
}

// ---- Apartments ----

os::Result<os::HResult, os::HResult> SimTaskScheduler::co_initialize_ex(std::uint32_t coinit) {
  return journaled(*state_, Call::co_initialize_ex, coinit, [&]() -> std::expected<os::HResult, os::HResult> {
    const Apartment wanted = (coinit & os::coinit::apartment_threaded) != 0
                                 ? Apartment::single_threaded
                                 : Apartment::multithreaded;
    if (apartment_ == Apartment::none) {
      apartment_ = wanted;
      apartment_is_programs_ = true;
      ++state_->com_initialisations;
      return os::hresult::s_ok;
    }
    if (apartment_ != wanted) return std::unexpected(os::hresult::rpc_e_changed_mode);
    ++state_->com_initialisations;
    return os::hresult::s_false;
  });
}

os::Result<void, os::HResult> SimTaskScheduler::co_initialize_security(const os::ComSecurity& security) {
  return journaled(*state_, Call::co_initialize_security, security, [&]() -> std::expected<void, os::HResult> {
    if (apartment_ == Apartment::none) return std::unexpected(os::hresult::co_e_notinitialized);
    if (com_security_initialised_) return std::unexpected(os::hresult::rpc_e_too_late);
    com_security_initialised_ = true;
    return {};
  });
}

void SimTaskScheduler::co_uninitialize() {
  return journaled(*state_, Call::co_uninitialize, call_arguments(), [&]() -> void {
    // One more CoUninitialize than initialisations that succeeded tears down
    // an apartment someone else still uses: a fault like a handle closed twice.
    if (state_->com_initialisations == 0) {
      std::fprintf(stderr, "os-sim: CoUninitialize without a matching CoInitializeEx\n");
      std::abort();
    }
    if (--state_->com_initialisations == 0 && apartment_is_programs_) apartment_ = Apartment::none;
  });
}

// ---- The Task Scheduler ----

template <class Ptr>
Ptr SimTaskScheduler::hand_out(Call call, ComObj object) {
  if (!take_due(without_object_[call]).empty()) return Ptr();
  return Ptr(add_object(*state_, std::make_shared<ComObj>(std::move(object))));
}

os::Result<os::TaskService, os::HResult> SimTaskScheduler::create_task_service(const os::Guid& clsid,
                                                                           std::uint32_t clsctx) {
  const CreateInstanceRequest request{clsid, clsctx};
  return journaled(*state_, Call::create_task_service, request, [&]() -> std::expected<os::TaskService, os::HResult> {
    if (apartment_ == Apartment::none) return std::unexpected(os::hresult::co_e_notinitialized);
    if (!(clsid == os::clsid_task_scheduler) || (clsctx & os::clsctx_inproc_server) == 0) {
      return std::unexpected(class_not_registered);
    }
    return hand_out<os::TaskService>(Call::create_task_service, fresh(Interface::task_service));
  });
}

os::Result<void, os::HResult> SimTaskScheduler::connect(const os::TaskService& service,
                                const os::ConnectArguments& arguments) {
  const auto object = com_of(*state_, service, Interface::task_service);
  return journaled(*state_, Call::task_connect, arguments, [&]() -> std::expected<void, os::HResult> {
    // Only the local machine is modelled.
    if (!arguments.server.empty()) return std::unexpected(hresult_from_win32(os::error::bad_netpath));
    object->connected = true;
    return {};
  });
}

os::Result<os::TaskFolder, os::HResult> SimTaskScheduler::get_folder(const os::TaskService& service,
                                                                  std::u16string_view path) {
  const auto object = com_of(*state_, service, Interface::task_service);
  return journaled(*state_, Call::get_folder, std::u16string(path), [&]() -> std::expected<os::TaskFolder, os::HResult> {
    if (!object->connected) return std::unexpected(only_if_connected);
    const std::u16string key = folder_key(path);
    if (key != u"\\" && !tasks_.contains(key)) {
      return std::unexpected(hresult_from_win32(os::error::path_not_found));
    }
    ComObj opened = fresh(Interface::task_folder);
    opened.folder = key;
    return hand_out<os::TaskFolder>(Call::get_folder, std::move(opened));
  });
}

os::Result<os::RegisteredTask, os::HResult> SimTaskScheduler::get_task(const os::TaskFolder& folder,
                                                                    std::u16string_view name) {
  const auto object = com_of(*state_, folder, Interface::task_folder);
  return journaled(*state_, Call::get_task, std::u16string(name), [&]() -> std::expected<os::RegisteredTask, os::HResult> {
    const auto in_folder = tasks_.find(object->folder);
    if (in_folder == tasks_.end()) return std::unexpected(hresult_from_win32(os::error::file_not_found));
    const auto task = in_folder->second.find(fold(name));
    if (task == in_folder->second.end()) {
      return std::unexpected(hresult_from_win32(os::error::file_not_found));
    }
    ComObj registered = derived(Interface::registered_task, *object);
    registered.name = std::u16string(name);
    registered.task = task->second;
    return hand_out<os::RegisteredTask>(Call::get_task, std::move(registered));
  });
}

os::Result<os::TaskDefinition, os::HResult> SimTaskScheduler::definition(
    const os::RegisteredTask& task) {
  const auto object = com_of(*state_, task, Interface::registered_task);
  return journaled(*state_, Call::task_definition, call_arguments(task), [&]() -> std::expected<os::TaskDefinition, os::HResult> {
    return hand_out<os::TaskDefinition>(Call::task_definition,
                                        derived(Interface::task_definition, *object));
  });
}

os::Result<std::int16_t, os::HResult> SimTaskScheduler::enabled(const os::RegisteredTask& task) {
  const auto object = com_of(*state_, task, Interface::registered_task);
  return journaled(*state_, Call::task_enabled, call_arguments(task), [&]() -> std::expected<std::int16_t, os::HResult> {
    return object->task->enabled ? os::variant_true : os::variant_false;
  });
}

os::Result<std::u16string, os::HResult> SimTaskScheduler::security_descriptor(
    const os::RegisteredTask& task, std::uint32_t information) {
  const auto object = com_of(*state_, task, Interface::registered_task);
  return journaled(*state_, Call::task_security_descriptor, information, [&]() -> std::expected<std::u16string, os::HResult> {
    return object->task->security_descriptor;
  });
}

os::Result<os::Principal, os::HResult> SimTaskScheduler::principal(const os::TaskDefinition& definition) {
  const auto object = com_of(*state_, definition, Interface::task_definition);
  return journaled(*state_, Call::task_principal, call_arguments(definition), [&]() -> std::expected<os::Principal, os::HResult> {
    return hand_out<os::Principal>(Call::task_principal, derived(Interface::principal, *object));
  });
}

os::Result<os::ActionCollection, os::HResult> SimTaskScheduler::actions(
    const os::TaskDefinition& definition) {
  const auto object = com_of(*state_, definition, Interface::task_definition);
  return journaled(*state_, Call::task_actions, call_arguments(definition), [&]() -> std::expected<os::ActionCollection, os::HResult> {
    return hand_out<os::ActionCollection>(Call::task_actions,
                                          derived(Interface::action_collection, *object));
  });
}

os::Result<std::u16string, os::HResult> SimTaskScheduler::user_id(const os::Principal& principal) {
  const auto object = com_of(*state_, principal, Interface::principal);
  return journaled(*state_, Call::principal_user_id, call_arguments(principal), [&]() -> std::expected<std::u16string, os::HResult> {
    return object->task->user_id;
  });
}

os::Result<std::int32_t, os::HResult> SimTaskScheduler::logon_type(const os::Principal& principal) {
  const auto object = com_of(*state_, principal, Interface::principal);
  return journaled(*state_, Call::principal_logon_type, call_arguments(principal), [&]() -> std::expected<std::int32_t, os::HResult> {
    return object->task->logon_type;
  });
}

os::Result<std::int32_t, os::HResult> SimTaskScheduler::run_level(const os::Principal& principal) {
  const auto object = com_of(*state_, principal, Interface::principal);
  return journaled(*state_, Call::principal_run_level, call_arguments(principal), [&]() -> std::expected<std::int32_t, os::HResult> {
    return object->task->run_level;
  });
}

os::Result<std::int32_t, os::HResult> SimTaskScheduler::action_count(const os::ActionCollection& actions) {
  const auto object = com_of(*state_, actions, Interface::action_collection);
  return journaled(*state_, Call::action_count, call_arguments(actions), [&]() -> std::expected<std::int32_t, os::HResult> {
    return static_cast<std::int32_t>(object->task->actions.size());
  });
}

os::Result<os::Action, os::HResult> SimTaskScheduler::action(const os::ActionCollection& actions,
                                                          std::int32_t index) {
  const auto object = com_of(*state_, actions, Interface::action_collection);
  return journaled(*state_, Call::action_item, index, [&]() -> std::expected<os::Action, os::HResult> {
    if (index < 1 || static_cast<std::size_t>(index) > object->task->actions.size()) {
      return std::unexpected(os::hresult::e_invalidarg);
    }
    ComObj item = derived(Interface::action, *object);
    item.action = static_cast<std::size_t>(index - 1);
    return hand_out<os::Action>(Call::action_item, std::move(item));
  });
}

os::Result<os::ExecAction, os::HResult> SimTaskScheduler::query_exec_action(const os::Action& action) {
  const auto object = com_of(*state_, action, Interface::action);
  return journaled(*state_, Call::query_exec_action, call_arguments(action), [&]() -> std::expected<os::ExecAction, os::HResult> {
    if (!object->task->actions[object->action].exec) return std::unexpected(os::hresult::e_nointerface);
    return hand_out<os::ExecAction>(Call::query_exec_action,
                                    derived(Interface::exec_action, *object));
  });
}

os::Result<std::u16string, os::HResult> SimTaskScheduler::exec_path(const os::ExecAction& action) {
  const auto object = com_of(*state_, action, Interface::exec_action);
  return journaled(*state_, Call::exec_path, call_arguments(action), [&]() -> std::expected<std::u16string, os::HResult> {
    return object->task->actions[object->action].path;
  });
}

os::Result<std::u16string, os::HResult> SimTaskScheduler::exec_arguments(const os::ExecAction& action) {
  const auto object = com_of(*state_, action, Interface::exec_action);
  return journaled(*state_, Call::exec_arguments, call_arguments(action), [&]() -> std::expected<std::u16string, os::HResult> {
    return object->task->actions[object->action].arguments;
  });
}

os::Result<std::u16string, os::HResult> SimTaskScheduler::exec_working_directory(
    const os::ExecAction& action) {
  const auto object = com_of(*state_, action, Interface::exec_action);
  return journaled(*state_, Call::exec_working_directory, call_arguments(action), [&]() -> std::expected<std::u16string, os::HResult> {
    return object->task->actions[object->action].working_directory;
  });
}

os::Result<os::RunningTask, os::HResult> SimTaskScheduler::run_ex(
    const os::RegisteredTask& task, const os::TaskRunParameter& parameter, std::int32_t flags,
    std::int32_t session_id, std::u16string_view user) {
  const auto object = com_of(*state_, task, Interface::registered_task);
  const std::u16string separator = object->folder == u"\\" ? u"" : u"\\";
  const TaskRunRecord run{object->folder + separator + object->name, parameter, flags, session_id,
                          std::u16string(user)};
  return journaled(*state_, Call::task_run_ex, run, [&]() -> std::expected<os::RunningTask, os::HResult> {
    if (parameter.type != os::vt_bstr) return std::unexpected(os::hresult::e_invalidarg);
    auto running =
        hand_out<os::RunningTask>(Call::task_run_ex, derived(Interface::running_task, *object));
    if (running && task_run_hook_) task_run_hook_(run);
    return running;
  });
}

void SimTaskScheduler::on_task_run(std::function<void(const TaskRunRecord&)> hook) {
  task_run_hook_ = std::move(hook);
}

}  // namespace nevik::sim
