/*
 * Simulates COM and the Task Scheduler for tests on top of two nested maps of tasks. A program
 * enters an apartment, creates a service and connects it; from there it goes through folder,
 * registered task, definition, and principal or actions, and each step hands out a new ComObj that
 * carries the folder, name, task and action index on to the next. Pointers are checked by com_of
 * before the call reaches the journal, and results are worked out in the lambda given to
 * journaled. Apartment, initialisation count and security flag are shared by the CoInitialize
 * family, and creating a service fails outside an apartment.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {

namespace {

using Interface = ComObj::Interface;

// Builds the HRESULT that stands for a Win32 code: the low 16 bits of the code under 0x80070000.
// Code 1251 is 0x4E3 and so becomes 0x800704E3.
constexpr auto hresult_from_win32(std::uint32_t code) {
  return static_cast<os::HResult>(0x80070000u | (code & 0xFFFFu));
}
constexpr os::HResult class_not_registered = static_cast<os::HResult>(0x80040154);
constexpr os::HResult only_if_connected = hresult_from_win32(1251);  // ERROR_ONLY_IF_CONNECTED

// The interface each kind of pointer stands for; declared only, so that a
// pointer of no interface here does not link.
template <class Ptr>
extern const Interface interface_of;
template <> constexpr Interface interface_of<os::TaskService> = Interface::task_service;
template <> constexpr Interface interface_of<os::TaskFolder> = Interface::task_folder;
template <> constexpr Interface interface_of<os::RegisteredTask> = Interface::registered_task;
template <> constexpr Interface interface_of<os::TaskDefinition> = Interface::task_definition;
template <> constexpr Interface interface_of<os::Principal> = Interface::principal;
template <> constexpr Interface interface_of<os::ActionCollection> = Interface::action_collection;
template <> constexpr Interface interface_of<os::Action> = Interface::action;
template <> constexpr Interface interface_of<os::ExecAction> = Interface::exec_action;
template <> constexpr Interface interface_of<os::RunningTask> = Interface::running_task;

// The object behind an interface pointer. A null or stale pointer, or one of
// another interface, would crash or misbehave on Windows: stop the test.
template <class Ptr>
std::shared_ptr<ComObj> com_of(Machine& s, const Ptr& pointer) {
  // A null pointer is sorted out before the lookup, as pointer.get() has no object to name then.
  // The shared_ptr returned keeps the ComObj alive for the rest of the call that asked for it.
  auto object = pointer ? object_as<ComObj>(s.handles, pointer.get()) : nullptr;
  if (!object || object->interface != interface_of<Ptr>) {
    std::fprintf(stderr, "os-sim: COM call on a null, released or wrong interface pointer\n");
    std::abort();
  }
  return object;
}

// A property of the object behind `pointer`, read by a call journaled with
// the pointer.
template <class Ptr, class Read>
auto property(Machine& s, Call call, const Ptr& pointer, Read read) {
  // Resolved outside the lambda, so that a bad pointer aborts before the call gets to the journal.
  // The lambda then reads from the object held here.
  const auto object = com_of(s, pointer);
  using Value = decltype(read(*object));
  return journaled(s, call, call_arguments(pointer), [&]() -> ComResult<Value> {
    return read(*object);
  });
}

// The action of the task that an action object stands for.
const SimTaskAction& action_of(const ComObj& object) { return object.task->actions[object.action]; }

// The form in which folders are keyed in tasks_: lower case, without trailing backslashes.
// "\\Nevik\\" becomes "\\nevik", while the root "\\" keeps its one backslash because the loop
// stops at length 1.
std::u16string folder_key(std::u16string_view path) {
  std::u16string key = fold(path);
  while (key.size() > 1 && key.back() == u'\\') key.pop_back();
  return key;
}

}  // namespace

// ---- Set-up ----

void SimTaskScheduler::put_task(const std::u16string& folder, const std::u16string& name, SimTask task) {
  // Makes the folder when it is new. A task of the same name is replaced by a new SimTask, not
  // overwritten, so COM objects handed out earlier go on showing the old one.
  tasks_[folder_key(folder)][fold(name)] = std::make_shared<SimTask>(std::move(task));
}

// The folder stays even when its last task goes; get_task relies on that when it looks the folder
// up with at(). Open COM objects share ownership of the deleted task and can still be read.
void SimTaskScheduler::delete_task(const std::u16string& folder, const std::u16string& name) {
  if (auto it = tasks_.find(folder_key(folder)); it != tasks_.end()) {
    it->second.erase(fold(name));
  }
}

// Clearing the flag keeps co_uninitialize from ending this apartment when the program's own count
// comes back to zero.
void SimTaskScheduler::set_apartment(Apartment apartment) {
  apartment_ = apartment;
  apartment_is_programs_ = false;
}

void SimTaskScheduler::set_com_security_initialised(bool initialised) {
  com_security_initialised_ = initialised;
}

// The countdown is looked at in hand_out, which a call reaches after its own checks. A call that
// fails those checks therefore does not get to it.
void SimTaskScheduler::succeed_without_object(Call call, int nth) {
  without_object_[call].push_back(Countdown{nth});
}

int SimTaskScheduler::com_initialisations() const { return state_->com_initialisations; }

// ---- Apartments ----

ComResult<os::HResult> SimTaskScheduler::co_initialize_ex(std::uint32_t coinit) {
  return journaled(*state_, Call::co_initialize_ex, coinit, [&]() -> ComResult<os::HResult> {
    // One bit decides: without apartment_threaded, as with coinit 0, the call asks for the
    // multithreaded apartment.
    const Apartment wanted = (coinit & os::coinit::apartment_threaded) != 0
                                 ? Apartment::single_threaded
                                 : Apartment::multithreaded;
    if (apartment_ != Apartment::none && apartment_ != wanted) {
      return std::unexpected(os::hresult::rpc_e_changed_mode);
    }
    // Counted before the S_FALSE return, since that is a success too and needs its own
    // CoUninitialize. A changed mode has returned above and is not counted. After
    // set_apartment(single_threaded), a matching call gives S_FALSE and count 1, and the apartment
    // still is not the program's.
    ++state_->com_initialisations;
    if (apartment_ == wanted) return os::hresult::s_false;
    apartment_ = wanted;
    apartment_is_programs_ = true;
    return os::hresult::s_ok;
  });
}

ComResult<void> SimTaskScheduler::co_initialize_security(const os::ComSecurity& security) {
  return journaled(*state_, Call::co_initialize_security, security, [&]() -> ComResult<void> {
    // The apartment is checked first, so a thread without one gets CO_E_NOTINITIALIZED even when
    // security is already set. The flag outlives the apartment: co_uninitialize leaves it set, and
    // a second call after a new CoInitializeEx is still too late.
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
    // The apartment ends with the last matching call, and then only if the program made it. Two
    // successful initialisations need two calls here; one set by the test is still there
    // afterwards.
    if (--state_->com_initialisations == 0 && apartment_is_programs_) apartment_ = Apartment::none;
  });
}

// ---- The Task Scheduler ----

template <class Ptr>
Ptr SimTaskScheduler::hand_out(Call call, ComObj object) {
  // An empty pointer is returned as a value, not as an error, so the caller sees a call that
  // succeeded and gave nothing. No object enters the handle table in that case.
  if (!take_due(without_object_[call]).empty()) return Ptr();
  // Overwrites whatever interface the object was copied with, which lets callers pass a copy of
  // the object they started from. com_of later checks pointers against this value.
  object.interface = interface_of<Ptr>;
  return Ptr(add_object(*state_, std::make_shared<ComObj>(std::move(object))));
}

template <class Out, class Ptr>
ComResult<Out> SimTaskScheduler::hand_out_from(Call call, const Ptr& from) {
  const auto object = com_of(*state_, from);
  return journaled(*state_, call, call_arguments(from), [&]() -> ComResult<Out> {
    // Passes a copy, so the new object has the same task and action as the old one but is released
    // on its own.
    return hand_out<Out>(call, *object);
  });
}

ComResult<os::TaskService> SimTaskScheduler::create_task_service(const os::Guid& clsid,
                                                                 std::uint32_t clsctx) {
  const CreateInstanceRequest request{clsid, clsctx};
  return journaled(*state_, Call::create_task_service, request, [&]() -> ComResult<os::TaskService> {
    if (apartment_ == Apartment::none) return std::unexpected(os::hresult::co_e_notinitialized);
    // The context is tested for one bit, so further bits beside clsctx_inproc_server do no harm. A
    // wrong class and a context without that bit give the same error.
    if (clsid != os::clsid_task_scheduler || (clsctx & os::clsctx_inproc_server) == 0) {
      return std::unexpected(class_not_registered);
    }
    return hand_out<os::TaskService>(Call::create_task_service, ComObj{});
  });
}

ComResult<void> SimTaskScheduler::connect(const os::TaskService& service,
                                          const os::ConnectArguments& arguments) {
  // The journal gets the connect arguments, not the pointer. The flag is set on the ComObj itself,
  // so later get_folder calls through the same service pointer see it; a refused server leaves it
  // as it was.
  const auto object = com_of(*state_, service);
  return journaled(*state_, Call::task_connect, arguments, [&]() -> ComResult<void> {
    // Only the local machine is modelled.
    if (!arguments.server.empty()) return std::unexpected(hresult_from_win32(os::error::bad_netpath));
    object->connected = true;
    return {};
  });
}

ComResult<os::TaskFolder> SimTaskScheduler::get_folder(const os::TaskService& service,
                                                       std::u16string_view path) {
  const auto object = com_of(*state_, service);
  return journaled(*state_, Call::get_folder, std::u16string(path), [&]() -> ComResult<os::TaskFolder> {
    // Comes before the lookup: a service that has not been connected gets 0x800704E3 whether or
    // not the folder exists.
    if (!object->connected) return std::unexpected(only_if_connected);
    const std::u16string key = folder_key(path);
    if (!tasks_.contains(key)) return std::unexpected(hresult_from_win32(os::error::path_not_found));
    // The folder object keeps the folded key, not the path as asked for. get_task looks up with it
    // and run_ex builds its record from it.
    return hand_out<os::TaskFolder>(Call::get_folder, ComObj{.folder = key});
  });
}

ComResult<os::RegisteredTask> SimTaskScheduler::get_task(const os::TaskFolder& folder,
                                                         std::u16string_view name) {
  const auto object = com_of(*state_, folder);
  return journaled(*state_, Call::get_task, std::u16string(name), [&]() -> ComResult<os::RegisteredTask> {
    // A folder is handed out only while it exists, and folders stay.
    const auto& in_folder = tasks_.at(object->folder);
    // Looks up the folded name but keeps the caller's spelling in the object. With folder
    // "\\Nevik" and name "Start", run_ex later records "\\nevik\\Start".
    const auto task = in_folder.find(fold(name));
    if (task == in_folder.end()) return std::unexpected(hresult_from_win32(os::error::file_not_found));
    const ComObj registered{.folder = object->folder, .name = std::u16string(name), .task = task->second};
    return hand_out<os::RegisteredTask>(Call::get_task, registered);
  });
}

ComResult<os::TaskDefinition> SimTaskScheduler::definition(const os::RegisteredTask& task) {
  return hand_out_from<os::TaskDefinition>(Call::task_definition, task);
}

ComResult<std::int16_t> SimTaskScheduler::enabled(const os::RegisteredTask& task) {
  return property(*state_, Call::task_enabled, task, [](const ComObj& o) {
    return o.task->enabled ? os::variant_true : os::variant_false;
  });
}

ComResult<std::u16string> SimTaskScheduler::security_descriptor(const os::RegisteredTask& task,
                                                                std::uint32_t information) {
  // The information mask goes into the journal and does not filter the string, so a test can check
  // what was asked for.
  const auto object = com_of(*state_, task);
  return journaled(*state_, Call::task_security_descriptor, information, [&]() -> ComResult<std::u16string> {
    return object->task->security_descriptor;
  });
}

ComResult<os::Principal> SimTaskScheduler::principal(const os::TaskDefinition& definition) {
  return hand_out_from<os::Principal>(Call::task_principal, definition);
}

ComResult<os::ActionCollection> SimTaskScheduler::actions(const os::TaskDefinition& definition) {
  return hand_out_from<os::ActionCollection>(Call::task_actions, definition);
}

ComResult<std::u16string> SimTaskScheduler::user_id(const os::Principal& principal) {
  return property(*state_, Call::principal_user_id, principal,
                  [](const ComObj& o) { return o.task->user_id; });
}

ComResult<std::int32_t> SimTaskScheduler::logon_type(const os::Principal& principal) {
  return property(*state_, Call::principal_logon_type, principal,
                  [](const ComObj& o) { return o.task->logon_type; });
}

ComResult<std::int32_t> SimTaskScheduler::run_level(const os::Principal& principal) {
  return property(*state_, Call::principal_run_level, principal,
                  [](const ComObj& o) { return o.task->run_level; });
}

ComResult<std::int32_t> SimTaskScheduler::action_count(const os::ActionCollection& actions) {
  return property(*state_, Call::action_count, actions,
                  [](const ComObj& o) { return static_cast<std::int32_t>(o.task->actions.size()); });
}

ComResult<os::Action> SimTaskScheduler::action(const os::ActionCollection& actions,
                                               std::int32_t index) {
  const auto object = com_of(*state_, actions);
  return journaled(*state_, Call::action_item, index, [&]() -> ComResult<os::Action> {
    // The index counts from 1, as in the Task Scheduler's collections. With two actions, 0 and 3
    // are refused and 2 gives element 1. The test for less than 1 must come first, as a negative
    // index would turn into a huge size_t.
    if (index < 1 || static_cast<std::size_t>(index) > object->task->actions.size()) {
      return std::unexpected(os::hresult::e_invalidarg);
    }
    // Works on a copy, so that the collection's own object keeps its state and can be asked for
    // other items.
    ComObj item = *object;
    item.action = static_cast<std::size_t>(index - 1);
    return hand_out<os::Action>(Call::action_item, std::move(item));
  });
}

ComResult<os::ExecAction> SimTaskScheduler::query_exec_action(const os::Action& action) {
  const auto object = com_of(*state_, action);
  return journaled(*state_, Call::query_exec_action, call_arguments(action), [&]() -> ComResult<os::ExecAction> {
    // An action of another kind fails here, which keeps exec_path, exec_arguments and
    // exec_working_directory from being reached with it.
    if (!action_of(*object).exec) return std::unexpected(os::hresult::e_nointerface);
    return hand_out<os::ExecAction>(Call::query_exec_action, *object);
  });
}

ComResult<std::u16string> SimTaskScheduler::exec_path(const os::ExecAction& action) {
  return property(*state_, Call::exec_path, action, [](const ComObj& o) { return action_of(o).path; });
}

ComResult<std::u16string> SimTaskScheduler::exec_arguments(const os::ExecAction& action) {
  return property(*state_, Call::exec_arguments, action,
                  [](const ComObj& o) { return action_of(o).arguments; });
}

ComResult<std::u16string> SimTaskScheduler::exec_working_directory(const os::ExecAction& action) {
  return property(*state_, Call::exec_working_directory, action,
                  [](const ComObj& o) { return action_of(o).working_directory; });
}

ComResult<os::RunningTask> SimTaskScheduler::run_ex(
    const os::RegisteredTask& task, const os::TaskRunParameter& parameter, std::int32_t flags,
    std::int32_t session_id, std::u16string_view user) {
  const auto object = com_of(*state_, task);
  // The root's key is itself a backslash, so none is added: "\\" and "Start" give "\\Start", while
  // "\\nevik" and "Start" give "\\nevik\\Start".
  const std::u16string separator = object->folder == u"\\" ? u"" : u"\\";
  const TaskRunRecord run{object->folder + separator + object->name, parameter, flags, session_id,
                          std::u16string(user)};
  // The record is built beforehand and handed to the journal, so a run refused for its parameter
  // type is passed on with its arguments as well.
  return journaled(*state_, Call::task_run_ex, run, [&]() -> ComResult<os::RunningTask> {
    if (parameter.type != os::vt_bstr) return std::unexpected(os::hresult::e_invalidarg);
    auto running = hand_out<os::RunningTask>(Call::task_run_ex, *object);
    // The hook runs inside the call, before run_ex returns, and needs a running-task object: when
    // the call is set to succeed without one, the hook is skipped.
    if (running && task_run_hook_) task_run_hook_(run);
    return running;
  });
}

// Replaces the hook set before; an empty function turns it off.
void SimTaskScheduler::on_task_run(std::function<void(const TaskRunRecord&)> hook) {
  task_run_hook_ = std::move(hook);
}

}  // namespace nevik::sim
