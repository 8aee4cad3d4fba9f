#pragma once
// A simulated Windows behind the seam, for unit tests. It runs on virtual
// time: sleeping and waiting advance a clock and run whatever the test
// scheduled for the moments passed, so a ten-second limit is tested exactly
// and at once. It models only what the programs' behaviour depends on:
// processes with scripts, tokens, named events, files and folders with
// attributes and share modes, known folders, the shell and message boxes,
// and a registry with typed raw values and per-key security.
// Every object handed out is counted until it is closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/system.h"
#include "os-sim/sim_calls.h"
#include "os-sim/sim_journal.h"
#include "os-sim/sim_security_model.h"

namespace nevik::sim {


struct SecuredCreate {
  os::FileOpen open;
  std::u16string sddl;  // the descriptor string it was made from
  bool inherit_handle = false;
};

struct SecurityQuery {
  std::uint32_t object_type = 0;
  std::uint32_t information = 0;
};

struct SddlConversion {
  std::u16string sddl;
  std::uint32_t revision = 0;
};

struct FileSearchRequest {
  std::u16string pattern;
  std::uint32_t info_level = 0;
  std::uint32_t flags = 0;
};

struct MoveRecord {
  std::u16string from;
  std::u16string to;
  std::uint32_t flags = 0;
};

// One registry or token call (open_process_token, token_elevation_type,
// token_elevation, duplicate_token, access_check) as the seam received it.
// recorded_calls() holds them in call order, failed calls included.
struct RecordedCall {
  Call call{};
  std::u16string key;              // path below HKEY_LOCAL_MACHINE, given or of the open key
  std::uint32_t root = 0;          // open and create: the predefined key's value
  std::uint32_t options = 0;       // open and create
  std::uint32_t access = 0;        // open, create, open_process_token: the access requested
  std::u16string value_name;       // query, set and delete of a value
  std::uint32_t type = 0;          // set: the value type
  std::vector<std::uint8_t> bytes;  // set: the data; access_check: the descriptor
  // query_value and key_security: the buffer size; enum_key: the name
  // buffer's units; access_check: the privilege-set length.
  std::uint32_t size = 0;
  std::uint32_t index = 0;          // enum_key
  std::uint32_t information = 0;    // key_security_size and key_security
  std::uint32_t level = 0;          // duplicate_token: the impersonation level
  std::uint32_t token_access = 0;   // duplicate_token and access_check: the access of the token passed
  std::uint32_t desired = 0;        // access_check
  os::GenericMapping mapping{};     // access_check
  std::uint32_t result = 0;         // the code returned, 0 for success
};

// Another process of the simulated machine, running before the program
// under test: the desktop shell, a parent, a process that reused an id.
struct SimProcess {
  std::uint32_t process_id = 0;
  std::uint64_t creation_time = 0;  // FILETIME
  std::string account = sids::user;  // the user of its token
  std::uint32_t elevation_type = os::elevation_type::default_type;
  bool elevated = false;
  std::uint32_t session = 1;
  // The descriptor string of its process object; none: what its token gives
  // a process it starts (its default DACL, labelled at its integrity level
  // against reading and writing up). SeDebugPrivilege, enabled in the
  // opener's token, grants every right whatever it says.
  std::optional<std::u16string> security;
};

struct SimRegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const SimRegistryValue&, const SimRegistryValue&) = default;
};

struct ProcessRecord {
  std::uint32_t process_id = 0;
  std::optional<std::u16string> application_name;
  std::u16string command_line;
  std::optional<std::u16string> current_directory;
  std::uint32_t creation_flags = 0;
  bool inherit_handles = false;
  bool elevated = false;             // started with an elevated token
  bool started = false;              // its first instruction ran
  bool debugger_at_start = false;    // a debugger was attached when it started
  std::optional<std::uint32_t> exit_code;  // set once it has ended
  // Its token, inherited from the parent process.
  std::string account;
  std::uint32_t elevation_type = 0;
  std::uint32_t session = 0;
  // The creator, or the process a PROC_THREAD_ATTRIBUTE_PARENT_PROCESS named.
  std::uint32_t parent_process_id = 0;
  bool extended_startup = false;  // a STARTUPINFOEXW with an attribute list
  // The account whose default environment it got from an environment
  // block; none: it inherited the creator's own variables.
  std::optional<std::string> environment_account;
  std::uint64_t creation_time = 0;  // FILETIME
};

struct MessageBoxRecord {
  std::u16string text;
  std::u16string caption;
  std::uint32_t style = 0;
};

// The parameters of calls that os-sim records for tests to pin.
struct KnownFolderRequest {
  os::Guid folder;
  std::uint32_t flags = 0;
};

// A version resource call as the seam received it.
struct VersionRequest {
  Call call{};
  std::u16string path;        // version_info_size, version_info
  std::uint32_t size = 0;     // version_info: the buffer's length
  std::u16string sub_block;   // query_version_value
};

// The four numbers of a program file's fixed version block, and the size
// GetFileVersionInfoSizeW reports for its resource.
struct SimFileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  std::uint16_t build = 0;
  std::uint32_t info_size = 0;  // set_version_info_size; 0: the resource's own size
};

// GetUserPreferredUILanguages as the seam received it: the size query
// (size 0) or the list read into a buffer of `size` units.
struct UiLanguagesRequest {
  Call call{};
  std::uint32_t flags = 0;
  std::uint32_t size = 0;
  friend bool operator==(const UiLanguagesRequest&, const UiLanguagesRequest&) = default;
};

struct EventCreation {
  std::optional<std::u16string> name;
  bool manual_reset = false;
  bool initially_signalled = false;
  // CreateEventW with a descriptor: the string it was made from.
  std::optional<std::u16string> sddl;
  bool inherit_handle = false;
};

struct EventOpen {
  std::u16string name;
  std::uint32_t access = 0;
  bool inherit = false;
  std::uint32_t result = 0;
};

struct ProcessOpen {
  std::uint32_t process_id = 0;
  std::uint32_t access = 0;
  bool inherit = false;
  std::uint32_t result = 0;
};

struct ProcessTokenOpen {
  std::uint32_t process_id = 0;  // of the process handle
  std::uint32_t access = 0;
};

struct PipeCreation {
  os::NamedPipeCreation creation;
  std::u16string sddl;  // the descriptor string it was made from
  bool inherit_handle = false;
};

struct PrivilegeAdjustmentRecord {
  std::uint32_t token_access = 0;  // of the token passed
  std::uint64_t luid = 0;
  std::uint32_t attributes = 0;
};

struct EnvironmentBlockRecord {
  std::uint32_t token_access = 0;  // of the token passed
  bool inherit = false;
  std::string account;  // the token's user
};

struct AttributeListRecord {
  std::uint32_t attribute_count = 0;
  std::size_t size = 0;
};

struct AttributeUpdate {
  std::uintptr_t attribute = 0;
  std::uint32_t process_id = 0;  // of the handle given, 0 when it is no process
  std::size_t size = 0;
};

// One action of a simulated scheduled task: an executable action with its
// path and arguments, or an action of another kind (an e-mail, a message),
// which does not answer to IExecAction.
struct SimTaskAction {
  bool exec = true;
  std::u16string path;
  std::u16string arguments;
};

// A task registered in the simulated Task Scheduler.
struct SimTask {
  bool enabled = true;
  std::u16string user_id;
  std::int32_t logon_type = 3;  // TASK_LOGON_INTERACTIVE_TOKEN
  std::int32_t run_level = 1;   // TASK_RUNLEVEL_HIGHEST
  std::vector<SimTaskAction> actions;
};

// An account of the simulated machine or its domain, as LookupAccountNameW
// finds it by name.
struct SimAccount {
  std::string sid;  // string form
  std::u16string domain;
  std::uint32_t type = 1;  // SidTypeUser
};

// Parameters the Task Scheduler and account calls received, in order.
struct CreateInstanceRequest {
  os::Guid clsid;
  std::uint32_t clsctx = 0;
};
struct AccountLookupRequest {
  std::u16string system_name;
  std::u16string account;
  std::uint32_t sid_bytes = 0;
  std::uint32_t domain_units = 0;
};
struct TaskRunRecord {
  std::u16string task;  // folder path and name, as "\\name" for the root
  os::TaskRunParameter parameter;
  std::int32_t flags = 0;
  std::int32_t session_id = 0;
  std::u16string user;
};
struct TaskSchedulerRecord {
  std::vector<std::uint32_t> coinit;
  std::vector<os::ComSecurity> security;
  std::vector<CreateInstanceRequest> instances;
  std::vector<os::ConnectArguments> connects;
  std::vector<std::u16string> folders;
  std::vector<std::u16string> task_names;
  std::vector<std::int32_t> action_indices;
  std::vector<TaskRunRecord> runs;
  std::vector<AccountLookupRequest> lookups;
  std::vector<std::uint32_t> session_queries;
};

// The COM apartment the thread is in before the program under test runs.
enum class Apartment { none, multithreaded, single_threaded };

class SimWindows;

// What a scripted program can do while it runs. It lives as long as the
// simulated process does.
class ProgramContext {
 public:
  ProgramContext(SimWindows& sim, std::uint32_t process_id) : sim_(sim), process_id_(process_id) {}
  SimWindows& sim() { return sim_; }
  std::uint32_t process_id() const { return process_id_; }
  const ProcessRecord& record() const;
  // Runs `action` after `delay_ms` of virtual time, unless the process has
  // ended by then.
  void after(std::uint64_t delay_ms, std::function<void()> action);
  // Ends the process with the exit code.
  void exit(std::uint32_t code);
  // The arguments of its command line, program first.
  std::vector<std::u16string> arguments() const;
  // OpenEventW by this process, as its account: false when there is no
  // such event or its DACL does not grant `access`. The process holds the
  // event until it ends.
  bool open_event(const std::u16string& name, std::uint32_t access);
  // SetEvent and a zero-time wait on an event it opened; false when it did
  // not open it with the right for that.
  bool set_event(const std::u16string& name);
  bool event_signalled(const std::u16string& name);
  // CreateFileW on the pipe as a client with `access`: false when there is
  // no free instance or its DACL refuses.
  bool connect_pipe(const std::u16string& name, std::uint32_t access);

 private:
  SimWindows& sim_;
  std::uint32_t process_id_;
};

using ProgramScript = std::function<void(ProgramContext&)>;

namespace scripts {
// Runs until it is terminated.
ProgramScript run_forever();
// Ends with `code` after `delay_ms`.
ProgramScript exit_after(std::uint64_t delay_ms, std::uint32_t code);

// The product window's side of the readiness handshake. It reads the nonce
// (argument 2) and the mode word (argument 5) from its command line, opens
// the ready, commit and done events with SYNCHRONIZE, EVENT_MODIFY_STATE
// and EVENT_QUERY_STATE and, in "show", the foreground pipe, when there is
// one, as a client with SYNCHRONIZE, FILE_WRITE_DATA and
// FILE_READ_ATTRIBUTES; it exits with 5 when any of that is refused. It
// looks for commit every 10 ms.
enum class Handshake {
  ready_then_done,          // ready; done a while after commit; keeps running
  ready_never_done,         // ready; no done; keeps running
  ready_then_exit,          // ready, then exits with `exit_code` at once
  exit_zero_without_ready,  // exits with 0 and never signals
  exit_code_after_delay,    // exits with `exit_code` after `exit_after_ms`
  ready_late,               // ready after `late_ms`, then done after commit
};
struct HandshakeTiming {
  std::uint64_t ready_after_ms = 300;
  std::uint64_t done_after_ms = 100;   // after commit is seen
  std::uint64_t exit_after_ms = 1000;  // the exiting modes
  std::uint32_t exit_code = 5;
  std::uint64_t late_ms = 11000;
};
ProgramScript responder(Handshake behaviour, HandshakeTiming timing = {});
}  // namespace scripts

enum class Consent { accept, decline };

class SimWindows final : public os::ObjectCloser,
                         public os::Clock,
                         public os::Environment,
                         public os::Files,
                         public os::Locale,
                         public os::Processes,
                         public os::Registry,
                         public os::Security,
                         public os::Shell,
                         public os::Sync,
                         public os::FileSecurity,
                         public os::Com,
                         public os::Messages,
                         public os::TaskScheduler,
                         public os::Identity,
                         public os::FileVersions,
                         public os::Digests,
                         public os::Pipes {
 public:
  SimWindows();
  ~SimWindows();
  SimWindows(const SimWindows&) = delete;
  SimWindows& operator=(const SimWindows&) = delete;

  os::System system();

  // ---- Set-up and inspection by tests ----

  // Virtual time.
  std::uint64_t now_ms() const;
  void run_for(std::uint64_t ms);  // advance, running what is due
  void at(std::uint64_t delay_ms, std::function<void()> action);

  // Objects handed out and not yet closed.
  std::size_t open_object_count() const;
  std::string describe_open_objects() const;

  // Makes the `nth` next call of `call` (1 = the very next) fail with `code`.
  // A call whose result is an HRESULT or NTSTATUS takes a Win32 code in its
  // HRESULT_FROM_WIN32 (0x8007xxxx) or NTSTATUS_FROM_WIN32 (0xC007xxxx) form;
  // it cannot fail with 0, and CoUninitialize cannot fail at all (both stop
  // the test).
  void fail(Call call, std::uint32_t code, int nth = 1);
  // Makes every call of `call` fail with `code` from now on.
  void fail_always(Call call, std::uint32_t code);
  // Runs `action` just before the `nth` next call of `call` does its work:
  // another process acting at exactly that moment.
  void on_call(Call call, std::function<void()> action, int nth = 1);
  // How many times `call` was made.
  int call_count(Call call) const;
  // The kind of every call, in the order they were made.
  std::vector<Call> calls() const;
  // Every call with its parameters and its result (sim_journal.h).
  const Journal& journal() const;

  // Environment.
  void set_command_line(std::u16string command_line);
  void set_variable(const std::u16string& name, std::u16string value);

  // Token of the running program. Its user is sids::user; its groups are
  // Everyone, Users, Authenticated Users and Interactive, and Administrators:
  // enabled when elevated, deny-only for the limited token of a split
  // administrator, absent otherwise.
  void set_token(std::uint32_t elevation_type, bool elevated);
  // Runs `action` as another process of an elevated administrator: the seam
  // calls it makes are checked against that token, not the program's.
  void as_administrator(const std::function<void()>& action);
  // CreateRestrictedToken beside the seam: a primary token like `token`
  // with the named groups made deny-only. Counted like every object.
  os::Handle restricted_token(const os::Handle& token, const std::vector<std::string>& deny_only);

  // Registry under HKEY_LOCAL_MACHINE. Key paths and value names compare
  // ignoring ASCII case; value bytes are stored as given. The key
  // SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options
  // and its parents exist from the start, with default_key_security().
  static std::u16string default_key_security();
  // Creates the key and its missing parents with default security.
  void put_registry_key(const std::u16string& path);
  void put_registry_value(const std::u16string& key, const std::u16string& name, std::uint32_t type,
                          std::vector<std::uint8_t> bytes);
  // Deletes the key with its subkeys; open handles to them see 1018.
  void delete_registry_key(const std::u16string& path);
  // The registry as the next start of Windows loads it: every key created
  // with REG_OPTION_VOLATILE is gone, as if deleted. (Windows refuses a
  // non-volatile subkey of a volatile key with 1021, so none is lost.)
  void reboot_registry();
  bool registry_key_exists(const std::u16string& path) const;
  std::optional<SimRegistryValue> registry_value(const std::u16string& key,
                                                 const std::u16string& name) const;
  std::size_t registry_value_count(const std::u16string& key) const;
  void set_registry_key_security(const std::u16string& path, std::u16string_view sddl);
  // A registry filter (security software, a policy): every call for which
  // `refuses` returns true is refused with 5 although the key's DACL grants
  // it. Null switches the filter off.
  void set_registry_filter(std::function<bool(const RecordedCall&)> refuses);
  std::vector<RecordedCall> recorded_calls() const;

  // Locale.
  void set_ui_language(std::uint16_t language_id);
  void set_preferred_ui_languages(std::vector<std::u16string> names);
  // Every GetUserPreferredUILanguages, with its parameters, in order.
  std::vector<UiLanguagesRequest> ui_languages_requests() const;

  // Folders and files. Paths compare ignoring ASCII case; `\` and `/` both
  // separate. The known folders and the system directory exist from the
  // start.
  void set_known_folder(const os::Guid& folder, std::u16string path);
  void set_known_folder_failure(const os::Guid& folder, os::HResult failure);
  void set_system_directory(std::u16string path);
  void make_directories(const std::u16string& path);
  void put_file(const std::u16string& path, std::string content, std::uint32_t attributes = 0);
  std::optional<std::string> file_content(const std::u16string& path) const;
  bool exists(const std::u16string& path) const;
  // Gives an existing file another last-write time (a FILETIME), as a
  // set-back clock or SetFileTime would.
  void set_last_write_time(const std::u16string& path, std::uint64_t file_time);
  // The names in a folder, as they are spelt, in order.
  std::vector<std::u16string> folder_entries(const std::u16string& folder) const;
  // Every CreateFileW the programs made, in order, with its parameters.
  std::vector<os::FileOpen> file_opens() const;
  // The flags of every GetFinalPathNameByHandleW.
  std::vector<std::uint32_t> final_path_flags() const;
  // The buffer size of every GetSystemDirectoryW.
  std::vector<std::uint32_t> system_directory_sizes() const;
  // DeleteFile of every SetFileInformationByHandle(FileDispositionInfo).
  std::vector<bool> delete_dispositions() const;
  // The flags of every SetFileInformationByHandle(FileDispositionInfoEx).
  std::vector<std::uint32_t> disposition_flags() const;
  // Another name (hard link) of the file exists, somewhere that os-sim does
  // not model as a path: GetFileInformationByHandle counts one link more.
  void add_hard_link_elsewhere(const std::u16string& path);
  // A reparse point at `path` (a junction when `target` is a folder, else a
  // symbolic link) naming the absolute path `target`. Paths through it are
  // followed, also at their last component unless an open asks for
  // FILE_FLAG_OPEN_REPARSE_POINT; GetFileAttributesExW and DeleteFileW see
  // the link itself.
  void make_link(const std::u16string& path, const std::u16string& target);
  // Another process opens the file with `access` and `share` for `duration_ms`.
  void hold_file(const std::u16string& path, std::uint32_t share, std::uint64_t duration_ms,
                 std::uint32_t access = os::access::generic_read);

  // File security. Every open and create is checked against the object's
  // descriptor (and, to create, delete or rename, its folder's) for the
  // program's token. The machine starts as Windows ships it
  // (sim_shipped_security.h): the drive root, Program Files, the system
  // folder, C:\Users and the user's profile. What the set-up functions above
  // make inherits from its folder as if the folder's owner had made it (an
  // installer, elevated, where the owner is TrustedInstaller, SYSTEM or
  // Administrators); what the programs make inherits as Windows has it, or
  // takes the descriptor it was created with. set_security replaces an
  // object's descriptor.
  void set_security(const std::u16string& path, std::u16string_view sddl);
  std::optional<Descriptor> security_of(const std::u16string& path) const;
  // Parameters received: CreateFileW with a descriptor, GetSecurityInfo,
  // descriptor strings converted, MoveFileExW, the buffer size of each
  // ReadFile, the GUIDs handed out.
  std::vector<SecuredCreate> secured_creates() const;
  std::vector<SecurityQuery> security_queries() const;
  std::vector<SddlConversion> sddl_conversions() const;
  std::vector<MoveRecord> moves() const;
  // Every FindFirstFileExW with its parameters, and the path of every
  // DeleteFileW, in order.
  std::vector<FileSearchRequest> file_searches() const;
  std::vector<std::u16string> deleted_paths() const;
  std::vector<std::size_t> read_sizes() const;
  const std::vector<os::Guid>& guids_created() const;
  // The GUIDs CoCreateGuid hands out next, before its own (random-looking,
  // version 4) sequence.
  void queue_guids(std::vector<os::Guid> guids);

  // Programs. A program is a file; its script runs when its process starts.
  void add_program(const std::u16string& path, ProgramScript script,
                   bool requires_elevation = false);
  void set_own_program_path(std::u16string path);
  std::uint32_t own_process_id() const;

  const std::vector<ProcessRecord>& processes_created() const;
  const ProcessRecord* process(std::uint32_t process_id) const;
  bool kill_on_exit() const;
  // The argument of every DebugSetProcessKillOnExit and DebugActiveProcessStop.
  std::vector<bool> kill_on_exit_settings() const;
  std::vector<std::uint32_t> debug_stops() const;

  // The access mask of every OpenProcessToken.
  std::vector<std::uint32_t> token_accesses() const;

  // The running program among other processes. By default its parent is the
  // desktop shell, process 3000 of the same account with a standard token,
  // whose window is 0x10010 (thread 3004); it was created 5 s before the
  // program, which itself was created at virtual time 0.
  void set_parent_process_id(std::uint32_t process_id);
  void set_own_creation_time(std::uint64_t filetime);
  std::uint64_t own_creation_time() const;
  // The user of the running program's token (default sids::user).
  void set_token_user(std::string sid);
  // Privileges the token holds, disabled until AdjustTokenPrivileges
  // enables them (default none).
  void set_token_privileges(std::vector<std::u16string> names);
  bool privilege_enabled(std::u16string_view name) const;
  // Another process; its id must be free.
  void add_process(const SimProcess& process);
  // The desktop shell's window and what GetWindowThreadProcessId gives for
  // it; window 0: no shell.
  void set_shell_window(std::uintptr_t window, std::uint32_t thread_id, std::uint32_t process_id);
  // The shell's process is replaced by `shell` (same window and thread).
  void set_shell_process(const SimProcess& shell);
  std::uint32_t shell_process_id() const;
  // Every OpenProcess, OpenProcessToken on a process, LookupPrivilegeValueW,
  // AdjustTokenPrivileges, CreateEnvironmentBlock, attribute list
  // initialisation and update, and AllowSetForegroundWindow, with their
  // parameters, in order.
  std::vector<ProcessOpen> process_opens() const;
  std::vector<ProcessTokenOpen> process_token_opens() const;
  std::vector<std::u16string> privilege_lookups() const;
  std::vector<PrivilegeAdjustmentRecord> privilege_adjustments() const;
  std::vector<EnvironmentBlockRecord> environment_blocks() const;
  std::vector<AttributeListRecord> attribute_lists() const;
  std::vector<AttributeUpdate> attribute_updates() const;
  std::vector<std::uint32_t> foreground_grants() const;

  // Named events.
  bool event_exists(const std::u16string& name) const;
  // Every CreateEventW, with its parameters.
  std::vector<EventCreation> event_creations() const;
  // Another process holds a named event of that name (unsignalled).
  void add_foreign_event(const std::u16string& name);
  // Another process opens the named event, signals it and closes it;
  // false when no such event exists.
  bool signal_named_event(const std::u16string& name);
  bool event_signalled(const std::u16string& name) const;
  // Every OpenEventW, with its parameters, and the name of every event
  // SetEvent signalled.
  std::vector<EventOpen> event_opens() const;
  std::vector<std::u16string> events_set() const;
  // The time-out of every WaitForSingleObject and WaitForMultipleObjects.
  std::vector<std::uint32_t> wait_timeouts() const;

  // Named pipes (names compare ignoring case). Another process holds a pipe
  // of that name.
  void add_foreign_pipe(const std::u16string& name);
  bool pipe_exists(const std::u16string& name) const;
  // Every CreateNamedPipeW, with its parameters.
  std::vector<PipeCreation> pipe_creations() const;

  // Shell.
  // Every SHGetKnownFolderPath, with its parameters.
  std::vector<KnownFolderRequest> known_folder_requests() const;
  void set_consent(Consent consent);
  // ShellExecuteExW succeeds but hands back no process handle.
  void set_shell_execute_without_process(bool without);
  std::vector<os::ShellExecution> shell_executions() const;

  // Version resources: a file given a version carries a resource with that
  // fixed block; any other file (or one given none) has no resource
  // (GetFileVersionInfoSizeW: 1813).
  void set_file_version(const std::u16string& path, std::optional<SimFileVersion> version);
  // What GetFileVersionInfoSizeW answers for a file given a version (by
  // default the resource's own 92 bytes). GetFileVersionInfoW copies the
  // resource into at most that many bytes; VerQueryValueW finds no fixed
  // block in fewer than 92.
  void set_version_info_size(const std::u16string& path, std::uint32_t size);
  std::vector<VersionRequest> version_requests() const;
  // Bytes that ReadFile handed out, in all.
  std::uint64_t bytes_read() const;
  // The length of every BCryptHashData.
  std::vector<std::size_t> hashed_sizes() const;

  // Message boxes: each returns at once with IDOK.
  std::vector<MessageBoxRecord> message_boxes() const;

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
  TaskSchedulerRecord task_scheduler_record() const;

  // Accounts by name (compared ignoring ASCII case), and the session of the
  // program's own process (1 unless set).
  void add_account(const std::u16string& name, SimAccount account);
  void set_session(std::uint32_t session_id);

  // ---- The seam ----
  void close_object(os::ObjectKind kind, std::uintptr_t value) noexcept override;

  std::uint64_t monotonic_ms() override;
  void sleep_ms(std::uint32_t milliseconds) override;
  os::LocalTime local_time() override;
  std::uint64_t precise_system_time() override;

  std::u16string command_line() override;
  std::expected<std::u16string, os::Win32Code> variable(std::u16string_view name) override;
  std::expected<os::EnvironmentBlock, os::Win32Code> create_environment_block(
      const os::Handle& token, bool inherit) override;

  std::expected<std::u16string, os::Win32Code> system_directory(std::uint32_t buffer_units) override;
  os::Win32Code create_directory(std::u16string_view path) override;
  std::expected<os::FileAttributes, os::Win32Code> file_attributes(std::u16string_view path) override;
  std::expected<os::Handle, os::Win32Code> create_file(const os::FileOpen& open) override;
  os::Win32Code delete_file(std::u16string_view path) override;
  os::Win32Code set_delete_disposition(const os::Handle& file, bool delete_file) override;
  os::Win32Code set_disposition(const os::Handle& file, std::uint32_t flags) override;
  std::expected<os::FileInformation, os::Win32Code> file_information(
      const os::Handle& file) override;
  std::expected<std::u16string, os::Win32Code> final_path(const os::Handle& file,
                                                          std::uint32_t flags) override;
  std::expected<std::uint32_t, os::Win32Code> write_file(const os::Handle& file,
                                                         std::span<const std::byte> data) override;
  std::expected<std::uint32_t, os::Win32Code> read_file(const os::Handle& file,
                                                        std::span<std::byte> buffer) override;
  os::Win32Code flush_file_buffers(const os::Handle& file) override;
  os::Win32Code move_file(std::u16string_view from, std::u16string_view to,
                          std::uint32_t flags) override;
  std::expected<os::FileSearchStart, os::Win32Code> find_first_file(std::u16string_view pattern,
                                                                    std::uint32_t info_level,
                                                                    std::uint32_t flags) override;
  std::expected<os::FoundFile, os::Win32Code> find_next_file(const os::FileSearch& search) override;

  std::expected<os::ObjectSecurity, os::Win32Code> security_info(const os::Handle& object,
                                                                 std::uint32_t object_type,
                                                                 std::uint32_t information) override;
  std::expected<std::uint32_t, os::Win32Code> ace_count(os::AclRef acl) override;
  std::expected<os::Ace, os::Win32Code> ace(os::AclRef acl, std::uint32_t index) override;
  std::expected<std::u16string, os::Win32Code> sid_to_string(os::SidRef sid) override;
  std::expected<os::Sid, os::Win32Code> string_to_sid(std::u16string_view text) override;
  std::expected<os::SecurityDescriptor, os::Win32Code> descriptor_from_sddl(
      std::u16string_view sddl, std::uint32_t revision) override;
  std::expected<os::Handle, os::Win32Code> create_file_with_security(
      const os::FileOpen& open, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override;

  std::expected<os::Guid, os::HResult> create_guid() override;

  std::expected<std::u16string, os::Win32Code> system_message(std::uint32_t code) override;

  std::uint16_t user_default_ui_language() override;
  std::expected<std::uint32_t, os::Win32Code> preferred_ui_languages_size(std::uint32_t flags) override;
  std::expected<std::u16string, os::Win32Code> preferred_ui_languages(std::uint32_t flags,
                                                                     std::uint32_t size) override;

  std::expected<os::CreatedProcess, os::Win32Code> create_process(
      const os::ProcessCreation& creation) override;
  os::Win32Code debug_set_process_kill_on_exit(bool kill_on_exit) override;
  os::Win32Code debug_active_process_stop(std::uint32_t process_id) override;
  std::expected<std::uint32_t, os::Win32Code> resume_thread(const os::Handle& thread) override;
  os::Win32Code terminate_process(const os::Handle& process, std::uint32_t exit_code) override;
  std::expected<std::uint32_t, os::Win32Code> exit_code(const os::Handle& process) override;
  std::uint32_t current_process_id() override;
  std::expected<std::u16string, os::Win32Code> own_program_path() override;
  std::expected<std::uint32_t, std::uint32_t> parent_process_id() override;
  std::expected<os::Handle, os::Win32Code> open_process(std::uint32_t process_id,
                                                        std::uint32_t access, bool inherit) override;
  std::expected<std::uint64_t, os::Win32Code> process_creation_time(
      const os::Handle& process) override;
  std::expected<std::uint64_t, os::Win32Code> own_process_creation_time() override;
  os::AttributeListSize attribute_list_size(std::uint32_t attribute_count) override;
  std::expected<os::AttributeList, os::Win32Code> initialize_attribute_list(
      std::uint32_t attribute_count, std::size_t size) override;
  os::Win32Code update_attribute_list(const os::AttributeList& list, std::uintptr_t attribute,
                                      const os::Handle& value, std::size_t size) override;

  std::expected<os::Handle, os::Win32Code> open_current_process_token(std::uint32_t access) override;
  std::expected<std::uint32_t, os::Win32Code> token_elevation_type(const os::Handle& token) override;
  std::expected<std::uint32_t, os::Win32Code> token_elevation(const os::Handle& token) override;
  std::expected<os::Handle, os::Win32Code> duplicate_token(const os::Handle& token,
                                                           std::uint32_t level) override;
  std::expected<os::AccessCheckResult, os::Win32Code> access_check(
      std::span<const std::uint8_t> descriptor, const os::Handle& token, std::uint32_t desired,
      const os::GenericMapping& mapping, std::uint32_t privilege_set_length) override;
  std::expected<os::Handle, os::Win32Code> open_process_token(const os::Handle& process,
                                                              std::uint32_t access) override;
  std::expected<std::u16string, os::Win32Code> token_user(const os::Handle& token) override;
  std::expected<std::uint64_t, os::Win32Code> lookup_privilege_value(
      std::u16string_view name) override;
  os::PrivilegeAdjustment adjust_token_privilege(const os::Handle& token, std::uint64_t luid,
                                                 std::uint32_t attributes) override;

  std::expected<os::RegistryKey, os::Win32Code> open_key(os::RootKey root, std::u16string_view subkey,
                                                         std::uint32_t options,
                                                         std::uint32_t access) override;
  std::expected<os::RegistryKey, os::Win32Code> create_key(os::RootKey root,
                                                           std::u16string_view subkey,
                                                           std::uint32_t options,
                                                           std::uint32_t access) override;
  std::expected<os::RegistryValueSize, os::Win32Code> query_value_size(
      const os::RegistryKey& key, std::u16string_view name) override;
  std::expected<os::RegistryValueData, os::Win32Code> query_value(const os::RegistryKey& key,
                                                                  std::u16string_view name,
                                                                  std::uint32_t buffer_size) override;
  os::Win32Code set_value(const os::RegistryKey& key, std::u16string_view name, std::uint32_t type,
                          std::span<const std::uint8_t> data) override;
  os::Win32Code delete_value(const os::RegistryKey& key, std::u16string_view name) override;
  os::Win32Code enum_key(const os::RegistryKey& key, std::uint32_t index,
                         std::uint32_t name_units) override;
  os::Win32Code flush_key(const os::RegistryKey& key) override;
  os::SecuritySizeQuery key_security_size(const os::RegistryKey& key,
                                          std::uint32_t information) override;
  std::expected<std::vector<std::uint8_t>, os::Win32Code> key_security(
      const os::RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) override;

  std::expected<std::u16string, os::HResult> known_folder_path(const os::Guid& folder,
                                                               std::uint32_t flags) override;
  std::expected<os::ShellExecuted, os::Win32Code> shell_execute(
      const os::ShellExecution& execution) override;
  std::int32_t message_box(std::u16string_view text, std::u16string_view caption,
                           std::uint32_t style) override;
  std::uintptr_t shell_window() override;
  os::WindowOwner window_thread_process_id(std::uintptr_t window) override;
  os::Win32Code allow_set_foreground_window(std::uint32_t process_id) override;

  std::expected<os::CreatedEvent, os::Win32Code> create_event(
      const std::optional<std::u16string>& name, bool manual_reset,
      bool initially_signalled) override;
  std::expected<std::uint32_t, os::Win32Code> wait_one(const os::Handle& object,
                                                       std::uint32_t timeout_ms) override;
  std::expected<std::uint32_t, os::Win32Code> wait_many(std::span<const os::Handle* const> objects,
                                                        bool wait_all,
                                                        std::uint32_t timeout_ms) override;
  std::expected<os::CreatedEvent, os::Win32Code> create_event_with_security(
      const std::u16string& name, bool manual_reset, bool initially_signalled,
      const os::SecurityDescriptor& descriptor, bool inherit_handle) override;
  std::expected<os::Handle, os::Win32Code> open_event(std::u16string_view name,
                                                      std::uint32_t access, bool inherit) override;
  os::Win32Code set_event(const os::Handle& event) override;

  std::expected<os::Handle, os::Win32Code> create_named_pipe(
      const os::NamedPipeCreation& creation, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override;
  std::expected<std::uint32_t, os::Win32Code> named_pipe_client_process_id(
      const os::Handle& pipe) override;

  os::HResult co_initialize_ex(std::uint32_t coinit) override;
  os::HResult co_initialize_security(const os::ComSecurity& security) override;
  void co_uninitialize() override;
  std::expected<os::TaskService, os::HResult> create_task_service(const os::Guid& clsid,
                                                                  std::uint32_t clsctx) override;
  os::HResult connect(const os::TaskService& service,
                      const os::ConnectArguments& arguments) override;
  std::expected<os::TaskFolder, os::HResult> get_folder(const os::TaskService& service,
                                                        std::u16string_view path) override;
  std::expected<os::RegisteredTask, os::HResult> get_task(const os::TaskFolder& folder,
                                                          std::u16string_view name) override;
  std::expected<os::TaskDefinition, os::HResult> definition(
      const os::RegisteredTask& task) override;
  std::expected<std::int16_t, os::HResult> enabled(const os::RegisteredTask& task) override;
  std::expected<os::Principal, os::HResult> principal(
      const os::TaskDefinition& definition) override;
  std::expected<os::ActionCollection, os::HResult> actions(
      const os::TaskDefinition& definition) override;
  std::expected<std::u16string, os::HResult> user_id(const os::Principal& principal) override;
  std::expected<std::int32_t, os::HResult> logon_type(const os::Principal& principal) override;
  std::expected<std::int32_t, os::HResult> run_level(const os::Principal& principal) override;
  std::expected<std::int32_t, os::HResult> action_count(
      const os::ActionCollection& actions) override;
  std::expected<os::Action, os::HResult> action(const os::ActionCollection& actions,
                                                std::int32_t index) override;
  std::expected<os::ExecAction, os::HResult> query_exec_action(const os::Action& action) override;
  std::expected<std::u16string, os::HResult> exec_path(const os::ExecAction& action) override;
  std::expected<std::u16string, os::HResult> exec_arguments(const os::ExecAction& action) override;
  std::expected<os::RunningTask, os::HResult> run_ex(const os::RegisteredTask& task,
                                                     const os::TaskRunParameter& parameter,
                                                     std::int32_t flags, std::int32_t session_id,
                                                     std::u16string_view user) override;

  std::expected<os::AccountLookup, os::Win32Code> lookup_account_name(
      std::u16string_view system_name, std::u16string_view account, std::uint32_t sid_bytes,
      std::uint32_t domain_units) override;
  std::expected<std::u16string, os::Win32Code> sid_bytes_to_string(
      std::span<const std::uint8_t> sid) override;
  std::expected<std::uint32_t, os::Win32Code> process_session_id(std::uint32_t process_id) override;
  std::expected<std::uint32_t, os::Win32Code> version_info_size(std::u16string_view path) override;
  os::Win32Code version_info(std::u16string_view path, std::span<std::byte> buffer) override;
  std::optional<std::span<const std::byte>> query_version_value(
      std::span<const std::byte> block, std::u16string_view sub_block) override;

  std::expected<os::HashAlgorithm, os::NtStatus> open_sha256() override;
  std::expected<os::Hash, os::NtStatus> create_hash(const os::HashAlgorithm& algorithm) override;
  os::NtStatus hash_data(const os::Hash& hash, std::span<const std::byte> data) override;
  os::NtStatus finish_hash(const os::Hash& hash, std::span<std::byte> digest) override;

  // Used by ProgramContext.
  void schedule_for_process(std::uint32_t process_id, std::uint64_t delay_ms,
                            std::function<void()> action);
  void end_process(std::uint32_t process_id, std::uint32_t code);
  bool process_open_event(std::uint32_t process_id, const std::u16string& name,
                          std::uint32_t access);
  bool process_set_event(std::uint32_t process_id, const std::u16string& name);
  bool process_event_signalled(std::uint32_t process_id, const std::u16string& name);
  bool process_connect_pipe(std::uint32_t process_id, const std::u16string& name,
                            std::uint32_t access);

  struct State;  // the simulated machine, private to os-sim (sim_state.h)

 private:
  // The token a child gets in place of its parent's.
  struct ChildToken {
    bool elevated = false;
    std::uint32_t elevation_type = os::elevation_type::default_type;
  };
  std::expected<os::CreatedProcess, os::Win32Code> spawn(const os::ProcessCreation& creation,
                                                         std::optional<ChildToken> token);
  // CreateFileW; a file it creates gets what `given` holds, the rest
  // inherited from its folder or the token's defaults.
  std::expected<os::Handle, os::Win32Code> create_file_as(const os::FileOpen& open,
                                                          const Descriptor* given);
  std::unique_ptr<State> state_;
};

}  // namespace nevik::sim
