/*
 * Creates, starts, resumes and ends simulated processes and answers queries about them.
 * create_process goes through spawn, which makes all its checks before it takes an id or stores a
 * record, then runs the program's script at once or leaves it suspended until resume_thread brings
 * the count to zero. Scripts act on the machine through their ProgramContext, and both its exit
 * and terminate_process lead to end_process. The running program has no entry in the table of
 * processes; an object for it is built from the machine's state when one is needed.
 */
#include "os-sim/sim_state.h"
#include "base/try.h"
#include "text/command_line.h"

namespace nevik::sim {

// ---- Processes ----

// A context and the process behind it live as long as the machine; a
// process has its exit code once it has ended.
void ProgramContext::after(std::uint64_t delay_ms, std::function<void()> action) {
  // The exit code is tested when the timer fires, not when it is set: an action due at 500 ms is
  // dropped if the process ended at 300 ms.
  sim_.at(delay_ms, [this, action = std::move(action)] {
    if (!record_.exit_code) action();
  });
}

// This returns to the script like any call. The process counts as ended, but statements that
// follow in the same action still run.
void ProgramContext::exit(std::uint32_t code) { sim_.end_process(process_id(), code); }

std::vector<std::u16string> ProgramContext::arguments() const {
  // Splits the line as the creator passed it. A separate application name is not added, so the
  // first argument is whatever the line starts with.
  return text::split_command_line(record_.command_line);
}

bool ProgramContext::open_event(const std::u16string& name, std::uint32_t access) {
  return sim_.process_open_event(process_id(), name, access);
}

bool ProgramContext::set_event(const std::u16string& name) {
  return sim_.process_set_event(process_id(), name);
}

bool ProgramContext::event_signalled(const std::u16string& name) {
  return sim_.process_event_signalled(process_id(), name);
}

bool ProgramContext::connect_pipe(const std::u16string& name, std::uint32_t access) {
  return sim_.process_connect_pipe(process_id(), name, access);
}

ProgramScript scripts::run_forever() {
  // The script does nothing and sets no timer, so the process stays running until something else
  // ends it.
  return [](ProgramContext&) {};
}

ProgramScript scripts::exit_after(std::uint64_t delay_ms, std::uint32_t code) {
  return [delay_ms, code](ProgramContext& context) {
    // Holding the context by reference works because it outlives the timer. If the process gets an
    // exit code earlier, after drops this action and the earlier code stands.
    context.after(delay_ms, [&context, code] { context.exit(code); });
  };
}

void SimProcesses::add_program(const std::u16string& path, ProgramScript script, bool requires_elevation) {
  // spawn needs both halves: a file node whose access and sharing it can check, and a script under
  // that node's key. A file put there without a script fails with bad_exe_format. Adding the same
  // path again replaces the script.
  state_->sim->put_file(path, "MZ");
  state_->programs[path_key(path)] = Program{std::move(script), requires_elevation};
}

void SimProcesses::set_own_program_path(std::u16string path) { state_->own_path = std::move(path); }

std::uint32_t SimProcesses::own_process_id() const { return state_->own_pid; }

const std::deque<ProcessRecord>& SimProcesses::processes_created() const { return state_->records; }

bool SimProcesses::kill_on_exit() const { return state_->kill_on_exit; }

void SimProcesses::end_process(std::uint32_t process_id, std::uint32_t code) {
  ProcessObj* process = running_process(*state_, process_id);
  if (!process) return;
  // The entry stays in processes, so the id remains taken and a handle held on the process can
  // still read its exit code.
  process->ended = true;
  // Only spawn sets record. A process from add_process has none, so the code is not kept and
  // exit_code answers 0 for it.
  if (process->record) process->record->exit_code = code;
  // An ending process closes what it held: the objects go with the last handle.
  process->opened_events.clear();
  // Frees each pipe for another client. This must come before the list is cleared, because the
  // list is how the pipes are reached.
  for (const auto& pipe : process->opened_pipes) pipe->client_pid = 0;
  process->opened_pipes.clear();
}

namespace {
// The object of a process with these facts.
std::shared_ptr<ProcessObj> process_object(const SimProcess& facts) {
  // The object is built from the facts first, since the default descriptor is made from its token.
  auto process = std::make_shared<ProcessObj>(facts);
  process->descriptor = facts.security ? Descriptor::of(*facts.security)
                                       : process_security(token_of(*process));
  return process;
}

// The running program as a process object, as GetCurrentProcess names it.
std::shared_ptr<ProcessObj> own_process(const Machine& s) {
  // Each call builds a new object from the current state, so two handles to the program's own
  // process do not share one. It has no record, and exit_code therefore reports still_active for
  // it.
  return process_object(SimProcess{s.own_pid, s.own_created, s.own_account, s.elevation_type,
                                   s.elevated, s.session_id, s.own_path, std::nullopt});
}

void start_process(SimWindows& sim, ProcessObj& process) {
  // The process must have a record, which is true of those spawn makes. These fields are set
  // before the script runs because it may exit, or end other processes, at once.
  process.record->started = true;
  process.record->debugger_at_start = process.debugged;
  // The context is stored in the process before the script gets it: actions passed to after keep a
  // pointer to it and run long after this function has returned.
  process.context = std::make_unique<ProgramContext>(sim, *process.record);
  if (process.script) process.script(*process.context);
}

// A process image cannot be mapped while someone denies read sharing or writes to it.
// Opens without data or delete access take no part in sharing.
bool image_in_use(const FileNode& node) {
  for (const FileHandleObj* open : node.opens) {
    if (!takes_part_in_sharing(open->access)) continue;
    // A reader that shares reading lets the image start. The same reader with share 0 blocks it,
    // and so does a writer whatever it shares.
    if (!(open->share & os::share::read) || wants(open->access, write_bits)) return true;
  }
  return false;
}
}  // namespace

os::Result<os::CreatedProcess, os::Win32Code> SimProcesses::create_process(
    const os::ProcessCreation& creation) {
  return journaled(*state_, Call::create_process, call_arguments(creation), [&]() -> std::expected<os::CreatedProcess, os::Win32Code> {
    // spawn writes no journal entry itself, so this wrapper does. A script started inside it runs
    // while the call is still under way, before the caller has its handles. With elevate false the
    // child gets no more than its parent has.
    return spawn(creation, false);
  });
}

std::expected<os::CreatedProcess, os::Win32Code> SimProcesses::spawn(
    const os::ProcessCreation& creation, bool elevate) {
  // The token and the environment the child gets.
  const std::uint32_t flags = creation.creation_flags;
  const bool extended = (flags & os::creation_flag::extended_startupinfo_present) != 0;
  // A list passed without the extended flag is ignored; the flag without a usable list is refused
  // below.
  const auto attributes =
      extended && creation.attribute_list
          ? object_as<AttributeListObj>(state_->handles, *creation.attribute_list)
          : nullptr;
  // Without a list Windows would read past a plain STARTUPINFOW.
  if (extended && !attributes) return std::unexpected(os::error::invalid_parameter);
  // The creator, unless the list names another parent.
  std::shared_ptr<ProcessObj> parent = own_process(*state_);
  if (attributes && attributes->parent_handle) {
    // The named parent is checked only here, since update_attribute_list accepts any value. Its
    // handle must have been opened with the right to create processes. From then on this parent,
    // not the calling program, supplies the account, elevation, session and parent id of the
    // child.
    parent = object_as<ProcessObj>(state_->handles, *attributes->parent_handle);
    if (!parent) return std::unexpected(os::error::invalid_handle);
    if (!(access_of(*state_, *attributes->parent_handle) & os::access::process_create_process)) {
      return std::unexpected(os::error::access_denied);
    }
  }
  // Stays empty when the caller passes no block, which lets a test tell the two cases apart.
  std::optional<std::string> environment_account;
  if (creation.environment) {
    const auto block = object_as<EnvironmentBlockObj>(state_->handles, *creation.environment);
    if (!block) return std::unexpected(os::error::invalid_parameter);
    // A Unicode block read as ANSI would give the child garbage; os-sim
    // refuses it so that the missing flag shows.
    if (!(flags & os::creation_flag::create_unicode_environment)) {
      return std::unexpected(os::error::invalid_parameter);
    }
    environment_account = block->account;
  }

  // The application name, else the first token of the command line: up to
  // its closing quote, or to the first blank.
  std::u16string program = creation.application_name.value_or(u"");
  if (program.empty()) {
    const std::u16string& line = creation.command_line;
    if (line.starts_with(u'"')) {
      // The length is the index of the closing quote less one. In "C:\a b.exe" -x that quote is at
      // index 11, which gives the 10 characters of the path. Without a closing quote the rest of
      // the line is taken.
      program = line.substr(1, line.find(u'"', 1) - 1);
    } else {
      // An unquoted path with a blank is cut there: C:\a b.exe gives C:\a, and no longer candidate
      // is tried. A line without blanks is taken whole.
      program = line.substr(0, line.find_first_of(u" \t"));
    }
  }
  const auto node = NEVIK_TRY(existing_node(*state_, program, true));
  // The script is found by the key of the resolved node, not by the text of the call, so another
  // spelling that leads to the same file finds it too.
  const auto found = state_->programs.find(node->key);
  if (found == state_->programs.end()) return std::unexpected(bad_exe_format);
  // The image is opened to be mapped: read and execute it must be.
  if (!file_access(*state_, *node, os::access::file_read_data | os::access::file_execute).allowed) {
    return std::unexpected(os::error::access_denied);
  }
  // The order of the tests decides the code: a file that is both unreadable and in use reports
  // access_denied, and one that is in use and needs elevation reports the sharing violation.
  if (image_in_use(*node)) return std::unexpected(os::error::sharing_violation);
  // The child runs with its parent's token, or the split administrator's full one.
  const bool elevated = elevate || parent->elevated;
  // A program that asks for elevation starts if the launch itself elevates or if the parent is
  // already elevated; a named parent counts here, not the caller.
  if (found->second.requires_elevation && !elevated) {
    return std::unexpected(os::error::elevation_required);
  }

  // No return with an error follows from here on, so a refused call uses up no process id and
  // leaves no record.
  ProcessRecord record;
  record.process_id = state_->next_pid;
  // The step leaves room for the thread id, which is the process id plus one: process 1000 has
  // thread 1001, and the next process is 1004.
  state_->next_pid += 4;
  record.creation_time = sim_file_time(*state_);
  record.account = parent->account;
  record.elevation_type = elevate ? os::elevation_type::full : parent->elevation_type;
  record.elevated = elevated;
  record.session = parent->session;
  record.image = program;
  record.application_name = creation.application_name;
  record.command_line = creation.command_line;
  record.current_directory = creation.current_directory;
  record.creation_flags = flags;
  record.inherit_handles = creation.inherit_handles;
  record.parent_process_id = parent->process_id;
  record.extended_startup = extended;
  record.environment_account = std::move(environment_account);
  // Copies the facts out of record, so it has to come before the move below.
  auto process = process_object(record);
  // The process and its context keep pointing at this element. A deque leaves its elements in
  // place when more are appended at the end; a vector could move them and leave both dangling.
  process->record = &state_->records.emplace_back(std::move(record));
  process->script = found->second.script;
  process->suspend = (flags & os::creation_flag::create_suspended) ? 1 : 0;
  process->debugged = (flags & (os::creation_flag::debug_process |
                                os::creation_flag::debug_only_this_process)) != 0;
  // Must precede the start: the script's calls find their process by its id, and a script may make
  // them at once.
  state_->processes[process->process_id] = process;

  os::CreatedProcess created{.process = add_object(*state_, process),
                             .thread = add_object(*state_, std::make_shared<ThreadObj>(process)),
                             .process_id = process->process_id,
                             .thread_id = process->process_id + 1};
  // Comes last because the script can run to its end in here. The handles already exist by then,
  // so the caller gets valid ones even for a process that has ended.
  if (process->suspend == 0) start_process(*state_->sim, *process);
  return created;
}

os::Result<void, os::Win32Code> SimProcesses::debug_set_process_kill_on_exit(bool kill_on_exit) {
  return journaled(*state_, Call::debug_set_process_kill_on_exit, kill_on_exit, [&]() -> std::expected<void, os::Win32Code> {
    state_->kill_on_exit = kill_on_exit;
    return {};
  });
}

os::Result<void, os::Win32Code> SimProcesses::debug_active_process_stop(std::uint32_t process_id) {
  return journaled(*state_, Call::debug_active_process_stop, process_id, [&]() -> std::expected<void, os::Win32Code> {
    const auto it = state_->processes.find(process_id);
    // An unknown id and a process that is not debugged get the same error. A second stop for one
    // process fails too, as the first cleared the flag; debugger_at_start in the record keeps its
    // value.
    if (it == state_->processes.end() || !it->second->debugged) return std::unexpected(not_a_debuggee);
    it->second->debugged = false;
    return {};
  });
}

os::Result<std::uint32_t, os::Win32Code> SimProcesses::resume_thread(const os::Handle& thread) {
  return journaled(*state_, Call::resume_thread, call_arguments(thread), [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const auto t = object_as<ThreadObj>(state_->handles, thread);
    if (!t) return std::unexpected(os::error::invalid_handle);
    ProcessObj& process = *t->process;
    // The count before the call is the result: 1 for the first resume of a suspended child, 0 for
    // one that was already running.
    const std::uint32_t previous = process.suspend;
    // The script starts only on the step from 1 to 0, so further resumes cannot start it twice. A
    // child terminated while suspended never starts.
    if (process.suspend > 0 && --process.suspend == 0 && !process.ended) {
      start_process(*state_->sim, process);
    }
    return previous;
  });
}

os::Result<void, os::Win32Code> SimProcesses::terminate_process(const os::Handle& handle, std::uint32_t code) {
  return journaled(*state_, Call::terminate_process, call_arguments(handle, code), [&]() -> std::expected<void, os::Win32Code> {
    const auto process = object_as<ProcessObj>(state_->handles, handle);
    if (!process) return std::unexpected(os::error::invalid_handle);
    // Refusing a process that has already ended also protects its first exit code from being
    // overwritten.
    if (process->ended) return std::unexpected(os::error::access_denied);
    end_process(process->process_id, code);
    return {};
  });
}

os::Result<std::uint32_t, os::Win32Code> SimProcesses::exit_code(const os::Handle& handle) {
  return journaled(*state_, Call::exit_code, call_arguments(handle), [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const auto process = object_as<ProcessObj>(state_->handles, handle);
    if (!process) return std::unexpected(os::error::invalid_handle);
    // Without a record there is no stored code, so only running or ended can be told.
    if (!process->record) return process->ended ? 0u : still_active;
    // A process that exits with the value of still_active cannot be told from a running one by
    // this call.
    return process->record->exit_code.value_or(still_active);
  });
}

std::uint32_t SimProcesses::current_process_id() {
  return journaled(*state_, Call::current_process_id, call_arguments(), [&]() -> std::uint32_t {
    return state_->own_pid;
  });
}

os::Result<std::u16string, os::Win32Code> SimProcesses::own_program_path() {
  return journaled(*state_, Call::own_program_path, call_arguments(), [&]() -> std::expected<std::u16string, os::Win32Code> {
    return state_->own_path;
  });
}

// ---- Other processes ----

void SimProcesses::set_parent_process_id(std::uint32_t process_id) { state_->parent_pid = process_id; }

void SimProcesses::set_own_creation_time(std::uint64_t filetime) { state_->own_created = filetime; }

std::uint64_t SimProcesses::own_creation_time() const { return state_->own_created; }

void SimProcesses::add_process(const SimProcess& wanted) {
  // Each id must name one process: 0 is refused by open_process, the own id is answered from the
  // machine's state, and a duplicate would replace an entry that handles may still refer to.
  if (wanted.process_id == 0 || wanted.process_id == state_->own_pid ||
      state_->processes.contains(wanted.process_id)) {
    std::abort();  // a test set-up fault
  }
  // The process gets neither record nor script. It can be opened, queried and ended but does
  // nothing by itself, and it does not appear in processes_created.
  state_->processes[wanted.process_id] = process_object(wanted);
}

os::Result<std::uint32_t, os::NtStatus> SimProcesses::parent_process_id() {
  return journaled(*state_, Call::parent_process_id, call_arguments(), [&]() -> std::expected<std::uint32_t, os::NtStatus> {
    return state_->parent_pid;
  });
}

os::Result<os::Handle, os::Win32Code> SimProcesses::open_process(std::uint32_t process_id,
                                                                  std::uint32_t access,
                                                                  bool inherit) {
  const ProcessOpen record{process_id, access, inherit};
  return journaled(*state_, Call::open_process, record, [&]() -> std::expected<os::Handle, os::Win32Code> {
    if (process_id == state_->own_pid) {
      // Its own process: a handle like GetCurrentProcess, counted as any other.
      os::Handle handle = add_object(*state_, own_process(*state_));
      // No descriptor is checked for the program's own process; it gets the access it asks for.
      // The entry is keyed by the handle's value, so the handle has to be made first.
      state_->handle_access[handle.get()] = access;
      return handle;
    }
    const auto it = state_->processes.find(process_id);
    if (process_id == 0 || it == state_->processes.end()) {
      return std::unexpected(os::error::invalid_parameter);
    }
    const ProcessObj& process = *it->second;
    // SeDebugPrivilege opens any process for any right, whatever it says.
    const AccessResult checked =
        state_->sim->privilege_enabled(u"SeDebugPrivilege")
            ? AccessResult{map_generic(access, mapping::process), true}
            : check_access(process.descriptor, process_token(*state_), access, mapping::process);
    if (!checked.allowed) return std::unexpected(os::error::access_denied);
    os::Handle handle = add_object(*state_, it->second);
    // The granted rights belong to this handle, not to the process. spawn later asks for them when
    // the handle names a parent, so one opened only for queries cannot serve as that.
    state_->handle_access[handle.get()] = checked.granted;
    return handle;
  });
}

os::Result<std::uint64_t, os::Win32Code> SimProcesses::process_creation_time(
    const os::Handle& handle) {
  return journaled(*state_, Call::process_times, call_arguments(handle), [&]() -> std::expected<std::uint64_t, os::Win32Code> {
    // NEVIK_TRY returns the error of queryable_process from the lambda, so a refused handle
    // becomes the result of the journaled call.
    return NEVIK_TRY(queryable_process(*state_, handle))->creation_time;
  });
}

os::Result<std::u16string, os::Win32Code> SimProcesses::process_image_path(
    const os::Handle& handle) {
  return journaled(*state_, Call::process_image_path, call_arguments(handle), [&]() -> std::expected<std::u16string, os::Win32Code> {
    // For a child made by spawn this is the program text taken from the call, not a path rebuilt
    // from the file that was found.
    return NEVIK_TRY(queryable_process(*state_, handle))->image;
  });
}

os::Result<std::uint64_t, os::Win32Code> SimProcesses::own_process_creation_time() {
  // Journaled under the same kind as process_creation_time but with no arguments. The parameter
  // types differ, so a typed journal query returns one sort or the other.
  return journaled(*state_, Call::process_times, call_arguments(), [&]() -> std::expected<std::uint64_t, os::Win32Code> {
    return state_->own_created;
  });
}

namespace {
// What InitializeProcThreadAttributeList asks for on x64.
std::size_t list_size(std::uint32_t count) { return 24 + 24 * static_cast<std::size_t>(count); }
}  // namespace

// First step in building a list: ask for the size, initialize with at least that many bytes, set
// the parent through update_attribute_list, then pass the list to create_process with the extended
// flag.
os::Result<std::size_t, os::Win32Code> SimProcesses::attribute_list_size(std::uint32_t attribute_count) {
  return journaled(*state_, Call::attribute_list_size, call_arguments(attribute_count), [&]() -> std::expected<std::size_t, os::Win32Code> {
    if (attribute_count == 0) return std::unexpected(os::error::invalid_parameter);
    // One attribute takes 24 + 24 = 48 bytes, two take 72.
    return list_size(attribute_count);
  });
}

os::Result<os::AttributeList, os::Win32Code> SimProcesses::initialize_attribute_list(
    std::uint32_t attribute_count, std::size_t size) {
  const AttributeListRecord record{attribute_count, size};
  return journaled(*state_, Call::initialize_attribute_list, record, [&]() -> std::expected<os::AttributeList, os::Win32Code> {
    if (attribute_count == 0) return std::unexpected(os::error::invalid_parameter);
    // A larger size passes. What limits later updates is the attribute count given here, not the
    // bytes.
    if (size < list_size(attribute_count)) return std::unexpected(os::error::insufficient_buffer);
    return add_object(*state_, std::make_shared<AttributeListObj>(attribute_count));
  });
}

os::Result<void, os::Win32Code> SimProcesses::update_attribute_list(const os::AttributeList& list,
                                                std::uintptr_t attribute,
                                                const os::Handle& value, std::size_t size) {
  // The handle is resolved before the call is journaled so that the record names the process by
  // id, which still means something once the handle is closed. A value that is no process is
  // recorded as 0 and does not fail here.
  const auto process = object_as<ProcessObj>(state_->handles, value);
  const AttributeUpdate record{attribute, process ? process->process_id : 0u, size};
  return journaled(*state_, Call::update_attribute_list, record, [&]() -> std::expected<void, os::Win32Code> {
    const auto target = object_as<AttributeListObj>(state_->handles, list);
    if (!target) return std::unexpected(os::error::invalid_parameter);
    if (attribute != os::proc_thread_attribute_parent_process) return std::unexpected(os::error::not_supported);
    // The size of a handle on x64, 8 bytes, written as a fixed type so that it does not depend on
    // the host.
    if (size != sizeof(std::uint64_t)) return std::unexpected(os::Win32Code{24});  // ERROR_BAD_LENGTH
    // Every successful update takes a slot, even one that sets the parent again: with a capacity
    // of 1 the second update fails.
    if (target->used >= target->capacity) return std::unexpected(os::error::insufficient_buffer);
    ++target->used;
    // Windows keeps the value; what it names is checked when the list is used.
    target->parent_handle = value.get();
    return {};
  });
}

// The policy is recorded, not enforced: the simulated file system follows
// every reparse point as before.
os::Result<void, os::Win32Code> SimProcesses::set_redirection_trust_policy(std::uint32_t flags) {
  return journaled(*state_, Call::set_redirection_trust_policy, flags, [&]() -> std::expected<void, os::Win32Code> {
    // EnforceRedirectionTrust and AuditRedirectionTrust; the rest is reserved.
    if ((flags & ~0x3u) != 0) return std::unexpected(os::error::invalid_parameter);
    // Flags 0 to 3 get this far, while 4 has been refused. The journal entry is the only trace the
    // call leaves.
    return {};
  });
}

}  // namespace nevik::sim
