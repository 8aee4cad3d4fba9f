// The seam contract tests against the simulated Windows.

#include "contract/contract_system.h"
#include "os-sim/sim_windows.h"
#include "sim_responder.h"
#include "text/utf.h"

namespace nevik::contract {
namespace {

// Runs the contract tests on one simulated machine. Code under test goes through system(), while
// the other overrides act on sim_ directly, the way a test on real Windows would arrange or
// observe things from outside.
class SimHost final : public ContractHost {
 public:
  SimHost() {
    // The scratch folder is in the user's profile, as a test's temporary
    // folder is on Windows: what the tests create there is the user's.
    sim_.make_directories(scratch_);
    // The callback keeps `this`, so the host must stay at one address for as long as sim_ can
    // start programs.
    sim_.add_program(program_, [this](sim::ProgramContext& context) {
      const std::u16string& line = context.record().command_line;
      // The spaces are part of the match, and everything after them is the event's name, so the
      // option must come last on the command line.
      const std::u16string option = u" --signal-if-undebugged ";
      const auto at = line.find(option);
      if (at == std::u16string::npos) return;  // runs until terminated
      // The program exits with 0 either way; only the event tells whether it was started without a
      // debugger.
      if (!context.record().debugger_at_start) sim_.signal_named_event(line.substr(at + option.size()));
      context.exit(0);
    });
    // Under Wine every file is the user's; here the program is the user's
    // own copy too, so that a test may open it for writing.
    const std::u16string user = text::to_utf16(sim::sids::user);
    sim_.set_security(program_, u"O:" + user + u"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + user + u")");
  }

  os::System& system() override { return system_; }
  const std::u16string& scratch_folder() const override { return scratch_; }
  const std::u16string& long_running_program() const override { return program_; }
  const std::u16string& long_running_command_line() const override { return command_line_; }
  // Must spell the option exactly as the program's callback searches for it. The quotes are needed
  // because the path contains a space.
  std::u16string signal_if_undebugged_command_line(const std::u16string& event) const override {
    return u"\"" + program_ + u"\" --signal-if-undebugged " + event;
  }

  std::optional<std::string> file_content(const std::u16string& path) override {
    return sim_.file_content(path);
  }
  void set_variable(const std::u16string& name, const std::u16string& value) override {
    sim_.set_variable(name, value);
  }
  std::vector<std::u16string> folder_entries(const std::u16string& folder) override {
    return sim_.folder_entries(folder);
  }
  // Share modes are kept per open, not per process: the simulated machine
  // meets the attempt exactly as another process's.
  std::uint32_t in_other_process(Action action, const std::u16string& path,
                                 const std::u16string& to) override {
    switch (action) {
      case Action::delete_file: {
        const auto deleted = sim_.delete_file(path);
        return deleted ? 0u : deleted.error();
      }
      case Action::rename_file: {
        const auto moved = sim_.move_file(path, to, 0);
        return moved ? 0u : moved.error();
      }
      case Action::open_for_delete: {
        // This open shares everything, so a sharing conflict can only come from a handle that is
        // already open and does not share deletion. Backup semantics let folders be opened as
        // well.
        auto opened = sim_.create_file(os::FileOpen{
            path, os::access::del, os::share::read | os::share::write | os::share::del,
            os::disposition::open_existing, os::file_flag::backup_semantics});
        return opened ? 0u : opened.error();
      }
    }
    // Each case returns, so this is reached only by a value that no case handles.
    return os::error::invalid_parameter;
  }
  std::uint32_t make_junction(const std::u16string& folder, const std::u16string& target) override {
    return sim_.make_mount_point(folder, target);
  }
  std::optional<std::size_t> objects_left_open() override { return sim_.open_object_count(); }
  std::string describe_open_objects() override { return sim_.describe_open_objects(); }
  bool counts_framework_handles() const override { return false; }
  // The simulation's memory is the test process's own and says nothing of
  // the seam; what the seam hands out is in the object count instead.
  std::optional<std::uint64_t> private_memory_bytes() override { return std::nullopt; }
  bool under_wine() const override { return false; }
  bool wine_as_root() const override { return false; }

  bool run_as_elevated_administrator() override {
    // The token stays changed for the rest of this host's life; a test that needs the ordinary
    // user again takes a new host.
    sim_.set_token(os::elevation_type::full, true);
    return true;
  }
  std::optional<os::Handle> administrators_deny_only_token() override {
    // Duplicate access is requested because the restricted token is derived from this one.
    auto token = sim_.open_current_process_token(os::access::token_query | os::access::token_duplicate);
    if (!token) return std::nullopt;
    return sim_.restricted_token(*token, {sim::sids::administrators});
  }
  void delete_registry_tree(const std::u16string& path) override { sim_.delete_registry_key(path); }

  std::int32_t register_task(const std::u16string& name, const std::u16string& path,
                             const std::u16string& arguments) override {
    sim::SimTask task;
    task.user_id = text::to_utf16(sim::sids::user);
    task.actions = {sim::SimTaskAction{true, path, arguments}};
    // Tasks go into the root folder, and delete_task looks there too; the two must keep the same
    // folder.
    sim_.put_task(u"\\", name, std::move(task));
    return 0;
  }
  void delete_task(const std::u16string& name) override { sim_.delete_task(u"\\", name); }
  std::u16string version_fixture(std::u16string_view version) override {
    const std::u16string path = scratch_ + u"\\nevik-version-" + std::u16string(version) + u".exe";
    // The content is only a stub: the version is attached to the path below and not stored in
    // these bytes. For "none" it stays empty, giving a file without a version.
    sim_.put_file(path, "MZ");
    std::optional<sim::SimFileVersion> parts;
    if (version != u"none") {
      std::uint16_t numbers[4] = {};
      std::size_t index = 0;
      // Builds each part digit by digit: "1.20.3" gives 1, then 2 and 2 * 10 + 0 = 20, then 3, and
      // the unset fourth part stays 0. The text may hold only digits and at most three dots, with
      // parts up to 65535.
      for (const char16_t c : version) {
        if (c == u'.') {
          ++index;
        } else {
          numbers[index] = static_cast<std::uint16_t>(numbers[index] * 10 + (c - u'0'));
        }
      }
      parts = sim::SimFileVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    sim_.set_file_version(path, parts);
    return path;
  }

  std::u16string handshake_responder(std::u16string_view mode) override {
    using sim::scripts::Handshake;
    sim::scripts::HandshakeTiming timing;
    // A mode that matches none of the names below keeps this behaviour.
    Handshake behaviour = Handshake::ready_then_done;
    if (mode == u"ready-never-done") behaviour = Handshake::ready_never_done;
    if (mode == u"ready-late") behaviour = Handshake::ready_late;
    if (mode == u"exit-five") behaviour = Handshake::exit_code_after_delay;
    if (mode == u"exit-zero") {
      behaviour = Handshake::exit_zero_without_ready;
      // Only this mode sets a delay of its own; the others run with the default timing.
      timing.exit_after_ms = 300;
    }
    // The mode is part of the file name, so responders for different modes can be installed side
    // by side.
    const std::u16string path = u"C:\\Program Files\\Contract\\nevik-taskmgr-ui-" +
                                std::u16string(mode) + u".exe";
    sim_.add_program(path, sim::scripts::responder(behaviour, timing));
    return path;
  }

 private:
  // Members are initialised in this order: system_ is taken from sim_, and command_line_ is built
  // from program_. Moving either ahead of its source would read an object that is not yet
  // constructed.
  sim::SimWindows sim_;
  os::System system_ = sim_.system();
  const std::u16string scratch_ = u"C:\\Users\\nevik\\AppData\\Local\\Temp\\nevik-contract";
  const std::u16string program_ = u"C:\\Program Files\\Contract\\runs-until-terminated.exe";
  const std::u16string command_line_ = u"\"" + program_ + u"\" --wait";
};

}  // namespace

// Each call builds a separate machine, so files, tokens and tasks do not carry over between hosts.
std::unique_ptr<ContractHost> make_contract_host() { return std::make_unique<SimHost>(); }

}  // namespace nevik::contract
