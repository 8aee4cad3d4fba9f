#pragma once
// The installation the administrator launch tests work on: version 1.2.3 for
// the simulated user (sim::sids::user), its runtime directory, its records
// and its task, written out.

#include <string>
#include <string_view>
#include <vector>

#include "installed_machine.h"
#include "os-sim/sim_windows.h"

namespace nevik::admin::fixture {

inline const std::u16string runtime_dir =
    testing::installed::folder + u"\\runtime\\1.2.3\\S-1-5-21-1111-2222-3333-1001";
inline const std::u16string admin_copy = runtime_dir + u"\\nevik-admin.exe";
inline const std::u16string source_program = u"C:\\Users\\u\\AppData\\Local\\Nevik\\nevik.exe";
// launch.json, or grant.json, naming the copy and the program it came from.
inline constexpr std::string_view launch_record =
    R"({"image":"nevik-admin.exe","source":"C:\\Users\\u\\AppData\\Local\\Nevik\\nevik.exe"})";
inline const std::u16string task_name = u"Nevik.1.2.3.S-1-5-21-1111-2222-3333-1001";

// The task as the installer registers it: the user's, with its interactive
// token, at the highest run level, one action that starts `program`.
inline sim::SimTask verified_task(const std::u16string& program = admin_copy) {
  sim::SimTask task;
  task.enabled = true;
  task.user_id = u"S-1-5-21-1111-2222-3333-1001";
  task.logon_type = 3;
  task.run_level = 1;
  task.actions = {sim::SimTaskAction{true, program, u"--nevik-admin-run $(Arg0)"}};
  return task;
}

// Every RunEx the program made, failed or not, in order.
inline std::vector<sim::TaskRunRecord> task_runs(const sim::SimWindows& sim) {
  return sim.journal().of<sim::TaskRunRecord>(sim::Call::task_run_ex);
}

}  // namespace nevik::admin::fixture
