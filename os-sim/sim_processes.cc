#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Processes ----

const ProcessRecord& ProgramContext::record() const { return *sim_.process(process_id_); }

void ProgramContext::after(std::uint64_t delay_ms, std::function<void()> action) {
  sim_.schedule_for_process(process_id_, delay_ms, std::move(action));
}

void ProgramContext::exit(std::uint32_t code) { sim_.end_process(process_id_, code); }

ProgramScript scripts::run_forever() {
  return [](ProgramContext&) {};
}

ProgramScript scripts::exit_after(std::uint64_t delay_ms, std::uint32_t code) {
  return [delay_ms, code](ProgramContext& context) {
    context.after(delay_ms, [&context, code] { context.exit(code); });
  };
}

void SimWindows::add_program(const std::u16string& path, ProgramScript script, bool requires_elevation) {
  put_file(path, "MZ");
  state_->programs[path_key(path)] = Program{std::move(script), requires_elevation};
}

void SimWindows::set_own_program_path(std::u16string path) { state_->own_path = std::move(path); }

std::uint32_t SimWindows::own_process_id() const { return state_->own_pid; }

const std::vector<ProcessRecord>& SimWindows::processes_created() const { return state_->records; }

const ProcessRecord* SimWindows::process(std::uint32_t process_id) const {
  const auto it = state_->processes.find(process_id);
  return it == state_->processes.end() ? nullptr : &state_->records[it->second->record];
}

bool SimWindows::kill_on_exit() const { return state_->kill_on_exit; }

const std::vector<bool>& SimWindows::kill_on_exit_settings() const {
  return state_->kill_on_exit_settings;
}

const std::vector<std::uint32_t>& SimWindows::debug_stops() const { return state_->debug_stops; }

void SimWindows::schedule_for_process(std::uint32_t process_id, std::uint64_t delay_ms,
                                      std::function<void()> action) {
  at(delay_ms, [this, process_id, action = std::move(action)] {
    const auto it = state_->processes.find(process_id);
    if (it != state_->processes.end() && !it->second->ended) action();
  });
}

void SimWindows::end_process(std::uint32_t process_id, std::uint32_t code) {
  const auto it = state_->processes.find(process_id);
  if (it == state_->processes.end() || it->second->ended) return;
  it->second->ended = true;
  state_->records[it->second->record].exit_code = code;
}

namespace {
void start_process(SimWindows::State& s, SimWindows& sim, ProcessObj& process) {
  ProcessRecord& record = s.records[process.record];
  record.started = true;
  record.debugger_at_start = process.debugged;
  process.context = std::make_unique<ProgramContext>(sim, process.pid);
  if (process.script) process.script(*process.context);
}

// A process image cannot be mapped while someone denies read sharing or writes to it.
// Opens without data or delete access take no part in sharing.
bool image_in_use(const FileNode& node) {
  for (const FileHandleObj* open : node.opens) {
    if (!takes_part_in_sharing(open->access)) continue;
    if (!(open->share & os::share::read) || wants(open->access, write_bits)) return true;
  }
  return false;
}
}  // namespace

std::expected<os::CreatedProcess, os::Win32Code> SimWindows::create_process(
    const os::ProcessCreation& creation) {
  if (const auto f = injected(*state_, Call::create_process)) return std::unexpected(*f);
  return spawn(creation);
}

std::expected<os::CreatedProcess, os::Win32Code> SimWindows::spawn(
    const os::ProcessCreation& creation) {
  std::u16string program = creation.application_name.value_or(u"");
  if (program.empty()) {
    // The first token of the command line, quotes removed.
    const std::u16string& line = creation.command_line;
    if (!line.empty() && line[0] == u'"') {
      program = line.substr(1, line.find(u'"', 1) - 1);
    } else {
      program = line.substr(0, line.find_first_of(u" \t"));
    }
  }
  const auto resolved = resolve_path(*state_, program, true);
  if (!resolved) return std::unexpected(cant_resolve_filename);
  const std::u16string key = resolved->key;
  const auto node = find_node(*state_, key);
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
  if (process->suspend == 0) start_process(*state_, *this, *process);
  return created;
}

os::Win32Code SimWindows::debug_set_process_kill_on_exit(bool kill_on_exit) {
  state_->kill_on_exit_settings.push_back(kill_on_exit);
  if (const auto f = injected(*state_, Call::debug_set_process_kill_on_exit)) return *f;
  state_->kill_on_exit = kill_on_exit;
  return os::error::success;
}

os::Win32Code SimWindows::debug_active_process_stop(std::uint32_t process_id) {
  state_->debug_stops.push_back(process_id);
  if (const auto f = injected(*state_, Call::debug_active_process_stop)) return *f;
  const auto it = state_->processes.find(process_id);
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
  if (process.suspend > 0 && --process.suspend == 0 && !process.ended) {
    start_process(*state_, *this, process);
  }
  return previous;
}

os::Win32Code SimWindows::terminate_process(const os::Handle& handle, std::uint32_t code) {
  if (const auto f = injected(*state_, Call::terminate_process)) return *f;
  const auto process = object_as<ProcessObj>(state_->handles, handle);
  if (!process) return os::error::invalid_handle;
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

}  // namespace nevik::sim
