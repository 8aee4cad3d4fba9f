#pragma once
// A program that relaunches itself through "runas", run as a chain of
// processes on os-sim where the prompt elevates nobody: each process on a
// machine of its own, as it sees the world (its command line, a token that
// is not elevated, its parent), and each copy it starts runs the program's
// entry again. A chain that does not stop ends at `limit` processes.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace nevik::testing {

class RelaunchChain {
 public:
  struct Process {
    std::u16string command_line;
    int exit_code = -1;  // -1: the chain's limit came first, it never ran
    std::vector<std::string> alerts;
    std::vector<std::string> log;
  };

  // `entry` is the program's own, `arrange` sets up every machine alike.
  RelaunchChain(std::u16string program, std::function<int(os::System&)> entry,
                std::function<void(sim::SimWindows&)> arrange = {}, std::size_t limit = 4)
      : program_(std::move(program)),
        entry_(std::move(entry)),
        arrange_(std::move(arrange)),
        limit_(limit) {}

  // Runs the first process, started by the desktop shell with `arguments`
  // after the quoted program path; the processes in the order they started.
  const std::vector<Process>& run(const std::u16string& arguments) {
    processes_.clear();
    run_process(u"\"" + program_ + u"\"" + arguments, /*relaunched=*/false);
    return processes_;
  }

 private:
  static constexpr std::uint32_t parent_id = 5000;

  int run_process(const std::u16string& command_line, bool relaunched) {
    const std::size_t index = processes_.size();
    Process started;
    started.command_line = command_line;
    processes_.push_back(std::move(started));
    if (index >= limit_) return 1;
    FreshSim machine;
    sim::SimWindows& sim = machine.sim;
    sim.set_own_program_path(program_);
    sim.set_token(os::elevation_type::default_type, false);
    sim.set_command_line(command_line);
    if (relaunched) {
      // The process before it in the chain, a second older.
      sim::SimProcess parent;
      parent.process_id = parent_id;
      parent.creation_time = sim.own_creation_time() - 10'000'000;
      parent.image = program_;
      sim.add_process(parent);
      sim.set_parent_process_id(parent_id);
    }
    if (arrange_) arrange_(sim);
    sim.add_program(program_, [this](sim::ProgramContext& context) {
      context.exit(static_cast<std::uint32_t>(run_process(context.record().command_line, true)));
    });
    const int code = entry_(machine.system);
    Process& process = processes_[index];
    process.exit_code = code;
    process.alerts = alerts(sim);
    process.log = log_lines(sim);
    return code;
  }

  std::u16string program_;
  std::function<int(os::System&)> entry_;
  std::function<void(sim::SimWindows&)> arrange_;
  std::size_t limit_;
  std::vector<Process> processes_;
};

}  // namespace nevik::testing
