#pragma once
// The simulated machine behind SimWindows: its objects and state, and the
// helpers that more than one seam interface of os-sim uses. Private to os-sim.

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/try.h"
#include "os-sim/sim_windows.h"
#include "text/utf.h"

namespace nevik::sim {

using os::still_active;
inline constexpr std::uint32_t bad_exe_format = 193;
inline constexpr std::uint32_t not_a_debuggee = os::error::invalid_parameter;
inline constexpr std::uint32_t archive_attribute = 0x20;
inline constexpr std::uint32_t cant_resolve_filename = 1921;
// A folder's FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY.
inline constexpr std::uint32_t add_file_right = 0x0002;
inline constexpr std::uint32_t add_subdirectory_right = 0x0004;

inline char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Windows paths and object names compare ignoring case; ASCII is enough here.
inline std::u16string fold(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = ascii_lower(c);
  return out;
}

inline std::u16string path_key(std::u16string_view path) {
  std::u16string key = fold(path);
  std::replace(key.begin(), key.end(), u'/', u'\\');
  while (key.size() > 2 && key.back() == u'\\') key.pop_back();
  if (key.size() == 3 && key[1] == u':' && key[2] == u'\\') key.pop_back();
  return key;
}

inline std::u16string parent_key(const std::u16string& key) {
  const auto slash = key.rfind(u'\\');
  if (slash == std::u16string::npos) return {};
  return key.substr(0, slash);
}

inline bool is_root(const std::u16string& key) { return key.size() == 2 && key[1] == u':'; }

inline std::string narrow(std::u16string_view text) { return text::to_utf8(text); }

inline constexpr std::uint32_t write_bits =
    os::access::generic_write | os::access::file_write_data | os::access::file_append_data;

inline bool wants(std::uint32_t access, std::uint32_t bits) { return (access & bits) != 0; }

// The rights for which Windows checks and records share access: read data
// or execute, write or append data, delete (and the generic rights that
// hold them). An open that asks none of them takes no part in sharing: it
// neither meets the share modes of other opens nor counts against later
// ones.
inline constexpr std::uint32_t all_rights = os::access::generic_all | os::access::maximum_allowed;
inline constexpr std::uint32_t share_read_bits = all_rights | os::access::generic_read |
                                                 os::access::generic_execute |
                                                 os::access::file_read_data |
                                                 os::access::file_execute;
inline constexpr std::uint32_t share_write_bits = all_rights | write_bits;
inline constexpr std::uint32_t share_delete_bits = all_rights | os::access::del;

inline bool takes_part_in_sharing(std::uint32_t access) {
  return wants(access, share_read_bits | share_write_bits | share_delete_bits);
}


// ---- Objects ----
// Each type names the kind of its handles, and so the function that must
// release them.

struct FileNode;

struct FileHandleObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::kernel_handle;
  std::shared_ptr<FileNode> node;
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  std::uint64_t position = 0;
  bool posix_delete = false;  // the name goes when this handle closes
  ~FileHandleObj();
};

struct FileNode {
  std::u16string key;
  std::u16string display;
  bool directory = false;
  std::uint32_t attributes = 0;
  std::string content;
  bool linked = true;          // still reachable by its name
  bool delete_on_close = false;
  std::optional<std::u16string> link_target;  // a reparse point naming this path
  std::uint64_t file_index = 0;
  std::uint64_t created = 0;     // FILETIME
  std::uint64_t last_write = 0;  // FILETIME
  std::vector<FileHandleObj*> opens;
  std::optional<SimFileVersion> version;  // a version resource with this fixed block
  std::uint32_t other_names = 0;  // hard links outside the modelled tree
  std::function<void(FileNode&)> unlink;  // removes the name from the tree
  Descriptor security;
};

inline FileHandleObj::~FileHandleObj() {
  if (!node) return;
  std::erase(node->opens, this);
  if (!node->linked) return;
  if (posix_delete || (node->opens.empty() && node->delete_on_close)) node->unlink(*node);
}

// A new open of the node, counted among its opens until it is released.
inline std::shared_ptr<FileHandleObj> open_node(const std::shared_ptr<FileNode>& node,
                                                std::uint32_t access, std::uint32_t share) {
  auto open = std::make_shared<FileHandleObj>();
  open->node = node;
  open->access = access;
  open->share = share;
  node->opens.push_back(open.get());
  return open;
}

struct EventObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::kernel_handle;
  std::optional<std::u16string> name{};
  bool manual = true;
  bool signalled = false;
  Descriptor security{};
};

// A waitable timer. Each SetWaitableTimer replaces the one before it, so
// only the due time of the latest one signals the timer; a synchronization
// timer is reset by the wait it satisfies.
struct TimerObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::kernel_handle;
  bool manual = false;
  bool signalled = false;
  std::uint64_t setting = 0;
};

struct PipeObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::kernel_handle;
  os::NamedPipeCreation creation;  // its name among them
  Descriptor security;
  std::uint32_t client_pid = 0;  // 0: no client connected
};

// A process: its facts, which give its token and the rules for opening it,
// and what it does as it runs.
struct ProcessObj : SimProcess {
  static constexpr os::ObjectKind kind = os::ObjectKind::kernel_handle;
  ProcessRecord* record = nullptr;  // null for a process the program did not create
  Descriptor descriptor;  // of the process object, as `security` or its token gives it
  // What it holds open itself, released when it ends.
  std::map<std::u16string, std::pair<std::shared_ptr<EventObj>, std::uint32_t>> opened_events;
  std::vector<std::shared_ptr<PipeObj>> opened_pipes;
  std::uint32_t suspend = 0;
  bool debugged = false;
  bool ended = false;
  ProgramScript script;
  std::unique_ptr<ProgramContext> context;
};

struct ThreadObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::kernel_handle;
  std::shared_ptr<ProcessObj> process;
};

struct TokenObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::kernel_handle;
  std::uint32_t access = 0;   // of the handle
  std::shared_ptr<ProcessObj> process;  // another process's token; null: the own one
  bool impersonation = false;  // an impersonation token, not a primary one
  std::uint32_t level = 0;     // its impersonation level
  Token identity;
};

struct KeyNode {
  std::u16string path{};  // below HKEY_LOCAL_MACHINE, as created
  // By folded name: no call lists the names, so their spelling is not kept.
  std::map<std::u16string, SimRegistryValue> values{};
  Descriptor security{};
  bool deleted = false;
  bool is_volatile = false;  // REG_OPTION_VOLATILE: gone at the next start of Windows
};

struct KeyObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::registry_key;
  std::shared_ptr<KeyNode> node;
  std::uint32_t access = 0;  // granted to the handle
};

// A security descriptor from GetSecurityInfo or from a descriptor string.
struct DescriptorObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::security_descriptor;
  Descriptor security;
  std::u16string sddl;  // the string it was made from, if any
};

// A SID from ConvertStringSidToSidW.
struct SidObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::sid;
  std::u16string text;  // canonical form
};

// A SHA-256 provider and a hash under way (an OpenSSL digest context).
struct AlgorithmObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::hash_algorithm;
};
struct HashObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::hash;
  std::shared_ptr<void> context;  // EVP_MD_CTX, freed with the object
  bool finished = false;
};

struct EnvironmentBlockObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::environment_block;
  std::string account;
};

struct AttributeListObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::attribute_list;
  std::uint32_t capacity = 0;
  std::uint32_t used = 0;
  // PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, once set: the handle value, which
  // must still be open when the list is used.
  std::optional<std::uintptr_t> parent_handle;
};

// A folder search from FindFirstFileExW: the entries it matched when it
// began, handed out in turn.
struct FindObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::file_search;
  std::u16string pattern;
  std::vector<os::FoundFile> entries;
  std::size_t next = 0;
};

// A SID or ACL handed out inside a descriptor: usable while the descriptor
// lives, which os-sim checks.
struct BorrowedPart {
  std::weak_ptr<DescriptorObj> descriptor;
  std::optional<std::u16string> sid;  // a SID's text; none: the descriptor's DACL
};

// A COM object of the simulated Task Scheduler. What it answers is fixed
// by its interface; the task or action it stands for is shared with the
// task store, so a task deleted while it is held stays readable, as COM's
// copies do.
struct ComObj {
  static constexpr os::ObjectKind kind = os::ObjectKind::com_interface;
  enum class Interface : std::uint8_t {
    task_service, task_folder, registered_task, task_definition, principal,
    action_collection, action, exec_action, running_task,
  };
  Interface interface = Interface::task_service;
  bool connected = false;  // a task service
  std::u16string folder;   // a folder: its path; a task: its folder
  std::u16string name{};   // a task's name
  std::shared_ptr<SimTask> task{};
  std::size_t action = 0;  // an action: its index in the task
};

using Object = std::variant<std::shared_ptr<EventObj>, std::shared_ptr<ProcessObj>,
                            std::shared_ptr<ThreadObj>, std::shared_ptr<FileHandleObj>,
                            std::shared_ptr<TokenObj>, std::shared_ptr<KeyObj>,
                            std::shared_ptr<DescriptorObj>, std::shared_ptr<SidObj>,
                            std::shared_ptr<EnvironmentBlockObj>, std::shared_ptr<AttributeListObj>,
                            std::shared_ptr<PipeObj>, std::shared_ptr<ComObj>,
                            std::shared_ptr<AlgorithmObj>, std::shared_ptr<HashObj>,
                            std::shared_ptr<FindObj>, std::shared_ptr<TimerObj>>;

struct Program {
  ProgramScript script;
  bool requires_elevation = false;
};

struct Injected {
  int countdown = 0;
  std::uint32_t code = 0;
};

struct Interleaved {
  int countdown = 0;
  std::function<void()> action;
};

struct GuidLess {
  bool operator()(const os::Guid& a, const os::Guid& b) const {
    return std::tie(a.data1, a.data2, a.data3, a.data4) <
           std::tie(b.data1, b.data2, b.data3, b.data4);
  }
};

struct Machine {
  SimWindows* sim = nullptr;  // the whole, which hands out and closes every object

  // Time.
  std::uint64_t now = 100'000;
  std::multimap<std::uint64_t, std::function<void()>> agenda;
  std::chrono::sys_time<std::chrono::milliseconds> local_base{};
  std::uint64_t local_base_at = 100'000;

  // Objects.
  std::uintptr_t next_handle = 0x100;
  std::map<std::uintptr_t, Object> handles;

  // Failures.
  std::map<Call, std::vector<Injected>> pending;
  std::map<Call, std::uint32_t> always;
  std::map<Call, std::vector<Interleaved>> interleaved;
  Journal journal;

  // The program's token.
  std::uint32_t elevation_type = os::elevation_type::default_type;
  bool elevated = false;

  // Files.
  std::map<std::u16string, std::shared_ptr<FileNode>> files;
  std::map<os::Guid, std::variant<std::u16string, os::HResult>, GuidLess> known_folders;
  std::u16string system_directory = u"C:\\Windows\\system32";
  std::uint64_t next_file_index = 1;
  std::uint64_t bytes_read = 0;  // by ReadFile, in all

  // Processes.
  std::map<std::u16string, Program> programs;
  std::u16string own_path = u"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe";
  std::uint32_t own_pid = 4242;
  std::uint32_t next_pid = 1000;
  std::deque<ProcessRecord> records;  // a deque: the address each process holds stays valid
  std::map<std::uint32_t, std::shared_ptr<ProcessObj>> processes;
  bool kill_on_exit = true;

  // The running program among others.
  std::string own_account = sids::user;
  std::uint32_t parent_pid = 3000;
  std::uint64_t own_created = 0;  // set at construction
  std::map<std::u16string, bool> privileges;  // held, by name: enabled
  std::uint32_t shell_pid = 3000;
  // Access of handles that do not carry every right: process handles from
  // OpenProcess and events from OpenEventW. Handle values are never reused.
  std::map<std::uintptr_t, std::uint32_t> handle_access;

  // Events. Kernel object names compare exactly, case included.
  std::map<std::u16string, std::weak_ptr<EventObj>> named_events;
  std::vector<std::shared_ptr<EventObj>> foreign_events;

  // File security: the drive root's, as no node holds it, and the SIDs and
  // ACLs lent out inside descriptors.
  Descriptor root_security;
  std::map<std::uintptr_t, BorrowedPart> borrowed;

  // COM: the program's initialisations not yet undone; sessions.
  int com_initialisations = 0;
  std::uint32_t session_id = 1;
};

// Runs the first thing on the agenda, with the clock moved to its moment,
// if it is due by `until`; false when nothing is.
inline bool run_next_due(Machine& s, std::uint64_t until) {
  if (s.agenda.empty() || s.agenda.begin()->first > until) return false;
  auto node = s.agenda.extract(s.agenda.begin());
  s.now = std::max(s.now, node.key());
  node.mapped()();
  return true;
}

// The program's own token as the token settings make it now.
Token process_token(const Machine& s);

// What a process object gets from the token it runs with: the token's
// default owner and DACL, and its integrity level against reading and
// writing up.
inline Descriptor process_security(const Token& token) {
  Descriptor d = descriptor_for_new(nullptr, nullptr, false, token, mapping::process);
  d.label = Label{token.integrity, label_policy::no_write_up | label_policy::no_read_up};
  return d;
}

// What a token object gets: its default owner and DACL, with Administrators
// full control as the tokens LSA makes have it, labelled at its integrity
// level against writing up.
inline Descriptor token_security(const Token& token) {
  Descriptor d = descriptor_for_new(nullptr, nullptr, false, token, mapping::token);
  d.dacl->push_back(Ace{os::ace_type::access_allowed, 0, mapping::token.all, Sid::of(sids::administrators)});
  d.label = Label{token.integrity, label_policy::no_write_up};
  return d;
}

// The token of another process.
inline Token token_of(const ProcessObj& process) {
  return signed_in_token(process.account, process.elevated, process.elevation_type);
}

// Another process while it runs; null once it has ended, or for an id no
// process has.
inline ProcessObj* running_process(const Machine& s, std::uint32_t process_id) {
  const auto it = s.processes.find(process_id);
  return it == s.processes.end() || it->second->ended ? nullptr : it->second.get();
}

// The access a handle carries (every right when none was recorded).
inline std::uint32_t access_of(const Machine& s, std::uintptr_t handle) {
  const auto it = s.handle_access.find(handle);
  return it == s.handle_access.end() ? 0xFFFFFFFFu : it->second;
}
inline std::uint32_t access_of(const Machine& s, const os::Handle& h) { return access_of(s, h.get()); }

// ---- Object table ----

// The object of type T behind a handle value; null for a value that is not
// open or holds another type.
template <class T>
inline std::shared_ptr<T> object_as(const std::map<std::uintptr_t, Object>& handles,
                                    std::uintptr_t id) {
  const auto it = handles.find(id);
  if (it == handles.end()) return nullptr;
  if (const auto* p = std::get_if<std::shared_ptr<T>>(&it->second)) return *p;
  return nullptr;
}

template <class T, os::ObjectKind Kind = os::ObjectKind::kernel_handle>
inline std::shared_ptr<T> object_as(const std::map<std::uintptr_t, Object>& handles,
                                    const os::Owned<Kind>& h) {
  return h ? object_as<T>(handles, h.get()) : nullptr;
}

// The process behind a handle that may be queried: PROCESS_QUERY_INFORMATION
// (0x0400) holds the limited right.
inline std::expected<std::shared_ptr<ProcessObj>, os::Win32Code> queryable_process(
    const Machine& s, const os::Handle& h) {
  auto process = object_as<ProcessObj>(s.handles, h);
  if (!process) return std::unexpected(os::error::invalid_handle);
  if (!(access_of(s, h) & (os::access::process_query_limited_information | 0x0400u))) {
    return std::unexpected(os::error::access_denied);
  }
  return process;
}

// Puts an object into the table and hands it out, to be released by the
// function its kind names. Handle values are never reused.
template <class T>
os::Owned<T::kind> add_object(Machine& s, std::shared_ptr<T> object) {
  const std::uintptr_t id = s.next_handle;
  s.next_handle += 4;
  s.handles.emplace(id, std::move(object));
  return os::Owned<T::kind>(*s.sim, id);
}

// The object a name stands for while anything still holds it; null
// otherwise.
template <class T>
std::shared_ptr<T> named(const std::map<std::u16string, std::weak_ptr<T>>& names,
                         const std::u16string& name) {
  const auto it = names.find(name);
  return it == names.end() ? nullptr : it->second.lock();
}

// Counts one more call against each entry's countdown and takes out the
// entries now due, in the order they were added.
template <class Entry>
std::vector<Entry> take_due(std::vector<Entry>& entries) {
  std::vector<Entry> due;
  for (auto it = entries.begin(); it != entries.end();) {
    if (--it->countdown == 0) {
      due.push_back(std::move(*it));
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

// Runs what other processes do at this call and returns the failure
// injected for it, if any.
inline std::optional<std::uint32_t> injected(Machine& s, Call call) {
  for (Interleaved& other : take_due(s.interleaved[call])) other.action();
  if (const auto due = take_due(s.pending[call]); !due.empty()) return due.front().code;
  if (const auto a = s.always.find(call); a != s.always.end()) return a->second;
  return std::nullopt;
}

// ---- The journal ----

// An argument as the journal keeps it: a handle or an object as its value,
// a view as the text or bytes it showed.
template <class T>
auto captured(const T& value) {
  if constexpr (requires { { value.get() } -> std::same_as<std::uintptr_t>; }) {
    return value.get();
  } else {
    return value;
  }
}
inline std::u16string captured(std::u16string_view text) { return std::u16string(text); }
template <class T>
std::vector<T> captured(std::span<const T> bytes) {
  return {bytes.begin(), bytes.end()};
}
// A buffer to be filled: its size.
inline std::size_t captured(std::span<std::byte> buffer) { return buffer.size(); }
inline std::vector<std::uintptr_t> captured(std::span<const os::Handle* const> handles) {
  std::vector<std::uintptr_t> values;
  for (const os::Handle* h : handles) values.push_back(h ? h->get() : 0);
  return values;
}

template <class... Arguments>
std::any call_arguments(const Arguments&... given) {
  return std::make_tuple(captured(given)...);
}

// The code a call returned: its error, or the code itself; 0 for success.
template <class Result>
std::uint32_t result_code(const Result& result) {
  if constexpr (requires { result.has_value(); result.error(); }) {
    if (result.has_value()) return 0;
    return result_code(result.error());
  } else if constexpr (std::is_integral_v<Result> || std::is_enum_v<Result>) {
    return static_cast<std::uint32_t>(result);
  } else {
    return 0;  // a value that carries no code (a window, a span)
  }
}

// What a call returns when a failure is injected into it: its error, and
// none from a call whose answer carries no code (the shell's window, a
// version value).
template <class Result>
Result failed_with(std::uint32_t code) {
  if constexpr (requires { typename Result::error_type; }) {
    return std::unexpected(static_cast<typename Result::error_type>(code));
  } else {
    return Result{};
  }
}

// Journals a seam call around its work: the entry first (so what other
// processes do meanwhile comes after it), then what other processes do at
// this call and the failure injected into it, which stands for the work;
// the result once it is known. `parameters` is the call's record, or the
// tuple of its arguments (call_arguments).
template <class Body>
auto journaled(Machine& s, Call call, std::any parameters, Body&& body) {
  using Result = decltype(body());
  const std::size_t at = s.journal.add(call, std::move(parameters));
  const std::optional<std::uint32_t> failure = injected(s, call);
  if constexpr (std::is_void_v<Result>) {
    body();
    s.journal.finish(at, 0);
  } else {
    Result result = failure ? failed_with<Result>(*failure) : body();
    s.journal.finish(at, result_code(result));
    return result;
  }
}

// The record of the registry or token call being made, which the call fills
// in as it learns more (the path of the key a handle holds).
inline RecordedCall& recorded(Machine& s) {
  return s.journal.parameters_at<RecordedCall>(s.journal.running());
}

// ---- File tree ----

// The simulated FILETIME now: 2025-01-01 plus virtual time.
inline std::uint64_t sim_file_time(const Machine& s) {
  return 133'801'632'000'000'000ULL + s.now * 10'000ULL;
}

inline std::shared_ptr<FileNode> find_node(Machine& s, const std::u16string& key) {
  const auto it = s.files.find(key);
  return it == s.files.end() ? nullptr : it->second;
}

inline bool parent_exists(Machine& s, const std::u16string& key) {
  const std::u16string parent = parent_key(key);
  if (parent.empty()) return false;
  if (is_root(parent)) return true;
  const auto node = find_node(s, parent);
  return node && node->directory;
}

// ERROR_DIRECTORY: what is to be a folder is a file.
inline constexpr os::Win32Code error_directory = 267;

// Missing object: 2 when its folder exists, 3 when the folder does not.
inline os::Win32Code missing_code(Machine& s, const std::u16string& key) {
  return parent_exists(s, key) ? os::error::file_not_found : os::error::path_not_found;
}

// The attributes Windows reports for an object: FILE_ATTRIBUTE_NORMAL for
// none.
inline std::uint32_t reported_attributes(const FileNode& node) {
  return node.attributes == 0 ? os::file_attribute::normal : node.attributes;
}

// The descriptor of the folder that holds `key`: its node's, or the drive
// root's; null where there is no such folder.
inline const Descriptor* parent_security(Machine& s, const std::u16string& key) {
  const std::u16string parent = parent_key(key);
  if (is_root(parent)) return &s.root_security;
  const auto node = find_node(s, parent);
  return node ? &node->security : nullptr;
}

// The access the program's token gets to a file or folder, as Windows
// grants it: the object's descriptor, and its folder's FILE_LIST_DIRECTORY
// for FILE_READ_ATTRIBUTES and FILE_DELETE_CHILD for DELETE.
inline AccessResult file_access(Machine& s, const FileNode& node, std::uint32_t desired) {
  const Token token = process_token(s);
  std::uint32_t from_folder = 0;
  if (const Descriptor* folder = parent_security(s, node.key)) {
    if (check_access(*folder, token, os::access::file_list_directory, mapping::file).allowed) {
      from_folder |= os::access::file_read_attributes;
    }
    if (check_access(*folder, token, os::access::file_delete_child, mapping::file).allowed) {
      from_folder |= os::access::del;
    }
  }
  const std::uint32_t mapped = map_generic(desired & ~os::access::maximum_allowed, mapping::file);
  const std::uint32_t wanted = (mapped & ~from_folder) | (desired & os::access::maximum_allowed);
  AccessResult result = check_access(node.security, token, wanted, mapping::file);
  if (result.allowed) result.granted |= mapped & from_folder;
  return result;
}

// Whether the program's token may add a file (or a folder) to the folder
// that is to hold `key`, which must exist.
inline std::expected<void, os::Win32Code> may_add(Machine& s, const std::u16string& key,
                                                  bool directory) {
  if (!parent_exists(s, key)) return std::unexpected(os::error::path_not_found);
  const std::uint32_t right = directory ? add_subdirectory_right : add_file_right;
  if (!check_access(*parent_security(s, key), process_token(s), right, mapping::file).allowed) {
    return std::unexpected(os::error::access_denied);
  }
  return {};
}

// A path with the reparse points on its way replaced by their targets.
struct ResolvedPath {
  std::u16string key;      // for lookups
  std::u16string display;  // as the objects on the way spell it
};

// A new object made by `creator` below `at`'s folder: the descriptor given,
// the rest inherited.
inline std::shared_ptr<FileNode> add_node(Machine& s, const ResolvedPath& at, bool directory,
                                          const Token& creator, const Descriptor* given = nullptr) {
  auto node = std::make_shared<FileNode>();
  node->key = at.key;
  node->display = at.display;
  node->directory = directory;
  node->attributes = directory ? os::file_attribute::directory : 0;
  node->file_index = s.next_file_index++;
  node->created = node->last_write = sim_file_time(s);
  node->security =
      descriptor_for_new(given, parent_security(s, at.key), directory, creator, mapping::file);
  node->unlink = [&s](FileNode& n) {
    n.linked = false;
    const auto it = s.files.find(n.key);
    if (it != s.files.end() && it->second.get() == &n) s.files.erase(it);
  };
  s.files[at.key] = node;
  return node;
}

// Who made an object that a test's set-up puts in place: the owner of its
// folder, an installer (elevated) where that owner is TrustedInstaller,
// SYSTEM or Administrators.
inline Token setup_creator(Machine& s, const std::u16string& key) {
  const Descriptor* folder = parent_security(s, key);
  const std::string owner = folder && folder->owner ? folder->owner->narrow() : sids::administrators;
  if (owner == sids::trusted_installer || owner == sids::local_system || owner == sids::administrators) {
    return signed_in_token(sids::user, true, os::elevation_type::full);
  }
  return signed_in_token(owner, false, os::elevation_type::default_type);
}

// Whether a new open with `access` and `share` conflicts with the opens
// already on the node: each of the two must share what the other asks for.
inline bool sharing_conflict(const FileNode& node, std::uint32_t access, std::uint32_t share) {
  if (!takes_part_in_sharing(access)) return false;
  const auto refuses = [](std::uint32_t asked, std::uint32_t shared) {
    return (wants(asked, share_read_bits) && !(shared & os::share::read)) ||
           (wants(asked, share_write_bits) && !(shared & os::share::write)) ||
           (wants(asked, share_delete_bits) && !(shared & os::share::del));
  };
  return std::ranges::any_of(node.opens, [&](const FileHandleObj* open) {
    return takes_part_in_sharing(open->access) &&
           (refuses(access, open->share) || refuses(open->access, share));
  });
}

// The rights an open of an existing object gets, checked in Windows' order:
// the program's token's access; a read-only file refuses writing (and, where
// `truncates`, emptying); the share modes of the opens already on it.
inline std::expected<std::uint32_t, os::Win32Code> open_rights(Machine& s, const FileNode& node,
                                                               std::uint32_t access,
                                                               std::uint32_t share, bool truncates) {
  const AccessResult checked = file_access(s, node, access);
  if (!checked.allowed) return std::unexpected(os::error::access_denied);
  if ((node.attributes & os::file_attribute::read_only) && (truncates || wants(access, write_bits))) {
    return std::unexpected(os::error::access_denied);
  }
  if (sharing_conflict(node, access, share)) return std::unexpected(os::error::sharing_violation);
  return checked.granted;
}

// Whether the program may delete the object by its name: a file, not
// read-only, to which its token gets DELETE.
inline bool may_delete(Machine& s, const FileNode& node) {
  return !node.directory && !(node.attributes & os::file_attribute::read_only) &&
         file_access(s, node, os::access::del).allowed;
}

// Whether the object can be opened for deletion now, as DeleteFileW and
// MoveFileExW open it (DELETE, sharing everything).
inline bool delete_blocked(const FileNode& node) {
  return sharing_conflict(node, os::access::del,
                          os::share::read | os::share::write | os::share::del);
}

// The names along a path; `\` and `/` both separate.
inline std::vector<std::u16string> path_parts(std::u16string_view path) {
  std::vector<std::u16string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find_first_of(u"\\/", start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Every component of a path but the last is followed, the last only when
// `follow_last`; 1921 where the links lead nowhere.
inline std::expected<ResolvedPath, os::Win32Code> resolve_path(Machine& s, std::u16string_view path,
                                                               bool follow_last, int depth = 0) {
  const auto unresolved = std::unexpected(cant_resolve_filename);
  if (depth > 31) return unresolved;  // links that lead into themselves
  const std::vector<std::u16string> parts = path_parts(path);
  if (parts.empty()) return unresolved;
  ResolvedPath at{path_key(parts[0]), parts[0]};
  int links_followed = 0;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::u16string key = at.key + u"\\" + fold(parts[i]);
    const auto node = find_node(s, key);
    if (!node) {
      at = {key, at.display + u"\\" + parts[i]};
      continue;
    }
    const bool last = i + 1 == parts.size();
    if (node->link_target && (!last || follow_last)) {
      if (++links_followed > 63) return unresolved;  // a cycle of links
      at = NEVIK_TRY(resolve_path(s, *node->link_target, true, depth + 1));
      continue;
    }
    at = {key, node->display};
  }
  return at;
}

// The object a call names, which must exist: 2 or 3 where there is none.
inline std::expected<std::shared_ptr<FileNode>, os::Win32Code> existing_node(
    Machine& s, std::u16string_view path, bool follow_last) {
  const ResolvedPath at = NEVIK_TRY(resolve_path(s, path, follow_last));
  auto node = find_node(s, at.key);
  if (!node) return std::unexpected(missing_code(s, at.key));
  return node;
}

// The object a path names, its links followed as `follow_last` says; null
// where there is none.
inline std::shared_ptr<FileNode> node_at(Machine& s, std::u16string_view path, bool follow_last) {
  return existing_node(s, path, follow_last).value_or(nullptr);
}

// The object a test's set-up names; a missing one is a fault of the test.
inline FileNode& set_up_node(Machine& s, std::u16string_view path, bool follow_last) {
  const auto node = node_at(s, path, follow_last);
  if (!node) std::abort();
  return *node;
}

// The file handle behind `h`, which must hold one of `rights` (none: any
// handle will do).
inline std::expected<std::shared_ptr<FileHandleObj>, os::Win32Code> file_handle(
    const Machine& s, const os::Handle& h, std::uint32_t rights = 0) {
  auto handle = object_as<FileHandleObj>(s.handles, h);
  if (!handle) return std::unexpected(os::error::invalid_handle);
  if (rights != 0 && !wants(handle->access, rights)) return std::unexpected(os::error::access_denied);
  return handle;
}

}  // namespace nevik::sim
