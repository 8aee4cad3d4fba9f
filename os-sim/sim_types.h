#pragma once
// The simulated Windows' public types: what tests set up and read back
// (the simulation itself is described in sim_windows.h).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/system.h"
#include "os-sim/sim_calls.h"
#include "os-sim/sim_journal.h"
#include "os-sim/sim_security_model.h"

namespace nevik::sim {


// CreateFileW with a descriptor: a create_file call, as a plain one (an
// os::FileOpen) is.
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

// An NtCreateFile relative to a held folder: the folder handle's value, the
// folder it held at the call (its path then, as it is spelt), and the
// parameters.
struct RelativeCreateRecord {
  std::uintptr_t folder = 0;
  os::RelativeCreate create;
  std::u16string folder_path;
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
  std::u16string key{};            // path below HKEY_LOCAL_MACHINE, given or of the open key
  std::uint32_t root = 0;          // open and create: the predefined key's value
  std::uint32_t options = 0;       // open and create
  std::uint32_t access = 0;        // open, create, open_process_token: the access requested
  std::u16string value_name{};     // query, set and delete of a value
  std::uint32_t type = 0;          // set: the value type
  std::vector<std::uint8_t> bytes{};  // set: the data; access_check: the descriptor
  // query_value and key_security: the buffer size; enum_key: the name
  // buffer's units; access_check: the privilege-set length.
  std::uint32_t size = 0;
  std::uint32_t index = 0;          // enum_key
  std::uint32_t information = 0;    // key_security_size and key_security
  std::uint32_t level = 0;          // duplicate_token: the impersonation level
  std::uint32_t desired = 0;        // access_check
  os::GenericMapping mapping{};     // access_check
  std::uint32_t result = 0;         // the code returned, 0 for success
};

// A process of the simulated machine. A test adds one running before the
// program under test (the desktop shell, a parent, a process that reused an
// id); the record of a process the program created holds the same facts.
struct SimProcess {
  std::uint32_t process_id = 0;
  std::uint64_t creation_time = 0;  // FILETIME
  std::string account = sids::user;  // the user of its token
  std::uint32_t elevation_type = os::elevation_type::default_type;
  bool elevated = false;
  std::uint32_t session = 1;
  // The full path of its program file.
  std::u16string image = u"C:\\Windows\\explorer.exe";
  // The descriptor string of its process object; none: what its token gives
  // a process it starts (its default DACL, labelled at its integrity level
  // against reading and writing up). SeDebugPrivilege, enabled in the
  // opener's token, grants every right whatever it says.
  std::optional<std::u16string> security{};
};

struct SimRegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const SimRegistryValue&, const SimRegistryValue&) = default;
};

// A process the program created. Its token is its creator's, or the one
// given in its place; its image is the program as the call named it.
struct ProcessRecord : SimProcess {
  std::optional<std::u16string> application_name;
  std::u16string command_line;
  std::optional<std::u16string> current_directory;
  std::uint32_t creation_flags = 0;
  bool inherit_handles = false;
  bool started = false;              // its first instruction ran
  bool debugger_at_start = false;    // a debugger was attached when it started
  std::optional<std::uint32_t> exit_code;  // set once it has ended
  // The creator, or the process a PROC_THREAD_ATTRIBUTE_PARENT_PROCESS named.
  std::uint32_t parent_process_id = 0;
  bool extended_startup = false;  // a STARTUPINFOEXW with an attribute list
  // The account whose default environment it got from an environment
  // block; none: it inherited the creator's own variables.
  std::optional<std::string> environment_account;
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
};

struct ProcessOpen {
  std::uint32_t process_id = 0;
  std::uint32_t access = 0;
  bool inherit = false;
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
// path, arguments and working directory, or an action of another kind (an e-mail, a message),
// which does not answer to IExecAction.
struct SimTaskAction {
  bool exec = true;
  std::u16string path{};
  std::u16string arguments{};
  std::u16string working_directory{};  // empty: none set
};

// A task registered in the simulated Task Scheduler.
struct SimTask {
  bool enabled = true;
  std::u16string user_id;
  std::int32_t logon_type = 3;  // TASK_LOGON_INTERACTIVE_TOKEN
  std::int32_t run_level = 1;   // TASK_RUNLEVEL_HIGHEST
  std::vector<SimTaskAction> actions;
  // The task's owner and DACL in their string form, handed out as they
  // stand whatever parts are asked for. Unless set, those of a task that an
  // elevated administrator registered for the signed-in user without giving
  // a descriptor, in the form IRegisteredTask::GetSecurityDescriptor writes:
  // owned by Administrators, full access for Administrators and SYSTEM, read
  // and execute (0x1200a9, so the user may see and run it) for the task's
  // user. Wine's call is a stub, so no test here reads the real default; the
  // privileged part that registers the product's task gives a descriptor of
  // its own.
  std::u16string security_descriptor{
      u"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;S-1-5-21-1111-2222-3333-1001)"};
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

// The COM apartment the thread is in before the program under test runs.
enum class Apartment { none, multithreaded, single_threaded };

class SimWindows;
// The simulated machine and its objects, private to os-sim (sim_state.h).
struct Machine;

// The one machine that every part of SimWindows works on. It is a virtual
// base of the parts, so that SimWindows holds one for all of them.
class SimPart {
 protected:
  SimPart();
  ~SimPart();
  std::unique_ptr<Machine> state_;
};
struct KeyNode;
struct PipeObj;

// What a scripted program can do while it runs. It lives as long as the
// simulated process does.
class ProgramContext {
 public:
  ProgramContext(SimWindows& sim, const ProcessRecord& record) : sim_(sim), record_(record) {}
  SimWindows& sim() { return sim_; }
  std::uint32_t process_id() const { return record_.process_id; }
  const ProcessRecord& record() const { return record_; }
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
  const ProcessRecord& record_;  // the machine keeps it as long as the context
};

using ProgramScript = std::function<void(ProgramContext&)>;

namespace scripts {
// Runs until it is terminated.
ProgramScript run_forever();
// Ends with `code` after `delay_ms`.
ProgramScript exit_after(std::uint64_t delay_ms, std::uint32_t code);
}  // namespace scripts

enum class Consent { accept, decline };

}  // namespace nevik::sim
