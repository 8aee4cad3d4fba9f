#include "os-sim/sim_shipped_security.h"
#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Construction ----

SimPart::SimPart() : state_(std::make_unique<Machine>()) {}
SimPart::~SimPart() = default;

SimWindows::SimWindows() {
  state_->sim = this;
  using namespace std::chrono;
  state_->local_base = sys_days{year{2025} / March / 7} + hours{9} + minutes{4} + seconds{31};
  // The machine as Windows ships it: each place with its own descriptor,
  // which what is made below it later inherits as on Windows.
  state_->root_security = Descriptor::of(shipped::drive_root);
  set_known_folder(os::known_folder::program_files, u"C:\\Program Files");
  set_security(u"C:\\Program Files", shipped::program_files);
  set_system_directory(state_->system_directory);
  set_security(u"C:\\Windows", shipped::system_folder);
  set_security(state_->system_directory, shipped::system_folder);
  make_directories(u"C:\\Users\\nevik");
  set_security(u"C:\\Users", shipped::users_folder);
  set_security(u"C:\\Users\\nevik", shipped::profile(text::to_utf16(sids::user)));
  set_known_folder(os::known_folder::local_app_data, u"C:\\Users\\nevik\\AppData\\Local");
  put_registry_key(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options");
  // The program was created at virtual time 0, the desktop shell 5 s before.
  state_->own_created = sim_file_time(*state_) - state_->now * 10'000ULL;
  add_process(SimProcess{.process_id = state_->shell_pid,
                         .creation_time = state_->own_created - 50'000'000ULL});
}

SimWindows::~SimWindows() {
  // Scripts of running processes may hold references into the state.
  state_->agenda.clear();
  state_->handles.clear();
}

os::System SimWindows::system() {
  return os::System{*this, *this, *this, *this, *this, *this, *this, *this,
                    *this, *this, *this, *this, *this, *this, *this, *this, *this};
}

// ---- Time ----

std::uint64_t SimWindows::now_ms() const { return state_->now; }

void SimWindows::at(std::uint64_t delay_ms, std::function<void()> action) {
  state_->agenda.emplace(state_->now + delay_ms, std::move(action));
}

void SimWindows::run_for(std::uint64_t ms) {
  const std::uint64_t until = state_->now + ms;
  while (run_next_due(*state_, until)) {
  }
  state_->now = until;
}


// ---- Object table ----

// An apartment the program entered and did not leave is left open too.
std::size_t SimWindows::open_object_count() const {
  return state_->handles.size() + static_cast<std::size_t>(state_->com_initialisations);
}

namespace {

// What each kind of object is, for the list of those left open; an object
// kind without a line here does not compile.
struct Described {
  template <class T>
  using P = std::shared_ptr<T>;
  std::string operator()(const P<EventObj>& p) {
    return "event " + (p->name ? narrow(*p->name) : std::string("(unnamed)"));
  }
  std::string operator()(const P<ProcessObj>& p) { return "process " + std::to_string(p->process_id); }
  std::string operator()(const P<ThreadObj>& p) {
    return "thread of process " + std::to_string(p->process->process_id);
  }
  std::string operator()(const P<FileHandleObj>& p) { return "file " + narrow(p->node->display); }
  std::string operator()(const P<KeyObj>& p) { return "registry key " + narrow(p->node->path); }
  std::string operator()(const P<DescriptorObj>&) { return "security descriptor"; }
  std::string operator()(const P<AlgorithmObj>&) { return "SHA-256 provider"; }
  std::string operator()(const P<HashObj>&) { return "hash"; }
  std::string operator()(const P<SidObj>& p) { return "SID " + narrow(p->text); }
  std::string operator()(const P<EnvironmentBlockObj>& p) {
    return "environment block of " + p->account;
  }
  std::string operator()(const P<AttributeListObj>&) { return "attribute list"; }
  std::string operator()(const P<PipeObj>& p) { return "pipe " + narrow(p->creation.name); }
  std::string operator()(const P<ComObj>& p) {
    return "COM object " + std::to_string(static_cast<int>(p->interface)) + " " + narrow(p->name);
  }
  std::string operator()(const P<FindObj>& p) { return "file search " + narrow(p->pattern); }
  std::string operator()(const P<TokenObj>&) { return "token"; }
  std::string operator()(const P<TimerObj>&) { return "waitable timer"; }
};

// A handle closed wrongly is the program's fault, which stops the test.
[[noreturn]] void handle_fault(std::uintptr_t value, const char* what) {
  std::fprintf(stderr, "os-sim: handle 0x%llx %s\n", static_cast<unsigned long long>(value), what);
  std::abort();
}

}  // namespace

std::string SimWindows::describe_open_objects() const {
  std::ostringstream out;
  out << open_object_count() << " open object(s)";
  if (state_->com_initialisations > 0) {
    out << "\n  COM initialised " << state_->com_initialisations << " time(s) more than uninitialised";
  }
  for (const auto& [id, object] : state_->handles) {
    out << "\n  handle 0x" << std::hex << id << std::dec << ": ";
    out << std::visit(Described{}, object);
  }
  return out.str();
}

void SimWindows::close_object(os::ObjectKind kind, std::uintptr_t value) noexcept {
  const auto it = state_->handles.find(value);
  if (it == state_->handles.end()) handle_fault(value, "closed twice or never opened");
  // Each kind of object has its own closing function: a SID or descriptor
  // freed with CloseHandle, or a token with LocalFree, is as much a fault as
  // a key closed with CloseHandle.
  const auto closed_by = [](const auto& p) { return std::decay_t<decltype(*p)>::kind; };
  if (std::visit(closed_by, it->second) != kind) handle_fault(value, "closed by the wrong function");
  // The object goes only once the table no longer holds it.
  const auto closed = state_->handles.extract(it);
}

// ---- Failures ----

namespace {

// A call whose result is an HRESULT or NTSTATUS reports failure in that
// code: a Win32 code injected is taken in its HRESULT_FROM_WIN32 or
// NTSTATUS_FROM_WIN32 form, as Windows' own calls carry one. A success would
// be reported without the call taking effect (an apartment never entered,
// then left), and CoUninitialize cannot fail: both are set-up faults.
std::uint32_t failing_code(Call call, std::uint32_t code) {
  const Failure kind = failure_of(call);
  if (kind == Failure::none || (kind != Failure::win32 && code == 0)) {
    std::fprintf(stderr, "os-sim: call %d cannot fail with 0x%08x\n", static_cast<int>(call), code);
    std::abort();
  }
  if (kind != Failure::win32 && (code & 0x80000000u) == 0) {
    return (kind == Failure::ntstatus ? 0xC0070000u : 0x80070000u) | (code & 0xFFFFu);
  }
  return code;
}

}  // namespace

void SimWindows::fail(Call call, std::uint32_t code, int nth) {
  state_->pending[call].push_back(Injected{nth, failing_code(call, code)});
}

void SimWindows::fail_always(Call call, std::uint32_t code) {
  state_->always[call] = failing_code(call, code);
}

void SimWindows::on_call(Call call, std::function<void()> action, int nth) {
  state_->interleaved[call].push_back(Interleaved{nth, std::move(action)});
}

const Journal& SimWindows::journal() const { return state_->journal; }

}  // namespace nevik::sim
