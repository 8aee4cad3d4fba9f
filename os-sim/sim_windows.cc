/*
 * Simulates the Windows that a launcher program sees: time, files, processes, events, token,
 * locale and shell, all kept in one State. Time is virtual and moves when the program sleeps or
 * waits, or when a test calls run_for; due entries of the agenda then run and may end processes,
 * signal events or close files. Objects are shared pointers in a handle table, and closing a value
 * that is not in it stops the test. Calls that can fail pass through injected() first, which
 * counts them and returns a failure the test has set up. Programs are scripts, started by spawn or
 * by the resume that ends their suspension.
 */
#include "os-sim/sim_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <variant>

#include "text/utf.h"

namespace nevik::sim {
namespace {

// What exit_code gives for a process that has not ended. A process that ended with code 259 reads
// just the same.
constexpr std::uint32_t still_active = 259;
constexpr std::uint32_t bad_exe_format = 193;
constexpr std::uint32_t not_a_debuggee = os::error::invalid_parameter;
constexpr std::uint32_t archive_attribute = 0x20;

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Windows paths and object names compare ignoring case; ASCII is enough here.
std::u16string fold(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = ascii_lower(c);
  return out;
}

// The key under which files and programs are stored; lookups must use the same form. "C:/Windows/"
// becomes "c:\windows". Trailing backslashes go while more than two characters are left, so the
// drive root "C:\" becomes "c:", the form is_root knows.
std::u16string path_key(std::u16string_view path) {
  std::u16string key = fold(path);
  std::replace(key.begin(), key.end(), u'/', u'\\');
  while (key.size() > 2 && key.back() == u'\\') key.pop_back();
  if (key.size() == 3 && key[1] == u':' && key[2] == u'\\') key.pop_back();
  return key;
}

// Cuts at the last backslash: "c:\windows" gives "c:". A key without a backslash gives an empty
// string, which parent_exists takes as no parent.
std::u16string parent_key(const std::u16string& key) {
  const auto slash = key.rfind(u'\\');
  if (slash == std::u16string::npos) return {};
  return key.substr(0, slash);
}

bool is_root(const std::u16string& key) { return key.size() == 2 && key[1] == u':'; }

std::string narrow(std::u16string_view text) { return text::to_utf8(text); }

// An access mask can ask for reading by the generic or by the specific right. Either bit counts as
// reading for the sharing rules, and write_bits does the same for writing and appending.
constexpr std::uint32_t read_bits = os::access::generic_read | os::access::file_read_data;
constexpr std::uint32_t write_bits =
    os::access::generic_write | os::access::file_write_data | os::access::file_append_data;

bool wants(std::uint32_t access, std::uint32_t bits) { return (access & bits) != 0; }

}  // namespace

// ---- Objects ----

struct FileNode;

// One open of a file. It owns its node through a shared_ptr while the node lists it by raw
// pointer, so whoever creates one must also add it to node->opens; the destructor takes it out
// again.
struct FileHandleObj {
  std::shared_ptr<FileNode> node;
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  // Where the next write goes. write_file moves it on, except for handles that may only append.
  std::uint64_t position = 0;
  bool posix_delete = false;  // the name goes when this handle closes
  ~FileHandleObj();
};

// A file or folder and its data. The files map and the open handles share it, so a file whose name
// is gone lives on, content included, until its last handle closes.
struct FileNode {
  std::u16string key;
  std::u16string display;
  bool directory = false;
  std::uint32_t attributes = 0;
  std::string content;
  bool linked = true;          // still reachable by its name
  // Belongs to the node, so it holds for all its handles: once set, new opens are refused and the
  // name goes with the last close.
  bool delete_on_close = false;
  // Not owning, or node and handle would keep each other alive.
  std::vector<FileHandleObj*> opens;
  std::function<void(FileNode&)> unlink;  // removes the name from the tree
};

FileHandleObj::~FileHandleObj() {
  if (!node) return;
  // This handle leaves the list first, so that opens.empty() below means no other handle is left.
  std::erase(node->opens, this);
  // The name may already have gone through delete_file or another handle; there is nothing left to
  // unlink then.
  if (!node->linked) return;
  // A POSIX delete takes the name with this handle even if others are open; an ordinary one waits
  // for the last. The node survives the unlink, as this object's own shared_ptr is released after
  // the destructor's body.
  if (posix_delete || (node->opens.empty() && node->delete_on_close)) node->unlink(*node);
}

struct EventObj {
  std::optional<std::u16string> name;
  bool manual = true;
  bool signalled = false;
};

// A process as the kernel would hold it; what tests read is in its ProcessRecord. It stays in
// State::processes after it has ended, so its id can still be looked up.
struct ProcessObj {
  std::uint32_t pid = 0;
  // An index into State::records, not a pointer, because that vector may move its elements as it
  // grows.
  std::size_t record = 0;
  std::u16string program_key;
  std::uint32_t suspend = 0;
  bool debugged = false;
  bool ended = false;
  ProgramScript script;
  // Made by start_process. Scheduled actions may hold references to it, as those of exit_after do,
  // so it must live as long as the process object.
  std::unique_ptr<ProgramContext> context;
};

// The one thread of a simulated process. A wait on it is satisfied when the process has ended.
struct ThreadObj {
  std::shared_ptr<ProcessObj> process;
};

// Empty because the token's facts are in State: a token handle opened before set_token reports the
// new values afterwards.
struct TokenObj {};

using Object = std::variant<std::shared_ptr<EventObj>, std::shared_ptr<ProcessObj>,
                            std::shared_ptr<ThreadObj>, std::shared_ptr<FileHandleObj>,
                            std::shared_ptr<TokenObj>>;

struct Program {
  ProgramScript script;
  bool requires_elevation = false;
};

// A failure waiting for its call: the countdown drops by one at each call of that kind, and the
// code is returned when it gets to zero.
struct Injected {
  int countdown = 0;
  std::uint32_t code = 0;
};

struct SimWindows::State {
  // Time.
  std::uint64_t now = 100'000;
  std::uint64_t sequence = 0;
  // Work by the virtual time it is due, in milliseconds. Entries for the same time run in the
  // order they were added, as a multimap keeps equal keys in insertion order.
  std::multimap<std::uint64_t, std::function<void()>> agenda;
  // The local clock is this time plus the virtual time passed since local_base_at, so the two must
  // be changed together.
  std::chrono::sys_time<std::chrono::milliseconds> local_base{};
  std::uint64_t local_base_at = 100'000;

  // Objects.
  std::uintptr_t next_handle = 0x100;
  // The open handles. An object can be held elsewhere too: a process stays in processes when its
  // handles are closed.
  std::map<std::uintptr_t, Object> handles;

  // Failures.
  std::map<Call, std::vector<Injected>> pending;
  std::map<Call, std::uint32_t> always;
  std::map<Call, int> counts;

  // Environment, token, locale.
  std::u16string command_line =
      u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\"";
  std::map<std::u16string, std::u16string> variables;
  std::uint32_t elevation_type = os::elevation_type::default_type;
  bool elevated = false;
  std::uint16_t ui_language = 0x0409;
  std::vector<std::u16string> preferred{u"en-US"};

  // Files.
  std::map<std::u16string, std::shared_ptr<FileNode>> files;
  // A folder's path, or the HRESULT that asking for it gives. A folder not in the map fails as
  // well.
  std::map<os::Guid, std::variant<std::u16string, os::HResult>,
           decltype([](const os::Guid& a, const os::Guid& b) {
             // The map needs an order for GUIDs, and the fields compared one after the other give
             // one.
             return std::tie(a.data1, a.data2, a.data3, a.data4) <
                    std::tie(b.data1, b.data2, b.data3, b.data4);
           })>
      known_folders;
  std::u16string system_directory = u"C:\\Windows\\system32";

  // Processes.
  std::map<std::u16string, Program> programs;
  std::u16string own_path = u"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe";
  std::uint32_t own_pid = 4242;
  // Goes up by 4 per process, and the thread takes the id in between: process 1000 has thread
  // 1001, and the next process is 1004. Ids are not used again.
  std::uint32_t next_pid = 1000;
  // In order of creation. process() returns a pointer into this vector, so creating another
  // process may leave that pointer dangling.
  std::vector<ProcessRecord> records;
  std::map<std::uint32_t, std::shared_ptr<ProcessObj>> processes;
  bool kill_on_exit = true;

  // Events. Kernel object names compare exactly, case included.
  std::map<std::u16string, std::weak_ptr<EventObj>> named_events;
  // Owns the events set up by the test, which have no handle in the table and would otherwise
  // vanish at once.
  std::vector<std::shared_ptr<EventObj>> foreign_events;

  // Shell.
  Consent consent = Consent::accept;
  bool without_process = false;
  std::vector<os::ShellExecution> executions;
  std::vector<MessageBoxRecord> boxes;
  std::int32_t box_result = 1;  // IDOK
};

// ---- Construction ----

SimWindows::SimWindows() : state_(std::make_unique<State>()) {
  using namespace std::chrono;
  state_->local_base = sys_days{year{2025} / March / 7} + hours{9} + minutes{4} + seconds{31};
  // Also creates the folder with its parents, so that files can be made below it straight away.
  set_known_folder(os::known_folder::program_files, u"C:\\Program Files");
  set_known_folder(os::known_folder::local_app_data, u"C:\\Users\\nevik\\AppData\\Local");
  make_directories(state_->system_directory);
}

SimWindows::~SimWindows() {
  // Scripts of running processes may hold references into the state.
  state_->agenda.clear();
  state_->handles.clear();
}

os::System SimWindows::system() {
  // One object plays all the parts, so a change made through one of them is seen through the
  // others.
  return os::System{*this, *this, *this, *this, *this, *this, *this, *this};
}

// ---- Time ----

std::uint64_t SimWindows::now_ms() const { return state_->now; }

// The delay counts from the current virtual time; the action does not run before something moves
// the clock, even with a delay of 0.
void SimWindows::at(std::uint64_t delay_ms, std::function<void()> action) {
  state_->agenda.emplace(state_->now + delay_ms, std::move(action));
}

// Runs what falls due within the span, its end included, then sets the clock to the end. From
// 100,000 with ms 50, an action due at 100,020 sees that time, and the clock finishes at 100,050.
// Actions added on the way also run if they fall inside the span.
void SimWindows::run_for(std::uint64_t ms) {
  const std::uint64_t until = state_->now + ms;
  while (!state_->agenda.empty() && state_->agenda.begin()->first <= until) {
    // Taken out of the agenda before it runs, since the action may add entries of its own.
    auto node = state_->agenda.extract(state_->agenda.begin());
    state_->now = node.key();
    node.mapped()();
  }
  state_->now = until;
}

void SimWindows::set_local_time(const os::LocalTime& t) {
  using namespace std::chrono;
  // Moves the local clock alone; the virtual clock and the agenda stay as they are. The day of the
  // week passed in is not used, as local_time works it out from the date.
  state_->local_base = sys_days{year{t.year} / month{t.month} / day{t.day}} + hours{t.hour} +
                       minutes{t.minute} + seconds{t.second} + milliseconds{t.milliseconds};
  state_->local_base_at = state_->now;
}

std::uint64_t SimWindows::monotonic_ms() { return state_->now; }

void SimWindows::sleep_ms(std::uint32_t milliseconds) { run_for(milliseconds); }

os::LocalTime SimWindows::local_time() {
  using namespace std::chrono;
  // With the start values, 1,500 ms after the start 09:04:31 becomes 09:04:32.500. The whole days
  // are then split off for the date, and the rest gives the time of day.
  const auto at_now = state_->local_base + milliseconds{state_->now - state_->local_base_at};
  const auto days = floor<std::chrono::days>(at_now);
  const year_month_day date{days};
  const hh_mm_ss clock{at_now - days};
  os::LocalTime t;
  t.year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
  t.month = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
  t.day = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
  // c_encoding counts from Sunday as 0, as SYSTEMTIME does; Friday 7 March 2025 gives 5.
  t.day_of_week = static_cast<std::uint16_t>(weekday{days}.c_encoding());
  t.hour = static_cast<std::uint16_t>(clock.hours().count());
  t.minute = static_cast<std::uint16_t>(clock.minutes().count());
  t.second = static_cast<std::uint16_t>(clock.seconds().count());
  t.milliseconds = static_cast<std::uint16_t>(clock.subseconds().count());
  return t;
}

// Follows the virtual clock and takes no notice of set_local_time. A millisecond is 10,000 steps,
// so the starting time of 100,000 ms reads as 00:01:40 on 1 January 2025.
std::uint64_t SimWindows::precise_system_time() {
  // 2025-01-01 as a FILETIME, then virtual time in 100 ns steps.
  return 133'801'632'000'000'000ULL + state_->now * 10'000ULL;
}

// ---- Object table ----

namespace {
// Gives null for an empty handle, for a value not in the table and for an object of another kind,
// so callers can answer invalid_handle to all three. The shared_ptr keeps the object alive while
// the caller works on it.
template <class T>
std::shared_ptr<T> object_as(const std::map<std::uintptr_t, Object>& handles, const os::Handle& h) {
  if (!h) return nullptr;
  const auto it = handles.find(h.get());
  if (it == handles.end()) return nullptr;
  if (const auto* p = std::get_if<std::shared_ptr<T>>(&it->second)) return *p;
  return nullptr;
}
}  // namespace

std::size_t SimWindows::open_object_count() const { return state_->handles.size(); }

std::string SimWindows::describe_open_objects() const {
  std::ostringstream out;
  out << state_->handles.size() << " open object(s)";
  for (const auto& [id, object] : state_->handles) {
    // The stream is switched back to decimal, or the process ids further on would come out in
    // hexadecimal.
    out << "\n  handle 0x" << std::hex << id << std::dec << ": ";
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(*p)>;
          if constexpr (std::is_same_v<T, EventObj>) {
            out << "event " << (p->name ? narrow(*p->name) : std::string("(unnamed)"));
          } else if constexpr (std::is_same_v<T, ProcessObj>) {
            out << "process " << p->pid;
          } else if constexpr (std::is_same_v<T, ThreadObj>) {
            out << "thread of process " << p->process->pid;
          } else if constexpr (std::is_same_v<T, FileHandleObj>) {
            out << "file " << narrow(p->node->display);
          } else {
            out << "token";
          }
        },
        object);
  }
  return out.str();
}

void SimWindows::close_object(os::ObjectKind, std::uintptr_t value) noexcept {
  const auto it = state_->handles.find(value);
  if (it == state_->handles.end()) {
    std::fprintf(stderr, "os-sim: handle 0x%llx closed twice or never opened\n",
                 static_cast<unsigned long long>(value));
    std::abort();
  }
  // The object is moved out first, so that its destructor runs at the end of this method, when the
  // table no longer lists it.
  Object keep = std::move(it->second);
  state_->handles.erase(it);
}

namespace {
// Values start at 0x100 and rise by 4, and a closed value is not given out again. That is why
// closing twice is noticed: the second close cannot hit a newer object.
os::Handle add_handle(SimWindows& sim, std::uintptr_t& next,
                      std::map<std::uintptr_t, Object>& handles, Object object) {
  const std::uintptr_t id = next;
  next += 4;
  handles.emplace(id, std::move(object));
  return os::Handle(sim, id);
}
}  // namespace

// ---- Failures ----

void SimWindows::fail(Call call, std::uint32_t code, int nth) {
  // nth counts from 1, the next call of that kind. Several failures can be queued for one call,
  // each with its own countdown.
  state_->pending[call].push_back(Injected{nth, code});
}

// Holds from now on for calls that have no queued failure due; a second use replaces the code.
void SimWindows::fail_always(Call call, std::uint32_t code) { state_->always[call] = code; }

// Counts the calls that went through injected(), failed ones included. A wait on one object counts
// under Call::wait like one on several.
int SimWindows::call_count(Call call) const {
  const auto it = state_->counts.find(call);
  return it == state_->counts.end() ? 0 : it->second;
}

namespace {
// Seam methods call this once and before their own checks, so a planned failure wins over a bad
// handle or path. With code 5 queued for call 1 and code 32 for call 2, the first call returns 5
// while the other countdown drops from 2 to 1, the second returns 32, and the third goes through.
std::optional<std::uint32_t> injected(SimWindows::State& s, Call call) {
  ++s.counts[call];
  std::optional<std::uint32_t> result;
  auto& list = s.pending[call];
  for (auto it = list.begin(); it != list.end();) {
    if (--it->countdown == 0) {
      // When two failures fall due together, the one queued first gives the code and the other is
      // dropped. The loop still runs to the end, so that the remaining countdowns stay in step.
      if (!result) result = it->code;
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  if (!result) {
    if (const auto a = s.always.find(call); a != s.always.end()) result = a->second;
  }
  return result;
}
}  // namespace

// ---- Environment ----

void SimWindows::set_command_line(std::u16string command_line) {
  state_->command_line = std::move(command_line);
}

void SimWindows::set_variable(const std::u16string& name, std::u16string value) {
  // Stored under the folded name, the form variable() looks up, so names match whatever their
  // ASCII case.
  state_->variables[fold(name)] = std::move(value);
}

std::u16string SimWindows::command_line() { return state_->command_line; }

std::expected<std::u16string, os::Win32Code> SimWindows::variable(std::u16string_view name) {
  if (const auto f = injected(*state_, Call::variable)) return std::unexpected(*f);
  const auto it = state_->variables.find(fold(name));
  if (it == state_->variables.end()) return std::unexpected(os::error::envvar_not_found);
  return it->second;
}

// ---- Token ----

void SimWindows::set_token(std::uint32_t elevation_type, bool elevated) {
  state_->elevation_type = elevation_type;
  state_->elevated = elevated;
}

std::expected<os::Handle, os::Win32Code> SimWindows::open_current_process_token(std::uint32_t) {
  if (const auto f = injected(*state_, Call::open_process_token)) return std::unexpected(*f);
  // The access asked for is not kept. Each call adds a handle of its own, which must be closed
  // like the others.
  return add_handle(*this, state_->next_handle, state_->handles, std::make_shared<TokenObj>());
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::token_elevation_type(const os::Handle& token) {
  if (const auto f = injected(*state_, Call::token_elevation_type)) return std::unexpected(*f);
  if (!object_as<TokenObj>(state_->handles, token)) return std::unexpected(os::error::invalid_handle);
  return state_->elevation_type;
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::token_elevation(const os::Handle& token) {
  if (const auto f = injected(*state_, Call::token_elevation)) return std::unexpected(*f);
  if (!object_as<TokenObj>(state_->handles, token)) return std::unexpected(os::error::invalid_handle);
  return state_->elevated ? 1u : 0u;
}

// ---- Locale ----

void SimWindows::set_ui_language(std::uint16_t language_id) { state_->ui_language = language_id; }

void SimWindows::set_preferred_ui_languages(std::vector<std::u16string> names) {
  state_->preferred = std::move(names);
}

std::uint16_t SimWindows::user_default_ui_language() { return state_->ui_language; }

namespace {
// Builds the double-terminated list that Windows returns: a NUL after each name and one more at
// the end. "en-US" alone takes 5 + 1 + 1 = 7 units, and an empty list is a single NUL.
std::u16string multi_string(const std::vector<std::u16string>& names) {
  std::u16string out;
  for (const auto& n : names) {
    out += n;
    out.push_back(u'\0');
  }
  out.push_back(u'\0');
  return out;
}
}  // namespace

// The size covers the terminators, so a buffer of just this many units passes the check in
// preferred_ui_languages. If the list is changed between the two calls, the second may find the
// buffer too small.
std::expected<std::uint32_t, os::Win32Code> SimWindows::preferred_ui_languages_size(std::uint32_t) {
  if (const auto f = injected(*state_, Call::preferred_ui_languages_size)) return std::unexpected(*f);
  return static_cast<std::uint32_t>(multi_string(state_->preferred).size());
}

std::expected<std::u16string, os::Win32Code> SimWindows::preferred_ui_languages(std::uint32_t,
                                                                               std::uint32_t size) {
  if (const auto f = injected(*state_, Call::preferred_ui_languages)) return std::unexpected(*f);
  std::u16string list = multi_string(state_->preferred);
  if (size < list.size()) return std::unexpected(os::error::insufficient_buffer);
  return list;
}

// ---- Files ----

void SimWindows::set_known_folder(const os::Guid& folder, std::u16string path) {
  // Comes before the move below, which empties path.
  make_directories(path);
  state_->known_folders[folder] = std::move(path);
}

void SimWindows::set_known_folder_failure(const os::Guid& folder, os::HResult failure) {
  state_->known_folders[folder] = failure;
}

void SimWindows::set_system_directory(std::u16string path) {
  make_directories(path);
  state_->system_directory = std::move(path);
}

namespace {
// Expects a key made by path_key; a path as the user wrote it would miss.
std::shared_ptr<FileNode> find_node(SimWindows::State& s, const std::u16string& key) {
  const auto it = s.files.find(key);
  return it == s.files.end() ? nullptr : it->second;
}

bool parent_exists(SimWindows::State& s, const std::u16string& key) {
  const std::u16string parent = parent_key(key);
  if (parent.empty()) return false;
  // A drive root has no node of its own and counts as present, whatever its letter. Other parents
  // must be in the map and be folders, so nothing can be created below a file.
  if (is_root(parent)) return true;
  const auto node = find_node(s, parent);
  return node && node->directory;
}

// Missing object: 2 when its folder exists, 3 when the folder does not.
os::Win32Code missing_code(SimWindows::State& s, const std::u16string& key) {
  return parent_exists(s, key) ? os::error::file_not_found : os::error::path_not_found;
}

std::shared_ptr<FileNode> add_node(SimWindows::State& s, const std::u16string& key,
                                   std::u16string display, bool directory) {
  auto node = std::make_shared<FileNode>();
  node->key = key;
  node->display = std::move(display);
  node->directory = directory;
  node->attributes = directory ? os::file_attribute::directory : 0;
  // Called with the node itself. It refers to the State, so a node must not be unlinked after that
  // has gone.
  node->unlink = [&s](FileNode& n) {
    n.linked = false;
    const auto it = s.files.find(n.key);
    // Erases the entry only while it still leads to this very node, so a newer file under the same
    // name is left alone.
    if (it != s.files.end() && it->second.get() == &n) s.files.erase(it);
  };
  s.files[key] = node;
  return node;
}

// Whether a new open with `access` and `share` conflicts with the opens
// already on the node.
bool sharing_conflict(const FileNode& node, std::uint32_t access, std::uint32_t share) {
  // Sharing is checked both ways: the new access against what earlier opens allow, and their
  // access against what the new one allows. A file held for writing with share read can be opened
  // for reading only if the new open also shares writing.
  for (const FileHandleObj* open : node.opens) {
    if ((wants(access, read_bits) && !(open->share & os::share::read)) ||
        (wants(access, write_bits) && !(open->share & os::share::write)) ||
        (wants(access, os::access::del) && !(open->share & os::share::del)) ||
        (wants(open->access, read_bits) && !(share & os::share::read)) ||
        (wants(open->access, write_bits) && !(share & os::share::write)) ||
        (wants(open->access, os::access::del) && !(share & os::share::del))) {
      return true;
    }
  }
  return false;
}
}  // namespace

void SimWindows::make_directories(const std::u16string& path) {
  const std::u16string key = path_key(path);
  std::u16string display = path;
  std::replace(display.begin(), display.end(), u'/', u'\\');
  std::size_t pos = 0;
  while (true) {
    pos = key.find(u'\\', pos + 1);
    const std::u16string part = key.substr(0, pos);
    if (!is_root(part) && !find_node(*state_, part)) add_node(*state_, part, display.substr(0, pos), true);
    if (pos == std::u16string::npos) break;
  }
}

void SimWindows::put_file(const std::u16string& path, std::string content, std::uint32_t attributes) {
  const std::u16string key = path_key(path);
  // The path needs a folder part, and missing folders are made from it.
  make_directories(path.substr(0, path.find_last_of(u"\\/")));
  auto node = find_node(*state_, key);
  if (!node) node = add_node(*state_, key, path, false);
  // An existing node is reused, so handles already open see the new content. Sharing modes and the
  // read-only attribute do not stop this set-up call.
  node->content = std::move(content);
  node->attributes = attributes;
}

std::optional<std::string> SimWindows::file_content(const std::u16string& path) const {
  const auto node = find_node(*state_, path_key(path));
  if (!node || node->directory) return std::nullopt;
  return node->content;
}

bool SimWindows::exists(const std::u16string& path) const {
  const std::u16string key = path_key(path);
  return is_root(key) || find_node(*state_, key) != nullptr;
}

// Plays another program that has the file open. The handle is not in the table, so it does not
// show up in open_object_count. It is not checked against earlier opens, and a missing file makes
// the call do nothing.
void SimWindows::hold_file(const std::u16string& path, std::uint32_t share, std::uint64_t duration_ms,
                           std::uint32_t access) {
  auto node = find_node(*state_, path_key(path));
  if (!node) return;
  auto holder = std::make_shared<FileHandleObj>();
  holder->node = node;
  holder->access = access;
  holder->share = share;
  node->opens.push_back(holder.get());
  // The agenda entry owns the handle, so the file is let go when virtual time passes the duration.
  // If the name was marked for deletion meanwhile, this close may be the one that removes it.
  at(duration_ms, [holder]() mutable { holder.reset(); });
}

std::expected<std::u16string, os::Win32Code> SimWindows::system_directory(std::uint32_t buffer_units) {
  if (const auto f = injected(*state_, Call::system_directory)) return std::unexpected(*f);
  // The buffer must also have room for the final NUL. "C:\Windows\system32" has 19 units, so 19 is
  // too small and 20 is enough.
  if (state_->system_directory.size() >= buffer_units) {
    return std::unexpected(os::error::insufficient_buffer);
  }
  return state_->system_directory;
}

os::Win32Code SimWindows::create_directory(std::u16string_view path) {
  if (const auto f = injected(*state_, Call::create_directory)) return *f;
  const std::u16string key = path_key(path);
  // A file of that name counts as well as a folder. Unlike make_directories, this call makes one
  // level and needs the parent to be there.
  if (is_root(key) || find_node(*state_, key)) return os::error::already_exists;
  if (!parent_exists(*state_, key)) return os::error::path_not_found;
  add_node(*state_, key, std::u16string(path), true);
  return os::error::success;
}

std::expected<os::FileAttributes, os::Win32Code> SimWindows::file_attributes(std::u16string_view path) {
  if (const auto f = injected(*state_, Call::file_attributes)) return std::unexpected(*f);
  const std::u16string key = path_key(path);
  if (is_root(key)) return os::FileAttributes{os::file_attribute::directory, 0};
  const auto node = find_node(*state_, key);
  if (!node) return std::unexpected(missing_code(*state_, key));
  // Windows reports a file without attributes as normal; here that state is stored as 0 and
  // translated on the way out.
  const std::uint32_t attributes =
      node->attributes == 0 ? os::file_attribute::normal : node->attributes;
  return os::FileAttributes{attributes, node->content.size()};
}

std::expected<os::Handle, os::Win32Code> SimWindows::create_file(const os::FileOpen& open) {
  if (const auto f = injected(*state_, Call::create_file)) return std::unexpected(*f);
  const std::u16string key = path_key(open.path);
  auto node = find_node(*state_, key);
  using namespace os::disposition;
  if (node && open.disposition == create_new) return std::unexpected(os::error::file_exists);
  if (!node) {
    // This disposition needs the file to be there; the other ones that reach this point create it,
    // provided its folder exists.
    if (open.disposition == open_existing) return std::unexpected(missing_code(*state_, key));
    if (!parent_exists(*state_, key)) return std::unexpected(os::error::path_not_found);
    // A file made here skips the checks of the other branch, so a new read-only file can still be
    // written through the handle that creates it. Of the caller's flags, the low 16 bits are kept
    // as attributes.
    node = add_node(*state_, key, open.path, false);
    // A new file is marked for archiving, as on NTFS.
    node->attributes =
        (open.flags_and_attributes & 0xFFFF & ~os::file_attribute::normal) | archive_attribute;
  } else {
    // As on Windows, a folder opens only with backup semantics.
    if (node->directory && !(open.flags_and_attributes & os::file_flag::backup_semantics)) {
      return std::unexpected(os::error::access_denied);
    }
    // A file marked for deletion still has its name until the last close, but takes no new opens.
    if (node->delete_on_close) return std::unexpected(os::error::access_denied);
    if ((node->attributes & os::file_attribute::read_only) && wants(open.access, write_bits)) {
      return std::unexpected(os::error::access_denied);
    }
    if (sharing_conflict(*node, open.access, open.share)) {
      return std::unexpected(os::error::sharing_violation);
    }
    // Emptied after the checks, so that a refused open leaves the content as it was. The node
    // stays the same, so other open handles see the file become empty.
    if (open.disposition == create_always) node->content.clear();
  }
  auto handle = std::make_shared<FileHandleObj>();
  handle->node = node;
  handle->access = open.access;
  handle->share = open.share;
  // Enters the open in the node's list, which later opens, deletions and process starts check for
  // conflicts.
  node->opens.push_back(handle.get());
  return add_handle(*this, state_->next_handle, state_->handles, std::move(handle));
}

os::Win32Code SimWindows::delete_file(std::u16string_view path) {
  if (const auto f = injected(*state_, Call::delete_file)) return *f;
  const std::u16string key = path_key(path);
  const auto node = find_node(*state_, key);
  if (!node) return missing_code(*state_, key);
  if (node->directory || (node->attributes & os::file_attribute::read_only)) {
    return os::error::access_denied;
  }
  for (const FileHandleObj* open : node->opens) {
    // An open handle without delete sharing blocks the deletion, whatever access it has itself.
    if (!(open->share & os::share::del)) return os::error::sharing_violation;
  }
  // The name goes at once, even with handles open; they keep the node and its content, and the
  // path can be created anew.
  node->unlink(*node);
  return os::error::success;
}

// Marks the file for deletion or takes the mark back; the name itself goes when handles close.
// Needs a handle opened with delete access.
os::Win32Code SimWindows::set_disposition(const os::Handle& file, std::uint32_t flags) {
  if (const auto f = injected(*state_, Call::set_disposition)) return *f;
  const auto handle = object_as<FileHandleObj>(state_->handles, file);
  if (!handle) return os::error::invalid_handle;
  if (!wants(handle->access, os::access::del)) return os::error::access_denied;
  FileNode& node = *handle->node;
  if (!(flags & os::file_disposition::del)) {
    // Taking the mark back clears the node's flag for all its handles, but a POSIX mark only on
    // this handle.
    node.delete_on_close = false;
    handle->posix_delete = false;
    return os::error::success;
  }
  if ((node.attributes & os::file_attribute::read_only) &&
      !(flags & os::file_disposition::ignore_readonly_attribute)) {
    return os::error::access_denied;
  }
  // Say handles A and B are open and A sets the mark. With POSIX semantics the name goes when A
  // closes, and B works on. Without them the name stays until both have closed, and create_file
  // refuses the path in between.
  if (flags & os::file_disposition::posix_semantics) {
    // Other open handles keep the data; the name goes with this handle.
    handle->posix_delete = true;
  } else {
    node.delete_on_close = true;
  }
  return os::error::success;
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::write_file(const os::Handle& file,
                                                                   std::span<const std::byte> data) {
  if (const auto f = injected(*state_, Call::write_file)) return std::unexpected(*f);
  const auto handle = object_as<FileHandleObj>(state_->handles, file);
  if (!handle) return std::unexpected(os::error::invalid_handle);
  if (!wants(handle->access, write_bits)) return std::unexpected(os::error::access_denied);
  std::string& content = handle->node->content;
  const char* bytes = reinterpret_cast<const char*>(data.data());
  // A handle with append access but neither of the write rights adds at the end, whatever its
  // position.
  const bool append_only = !wants(handle->access, os::access::generic_write | os::access::file_write_data);
  if (append_only) {
    content.append(bytes, data.size());
  } else {
    // Grows the content first so that the replaced range lies inside it. At position 2 of 3 bytes,
    // writing 4 makes it 6 long; a gap, as after another handle emptied the file, is filled with
    // zero bytes.
    if (content.size() < handle->position + data.size()) content.resize(handle->position + data.size());
    content.replace(handle->position, data.size(), bytes, data.size());
    handle->position += data.size();
  }
  return static_cast<std::uint32_t>(data.size());
}

// ---- Processes ----

const ProcessRecord& ProgramContext::record() const { return *sim_.process(process_id_); }

void ProgramContext::after(std::uint64_t delay_ms, std::function<void()> action) {
  sim_.schedule_for_process(process_id_, delay_ms, std::move(action));
}

void ProgramContext::exit(std::uint32_t code) { sim_.end_process(process_id_, code); }

// The script does nothing, and a process does not end because its script returned: it takes exit,
// terminate_process or end_process.
ProgramScript scripts::run_forever() {
  return [](ProgramContext&) {};
}

ProgramScript scripts::exit_after(std::uint64_t delay_ms, std::uint32_t code) {
  return [delay_ms, code](ProgramContext& context) {
    // The context may be captured by reference because it belongs to the process object, and the
    // action is dropped if the process has ended. Started at 100,000 with delay 500, the process
    // ends at 100,500.
    context.after(delay_ms, [&context, code] { context.exit(code); });
  };
}

void SimWindows::add_program(const std::u16string& path, ProgramScript script, bool requires_elevation) {
  // Gives the program a file, so that path lookups and sharing checks work on it. A file without
  // an entry in programs fails to start with bad_exe_format.
  put_file(path, "MZ");
  state_->programs[path_key(path)] = Program{std::move(script), requires_elevation};
}

void SimWindows::set_own_program_path(std::u16string path) { state_->own_path = std::move(path); }

std::uint32_t SimWindows::own_process_id() const { return state_->own_pid; }

const std::vector<ProcessRecord>& SimWindows::processes_created() const { return state_->records; }

// Also finds processes that have ended; null means no process was created under that id.
const ProcessRecord* SimWindows::process(std::uint32_t process_id) const {
  const auto it = state_->processes.find(process_id);
  return it == state_->processes.end() ? nullptr : &state_->records[it->second->record];
}

bool SimWindows::kill_on_exit() const { return state_->kill_on_exit; }

void SimWindows::schedule_for_process(std::uint32_t process_id, std::uint64_t delay_ms,
                                      std::function<void()> action) {
  at(delay_ms, [this, process_id, action = std::move(action)] {
    // Looked up when the action is due, not when it is scheduled, so work planned for a process
    // that ended in the meantime is dropped.
    const auto it = state_->processes.find(process_id);
    if (it != state_->processes.end() && !it->second->ended) action();
  });
}

void SimWindows::end_process(std::uint32_t process_id, std::uint32_t code) {
  const auto it = state_->processes.find(process_id);
  // A second end does nothing, so the first exit code stands.
  if (it == state_->processes.end() || it->second->ended) return;
  // Waits are not woken directly: wait_many tests this flag again after each agenda entry it runs.
  it->second->ended = true;
  state_->records[it->second->record].exit_code = code;
}

namespace {
void start_process(SimWindows::State& s, SimWindows& sim, ProcessObj& process) {
  ProcessRecord& record = s.records[process.record];
  // The record is filled in before the script runs, because the script can create processes, and a
  // growing records vector would leave this reference dangling.
  record.started = true;
  // Taken at the start: a process created suspended and debugged, then detached, then resumed, has
  // false here.
  record.debugger_at_start = process.debugged;
  process.context = std::make_unique<ProgramContext>(sim, process.pid);
  if (process.script) process.script(*process.context);
}

// A process image cannot be mapped while someone denies read sharing or writes to it.
bool image_in_use(const FileNode& node) {
  for (const FileHandleObj* open : node.opens) {
    if (!(open->share & os::share::read) || wants(open->access, write_bits)) return true;
  }
  return false;
}
}  // namespace

std::expected<os::CreatedProcess, os::Win32Code> SimWindows::create_process(
    const os::ProcessCreation& creation) {
  if (const auto f = injected(*state_, Call::create_process)) return std::unexpected(*f);
  // The planned failure and the count stay out of spawn, so shell_execute can start a program
  // without counting as create_process.
  return spawn(creation);
}

std::expected<os::CreatedProcess, os::Win32Code> SimWindows::spawn(
    const os::ProcessCreation& creation) {
  std::u16string program = creation.application_name.value_or(u"");
  if (program.empty()) {
    // The first token of the command line, quotes removed.
    const std::u16string& line = creation.command_line;
    if (!line.empty() && line[0] == u'"') {
      // For a line beginning with a quoted path of 10 characters, the closing quote is at 11, and
      // 11 - 1 = 10 characters are taken from index 1. Without a closing quote the rest of the
      // line is the name.
      program = line.substr(1, line.find(u'"', 1) - 1);
    } else {
      program = line.substr(0, line.find_first_of(u" \t"));
    }
  }
  const std::u16string key = path_key(program);
  const auto node = find_node(*state_, key);
  // The checks go from the file to the rights: missing file or folder, not a program, file in use,
  // elevation needed. They come before anything is created, so a refused start uses up no id and
  // leaves no record.
  if (!node) return std::unexpected(missing_code(*state_, key));
  const auto found = state_->programs.find(key);
  if (found == state_->programs.end()) return std::unexpected(bad_exe_format);
  if (image_in_use(*node)) return std::unexpected(os::error::sharing_violation);
  if (found->second.requires_elevation && !state_->elevated) {
    return std::unexpected(os::error::elevation_required);
  }

  auto process = std::make_shared<ProcessObj>();
  process->pid = state_->next_pid;
  state_->next_pid += 4;
  // The index the record will have, taken before it is added below; nothing may add a record in
  // between.
  process->record = state_->records.size();
  process->program_key = key;
  process->script = found->second.script;
  process->suspend = (creation.creation_flags & os::creation_flag::create_suspended) ? 1 : 0;
  process->debugged = (creation.creation_flags & (os::creation_flag::debug_process |
                                                  os::creation_flag::debug_only_this_process)) != 0;
  ProcessRecord record;
  record.process_id = process->pid;
  record.application_name = creation.application_name;
  record.command_line = creation.command_line;
  record.current_directory = creation.current_directory;
  record.creation_flags = creation.creation_flags;
  record.inherit_handles = creation.inherit_handles;
  // The new process takes the creator's elevation of this moment, which shell_execute raises for
  // the length of a runas start.
  record.elevated = state_->elevated;
  state_->records.push_back(std::move(record));
  state_->processes[process->pid] = process;

  auto thread = std::make_shared<ThreadObj>();
  thread->process = process;
  os::CreatedProcess created;
  created.process_id = process->pid;
  created.thread_id = process->pid + 1;
  created.process = add_handle(*this, state_->next_handle, state_->handles, process);
  created.thread = add_handle(*this, state_->next_handle, state_->handles, thread);
  // Comes last: the script may look up its own record, create processes or end at once, so record,
  // table entry and handles must be in place. The process can therefore have ended before the
  // caller gets its handles.
  if (process->suspend == 0) start_process(*state_, *this, *process);
  return created;
}

os::Win32Code SimWindows::debug_set_process_kill_on_exit(bool kill_on_exit) {
  if (const auto f = injected(*state_, Call::debug_set_process_kill_on_exit)) return *f;
  // Kept for tests to read back through kill_on_exit(); setting it does not end or detach a
  // process.
  state_->kill_on_exit = kill_on_exit;
  return os::error::success;
}

os::Win32Code SimWindows::debug_active_process_stop(std::uint32_t process_id) {
  if (const auto f = injected(*state_, Call::debug_active_process_stop)) return *f;
  const auto it = state_->processes.find(process_id);
  // Detaching twice fails the second time, as the flag was cleared by the first.
  if (it == state_->processes.end() || !it->second->debugged) return not_a_debuggee;
  it->second->debugged = false;
  return os::error::success;
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::resume_thread(const os::Handle& thread) {
  if (const auto f = injected(*state_, Call::resume_thread)) return std::unexpected(*f);
  const auto t = object_as<ThreadObj>(state_->handles, thread);
  if (!t) return std::unexpected(os::error::invalid_handle);
  ProcessObj& process = *t->process;
  const std::uint32_t previous = process.suspend;
  // The script starts when the count drops to 0. A process created suspended returns 1 and starts;
  // another call returns 0 and does not start it again. One terminated while suspended does not
  // run.
  if (process.suspend > 0 && --process.suspend == 0 && !process.ended) {
    start_process(*state_, *this, process);
  }
  return previous;
}

os::Win32Code SimWindows::terminate_process(const os::Handle& handle, std::uint32_t code) {
  if (const auto f = injected(*state_, Call::terminate_process)) return *f;
  const auto process = object_as<ProcessObj>(state_->handles, handle);
  if (!process) return os::error::invalid_handle;
  // Ending a process that has already ended is refused, as on Windows, and its exit code stays.
  if (process->ended) return os::error::access_denied;
  end_process(process->pid, code);
  return os::error::success;
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::exit_code(const os::Handle& handle) {
  if (const auto f = injected(*state_, Call::exit_code)) return std::unexpected(*f);
  const auto process = object_as<ProcessObj>(state_->handles, handle);
  if (!process) return std::unexpected(os::error::invalid_handle);
  const auto& record = state_->records[process->record];
  return record.exit_code.value_or(still_active);
}

std::uint32_t SimWindows::current_process_id() { return state_->own_pid; }

std::expected<std::u16string, os::Win32Code> SimWindows::own_program_path() {
  if (const auto f = injected(*state_, Call::own_program_path)) return std::unexpected(*f);
  return state_->own_path;
}

// ---- Events and waits ----

bool SimWindows::event_exists(const std::u16string& name) const {
  const auto it = state_->named_events.find(name);
  // The entry may outlast its event, so the weak pointer is asked as well.
  return it != state_->named_events.end() && !it->second.expired();
}

// An event as if made by another process: manual-reset and not signalled. create_event with this
// name then returns it as already existing.
void SimWindows::add_foreign_event(const std::u16string& name) {
  auto event = std::make_shared<EventObj>();
  event->name = name;
  state_->named_events[name] = event;
  state_->foreign_events.push_back(std::move(event));
}

bool SimWindows::signal_named_event(const std::u16string& name) {
  const auto it = state_->named_events.find(name);
  if (it == state_->named_events.end()) return false;
  const auto event = it->second.lock();
  if (!event) return false;
  event->signalled = true;
  return true;
}

std::expected<os::CreatedEvent, os::Win32Code> SimWindows::create_event(
    const std::optional<std::u16string>& name, bool manual_reset, bool initially_signalled) {
  if (const auto f = injected(*state_, Call::create_event)) return std::unexpected(*f);
  if (name) {
    const auto it = state_->named_events.find(*name);
    if (it != state_->named_events.end()) {
      // A live event of that name is handed out again with a new handle, and the reset mode and
      // start state asked for are ignored, as CreateEventW does. An expired entry falls through
      // and is replaced by a new event.
      if (auto existing = it->second.lock()) {
        return os::CreatedEvent{
            add_handle(*this, state_->next_handle, state_->handles, std::move(existing)), true};
      }
    }
  }
  auto event = std::make_shared<EventObj>();
  event->name = name;
  event->manual = manual_reset;
  event->signalled = initially_signalled;
  if (name) state_->named_events[*name] = event;
  return os::CreatedEvent{add_handle(*this, state_->next_handle, state_->handles, std::move(event)),
                          false};
}

namespace {
// True when the object is signalled; consumes an auto-reset event.
bool take_signal(const Object& object, bool consume) {
  // With consume false this is a plain test that changes nothing. Processes and threads stay
  // signalled once ended, and files and tokens do not become signalled.
  if (const auto* e = std::get_if<std::shared_ptr<EventObj>>(&object)) {
    if (!(*e)->signalled) return false;
    if (consume && !(*e)->manual) (*e)->signalled = false;
    return true;
  }
  if (const auto* p = std::get_if<std::shared_ptr<ProcessObj>>(&object)) return (*p)->ended;
  if (const auto* t = std::get_if<std::shared_ptr<ThreadObj>>(&object)) return (*t)->process->ended;
  return false;
}
}  // namespace

std::expected<std::uint32_t, os::Win32Code> SimWindows::wait_one(const os::Handle& object,
                                                                 std::uint32_t timeout_ms) {
  const os::Handle* one[] = {&object};
  // Counting and planned failures happen in wait_many, so they are not repeated here.
  return wait_many(one, false, timeout_ms);
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::wait_many(
    std::span<const os::Handle* const> objects, bool wait_all, std::uint32_t timeout_ms) {
  if (const auto f = injected(*state_, Call::wait)) return std::unexpected(*f);
  // 64 is the limit of WaitForMultipleObjects.
  if (objects.empty() || objects.size() > 64) return std::unexpected(os::error::invalid_parameter);
  // Holds the objects themselves, not just handle values: an action run during the wait may close
  // a handle, and the object must still be there to be tested.
  std::vector<Object> targets;
  for (const os::Handle* h : objects) {
    const auto it = h && *h ? state_->handles.find(h->get()) : state_->handles.end();
    if (it == state_->handles.end()) return std::unexpected(os::error::invalid_handle);
    targets.push_back(it->second);
  }
  const bool infinite = timeout_ms == os::wait::infinite;
  const std::uint64_t deadline = state_->now + timeout_ms;
  while (true) {
    if (wait_all) {
      // Tests without consuming first and consumes in a second pass, so an auto-reset event keeps
      // its signal while another object is still missing.
      if (std::all_of(targets.begin(), targets.end(), [](const Object& o) { return take_signal(o, false); })) {
        for (const Object& o : targets) take_signal(o, true);
        return os::wait::object_0;
      }
    } else {
      for (std::size_t i = 0; i < targets.size(); ++i) {
        // The lowest signalled index wins, and just that one is consumed; other events keep their
        // signal for a later wait.
        if (take_signal(targets[i], true)) return os::wait::object_0 + static_cast<std::uint32_t>(i);
      }
    }
    // Nothing can change before the deadline, so the clock jumps there. From 100,000 with a
    // timeout of 200, an entry at 100,150 runs and the objects are tested again; one at 100,300
    // stays in the agenda, and the wait ends at 100,200. Even with timeout 0, entries due right
    // now run first.
    if (state_->agenda.empty() || (!infinite && state_->agenda.begin()->first > deadline)) {
      // With an empty agenda nothing could ever signal the objects, so the test is stopped instead
      // of hanging.
      if (infinite) {
        std::fprintf(stderr, "os-sim: endless wait with nothing scheduled\n");
        std::abort();
      }
      state_->now = deadline;
      return os::wait::timeout;
    }
    auto node = state_->agenda.extract(state_->agenda.begin());
    // An entry can be overdue, for instance when an action moved the clock by waiting itself. The
    // maximum keeps the clock from going back.
    state_->now = std::max(state_->now, node.key());
    node.mapped()();
  }
}

// ---- Shell ----

void SimWindows::set_consent(Consent consent) { state_->consent = consent; }

// Makes shell_execute succeed without a process handle even when the caller asked for one.
void SimWindows::set_shell_execute_without_process(bool without) { state_->without_process = without; }

const std::vector<os::ShellExecution>& SimWindows::shell_executions() const {
  return state_->executions;
}

const std::vector<MessageBoxRecord>& SimWindows::message_boxes() const { return state_->boxes; }

void SimWindows::set_message_box_result(std::int32_t result) { state_->box_result = result; }

std::expected<std::u16string, os::HResult> SimWindows::known_folder_path(const os::Guid& folder,
                                                                        std::uint32_t) {
  if (const auto f = injected(*state_, Call::known_folder_path)) {
    // The planned code is returned as an HRESULT here, so fail() must be given one for this call,
    // not a Win32 code.
    return std::unexpected(static_cast<os::HResult>(*f));
  }
  const auto it = state_->known_folders.find(folder);
  if (it == state_->known_folders.end()) {
    // The HRESULT of Win32 code 2, file not found.
    return std::unexpected(static_cast<os::HResult>(0x80070002u));
  }
  if (const auto* failure = std::get_if<os::HResult>(&it->second)) return std::unexpected(*failure);
  return std::get<std::u16string>(it->second);
}

std::expected<os::ShellExecuted, os::Win32Code> SimWindows::shell_execute(
    const os::ShellExecution& execution) {
  // Recorded before anything can fail, so declined and failed attempts are listed too.
  state_->executions.push_back(execution);
  if (const auto f = injected(*state_, Call::shell_execute)) return std::unexpected(*f);
  const bool runas = execution.verb == u"runas";
  // Consent comes before the program is looked up, so declining a missing program gives cancelled,
  // not file_not_found.
  if (runas && state_->consent == Consent::decline) return std::unexpected(os::error::cancelled);
  const std::u16string key = path_key(execution.file);
  const auto found = state_->programs.find(key);
  if (found == state_->programs.end()) return std::unexpected(os::error::file_not_found);

  const bool was_elevated = state_->elevated;
  // spawn reads this flag twice, to check requires_elevation and to fill in the new record. It is
  // put back before the result is looked at, so a failed start does not leave the caller elevated.
  if (runas) state_->elevated = true;
  os::ProcessCreation creation;
  creation.application_name = execution.file;
  // The file is quoted so that a path with spaces stays one argument: C:\a.exe with /x gives
  // "C:\a.exe" /x.
  creation.command_line = u"\"" + execution.file + u"\"";
  if (!execution.parameters.empty()) creation.command_line += u" " + execution.parameters;
  if (!execution.directory.empty()) creation.current_directory = execution.directory;
  auto created = spawn(creation);
  state_->elevated = was_elevated;
  if (!created) return std::unexpected(created.error());
  os::ShellExecuted result;
  // The process handle is passed on only if the mask asks for it; the thread handle is not passed
  // on at all.
  if ((execution.mask & os::see_mask::nocloseprocess) && !state_->without_process) {
    result.process = std::move(created->process);
  }
  return result;
}

std::int32_t SimWindows::message_box(std::u16string_view text, std::u16string_view caption,
                                     std::uint32_t style) {
  // The box is noted and answered at once with the preset result; no virtual time passes.
  state_->boxes.push_back(MessageBoxRecord{std::u16string(text), std::u16string(caption), style});
  return state_->box_result;
}

}  // namespace nevik::sim
