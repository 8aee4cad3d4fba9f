/*
 * Forwards the calls of os::TaskScheduler to ole32 or to a Task Scheduler COM interface and turns
 * each HRESULT into a value or an error. The ole32 and oleaut32 functions are looked up at run
 * time, so the code must cope with a null function pointer. Texts going in become BSTRs that live
 * until the call returns; interfaces coming out become owned wrappers tied to closer_. A caller
 * sets up the apartment, creates and connects the service, walks from folder to task to
 * definition, principal and actions, and releases them all before co_uninitialize.
 */
#include "os-win32/win32_task_scheduler.h"

#include "os-win32/win32_internal.h"

#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include <utility>

namespace nevik::win32 {

namespace {

// The interface identifiers, so that nothing links a GUID library.
constexpr GUID iid_task_service{0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};
constexpr GUID iid_exec_action{0x4C3D624D, 0xFD6B, 0x49A3, {0xB9, 0xB7, 0x09, 0xCB, 0x3C, 0xD3, 0xF0, 0x47}};

// A BSTR this seam allocated or was handed; freed when it goes.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) {
    // value_ stays null when the function is not found or the allocation fails. The constructor
    // reports neither, so code that passes get() on must test it first.
    if (const auto allocate = NEVIK_SYSTEM_FUNCTION(L"oleaut32.dll", SysAllocStringLen)) {
      // The length is passed, so the view needs no terminator. An empty view still asks for a
      // zero-length BSTR, which is not the same as the null one of Bstr().
      value_ = allocate(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    }
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    // Without this test a self-move would free the string and then keep null.
    if (this != &other) {
      free();
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  ~Bstr() { free(); }
  BSTR get() const { return value_; }
  // A getter writes its BSTR here without freeing what was there, so hand this out only from an
  // empty Bstr. The destructor then frees what the getter stored.
  BSTR* out() { return &value_; }
  // A null BSTR is the empty string.
  std::u16string text() const {
    if (value_ == nullptr) return {};
    // A BSTR comes from oleaut32, so that DLL, and its SysStringLen, is there.
    const auto length = NEVIK_SYSTEM_FUNCTION(L"oleaut32.dll", SysStringLen);
    if (length == nullptr) return {};
    return from_wide(value_, length(value_));
  }

 private:
  void free() {
    if (value_ == nullptr) return;
    if (const auto release = NEVIK_SYSTEM_FUNCTION(L"oleaut32.dll", SysFreeString)) release(value_);
    value_ = nullptr;
  }
  BSTR value_ = nullptr;
};

// An input BSTR that could not be allocated.
constexpr os::HResult out_of_memory = static_cast<os::HResult>(E_OUTOFMEMORY);

// Borrows the interface for one call, with no AddRef. The cast checks nothing: Interface must be
// the one the wrapper was made from, which the owned() and raw() calls below keep in step.
template <class Interface, class Ptr>
Interface* raw(const Ptr& pointer) {
  return reinterpret_cast<Interface*>(pointer.get());
}

template <class Ptr>
std::expected<Ptr, os::HResult> owned(os::ObjectCloser& closer, HRESULT hr, void* pointer) {
  if (FAILED(hr)) {
    // An out pointer set despite a failure would leak, since no wrapper takes it. Any COM
    // interface starts with IUnknown's methods, so the cast holds for all of them.
    if (pointer != nullptr) static_cast<IUnknown*>(pointer)->Release();
    return std::unexpected(static_cast<os::HResult>(hr));
  }
  // Success without an object gives an empty Ptr, not an error, so a caller that needs the object
  // must test the wrapper too.
  if (pointer == nullptr) return Ptr();
  return Ptr(os::ComInterface(closer, reinterpret_cast<std::uintptr_t>(pointer)));
}

std::expected<void, os::HResult> done(HRESULT hr) {
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  return {};
}

std::expected<std::u16string, os::HResult> text_of(HRESULT hr, const Bstr& value) {
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  return value.text();
}

// VT_EMPTY for an empty text; false if its BSTR could not be allocated.
bool empty_or_text(const std::u16string& text, Bstr& holder, VARIANT& v) {
  v = VARIANT{};  // VT_EMPTY, as VariantInit leaves it
  if (text.empty()) return true;
  // holder owns the BSTR and v only borrows it: holder must outlive v, and VariantClear on v would
  // lead to the string being freed twice.
  holder = Bstr(text);
  if (holder.get() == nullptr) return false;
  v.vt = VT_BSTR;
  v.bstrVal = holder.get();
  return true;
}

}  // namespace

// ---- Apartments ----

os::Result<os::HResult, os::HResult> TaskScheduler::co_initialize_ex(std::uint32_t coinit) {
  const auto initialize = NEVIK_SYSTEM_FUNCTION(L"ole32.dll", CoInitializeEx);
  if (initialize == nullptr) return std::unexpected(proc_not_found_hresult);
  // S_OK and S_FALSE both count as success and are returned as they are. S_FALSE means the thread
  // already had its apartment, and it too needs its own co_uninitialize.
  const HRESULT hr = initialize(nullptr, coinit);
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  return static_cast<os::HResult>(hr);
}

os::Result<void, os::HResult> TaskScheduler::co_initialize_security(
    const os::ComSecurity& security) {
  const auto initialize = NEVIK_SYSTEM_FUNCTION(L"ole32.dll", CoInitializeSecurity);
  if (initialize == nullptr) return std::unexpected(proc_not_found_hresult);
  // COM accepts these settings once per process, after CoInitializeEx, so a second call fails.
  return done(initialize(nullptr, security.authentication_services, nullptr, nullptr,
                         security.authentication_level, security.impersonation_level, nullptr,
                         security.capabilities, nullptr));
}

// Pairs with one successful co_initialize_ex on the same thread. Release the interfaces first:
// their Release could otherwise run in unloaded code.
void TaskScheduler::co_uninitialize() {
  if (const auto uninitialize = NEVIK_SYSTEM_FUNCTION(L"ole32.dll", CoUninitialize)) uninitialize();
}

// ---- The Task Scheduler ----

os::Result<os::TaskService, os::HResult> TaskScheduler::create_task_service(const os::Guid& clsid,
                                                                            std::uint32_t clsctx) {
  const auto create = NEVIK_SYSTEM_FUNCTION(L"ole32.dll", CoCreateInstance);
  if (create == nullptr) return std::unexpected(proc_not_found_hresult);
  const GUID class_id = to_guid(clsid);
  void* service = nullptr;
  // Asking for ITaskService here is what makes raw<ITaskService> valid in connect and get_folder,
  // whatever class clsid names.
  const HRESULT hr = create(class_id, nullptr, clsctx, iid_task_service, &service);
  return owned<os::TaskService>(closer_, hr, service);
}

os::Result<void, os::HResult> TaskScheduler::connect(const os::TaskService& service,
                                                     const os::ConnectArguments& arguments) {
  Bstr server, user, domain, password;
  VARIANT server_value, user_value, domain_value, password_value;
  // The first failure stops the chain and leaves the later VARIANTs uninitialised; the return
  // keeps them from being used. An empty argument goes as VT_EMPTY, for which Connect takes its
  // default, such as the local computer for the server.
  if (!empty_or_text(arguments.server, server, server_value) ||
      !empty_or_text(arguments.user, user, user_value) ||
      !empty_or_text(arguments.domain, domain, domain_value) ||
      !empty_or_text(arguments.password, password, password_value)) {
    return std::unexpected(out_of_memory);
  }
  return done(
      raw<ITaskService>(service)->Connect(server_value, user_value, domain_value, password_value));
}

os::Result<os::TaskFolder, os::HResult> TaskScheduler::get_folder(const os::TaskService& service,
                                                                  std::u16string_view path) {
  const Bstr name(path);
  if (name.get() == nullptr) return std::unexpected(out_of_memory);
  ITaskFolder* folder = nullptr;
  const HRESULT hr = raw<ITaskService>(service)->GetFolder(name.get(), &folder);
  return owned<os::TaskFolder>(closer_, hr, folder);
}

os::Result<os::RegisteredTask, os::HResult> TaskScheduler::get_task(const os::TaskFolder& folder,
                                                                    std::u16string_view name) {
  const Bstr path(name);
  if (path.get() == nullptr) return std::unexpected(out_of_memory);
  IRegisteredTask* task = nullptr;
  const HRESULT hr = raw<ITaskFolder>(folder)->GetTask(path.get(), &task);
  return owned<os::RegisteredTask>(closer_, hr, task);
}

os::Result<os::TaskDefinition, os::HResult> TaskScheduler::definition(
    const os::RegisteredTask& task) {
  ITaskDefinition* definition = nullptr;
  const HRESULT hr = raw<IRegisteredTask>(task)->get_Definition(&definition);
  return owned<os::TaskDefinition>(closer_, hr, definition);
}

os::Result<std::int16_t, os::HResult> TaskScheduler::enabled(const os::RegisteredTask& task) {
  // VARIANT_TRUE is -1 and the raw value is passed on, so an enabled task gives -1; compare with
  // 0, not with 1.
  VARIANT_BOOL enabled = VARIANT_FALSE;
  const HRESULT hr = raw<IRegisteredTask>(task)->get_Enabled(&enabled);
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  return static_cast<std::int16_t>(enabled);
}

os::Result<std::u16string, os::HResult> TaskScheduler::security_descriptor(
    const os::RegisteredTask& task, std::uint32_t information) {
  Bstr sddl;
  const HRESULT hr =
      raw<IRegisteredTask>(task)->GetSecurityDescriptor(static_cast<LONG>(information), sddl.out());
  return text_of(hr, sddl);
}

os::Result<os::Principal, os::HResult> TaskScheduler::principal(
    const os::TaskDefinition& definition) {
  IPrincipal* principal = nullptr;
  const HRESULT hr = raw<ITaskDefinition>(definition)->get_Principal(&principal);
  return owned<os::Principal>(closer_, hr, principal);
}

os::Result<os::ActionCollection, os::HResult> TaskScheduler::actions(
    const os::TaskDefinition& definition) {
  IActionCollection* actions = nullptr;
  const HRESULT hr = raw<ITaskDefinition>(definition)->get_Actions(&actions);
  return owned<os::ActionCollection>(closer_, hr, actions);
}

os::Result<std::u16string, os::HResult> TaskScheduler::user_id(const os::Principal& principal) {
  Bstr user;
  const HRESULT hr = raw<IPrincipal>(principal)->get_UserId(user.out());
  return text_of(hr, user);
}

os::Result<std::int32_t, os::HResult> TaskScheduler::logon_type(const os::Principal& principal) {
  TASK_LOGON_TYPE type = TASK_LOGON_NONE;
  const HRESULT hr = raw<IPrincipal>(principal)->get_LogonType(&type);
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  return static_cast<std::int32_t>(type);
}

os::Result<std::int32_t, os::HResult> TaskScheduler::run_level(const os::Principal& principal) {
  TASK_RUNLEVEL_TYPE level = TASK_RUNLEVEL_LUA;
  const HRESULT hr = raw<IPrincipal>(principal)->get_RunLevel(&level);
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  return static_cast<std::int32_t>(level);
}

os::Result<std::int32_t, os::HResult> TaskScheduler::action_count(
    const os::ActionCollection& actions) {
  LONG count = 0;
  const HRESULT hr = raw<IActionCollection>(actions)->get_Count(&count);
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  return static_cast<std::int32_t>(count);
}

os::Result<os::Action, os::HResult> TaskScheduler::action(const os::ActionCollection& actions,
                                                          std::int32_t index) {
  IAction* action = nullptr;
  // The collection counts from 1 and index goes through unchanged: with a count of 2, the valid
  // ones are 1 and 2, and 0 fails.
  const HRESULT hr = raw<IActionCollection>(actions)->get_Item(index, &action);
  return owned<os::Action>(closer_, hr, action);
}

os::Result<os::ExecAction, os::HResult> TaskScheduler::query_exec_action(const os::Action& action) {
  void* exec = nullptr;
  // QueryInterface, not a cast, because an action may be of another kind; that comes back as the
  // E_NOINTERFACE error. The result is a second reference with its own owner, so either wrapper
  // may go first.
  const HRESULT hr = raw<IAction>(action)->QueryInterface(iid_exec_action, &exec);
  return owned<os::ExecAction>(closer_, hr, exec);
}

os::Result<std::u16string, os::HResult> TaskScheduler::exec_path(const os::ExecAction& action) {
  Bstr path;
  const HRESULT hr = raw<IExecAction>(action)->get_Path(path.out());
  return text_of(hr, path);
}

os::Result<std::u16string, os::HResult> TaskScheduler::exec_arguments(
    const os::ExecAction& action) {
  Bstr arguments;
  const HRESULT hr = raw<IExecAction>(action)->get_Arguments(arguments.out());
  return text_of(hr, arguments);
}

os::Result<std::u16string, os::HResult> TaskScheduler::exec_working_directory(
    const os::ExecAction& action) {
  Bstr directory;
  const HRESULT hr = raw<IExecAction>(action)->get_WorkingDirectory(directory.out());
  return text_of(hr, directory);
}

os::Result<os::RunningTask, os::HResult> TaskScheduler::run_ex(
    const os::RegisteredTask& task, const os::TaskRunParameter& parameter, std::int32_t flags,
    std::int32_t session_id, std::u16string_view user) {
  // Only a text parameter can be built below, so any other type is turned away before the task is
  // touched.
  if (parameter.type != VT_BSTR) return std::unexpected(static_cast<os::HResult>(E_INVALIDARG));
  const Bstr text(parameter.text);
  if (text.get() == nullptr) return std::unexpected(out_of_memory);
  // An empty user goes as a null BSTR, while Bstr(user) would ask for a zero-length one. Null
  // therefore means a failed allocation only when user is not empty.
  const Bstr account = user.empty() ? Bstr() : Bstr(user);
  if (!user.empty() && account.get() == nullptr) return std::unexpected(out_of_memory);
  VARIANT value{};
  value.vt = VT_BSTR;
  value.bstrVal = text.get();
  IRunningTask* running = nullptr;
  const HRESULT hr = raw<IRegisteredTask>(task)->RunEx(value, flags, session_id, account.get(), &running);
  return owned<os::RunningTask>(closer_, hr, running);
}

}  // namespace nevik::win32
