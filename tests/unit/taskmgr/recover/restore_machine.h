#pragma once
// The installed machine (installed_machine.h) as the tests of the restore,
// the uninstall check and the recovery program's entry need it: the
// launcher and the recovery program in the privileged folder, an elevated
// administrator, and helpers to lay out the recovery record and the IFEO
// key.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "installed_machine.h"
#include "os-sim/sim_windows.h"
#include "sim_fixture.h"
#include "taskmgr/ifeo_sim.h"
#include "taskmgr/journal.h"
#include "taskmgr/journal_samples.h"
#include "taskmgr/observation.h"

namespace nevik::taskmgr::restore_machine {

using testing::installed::folder;
using testing::installed::launcher;
using testing::installed::lock;
using testing::installed::probe_record;
using testing::installed::record;
using testing::installed::recover;
using testing::installed::user_owned;
inline const std::u16string& ifeo_key = testing::ifeo_key_path;

using testing::launch_command;
using testing::utf16_terminated;

inline Value other_tool() {
  return Value{1, utf16_terminated(u"\"C:\\Tools\\other-task-manager.exe\"")};
}

inline Journal journal(Phase phase) { return testing::sample_journal(phase, testing::domain_user); }

inline void install(sim::SimWindows& s) {
  s.set_token(os::elevation_type::full, true);
  testing::installed::make_folder(s);
  s.put_file(launcher, "launcher");
  s.set_own_program_path(recover);
  s.put_file(recover, "recovery program");
}

inline void put_record(sim::SimWindows& s, Phase phase) {
  s.put_file(record, journal_text(journal(phase)));
}

using testing::put_debugger;
using testing::stored_debugger;

// "none", the record's phase, or "corrupt".
inline std::string record_state(const sim::SimWindows& s) {
  const auto content = s.file_content(record);
  if (!content) return "none";
  const auto parsed = parse_journal(*content);
  return parsed ? std::string(phase_name(parsed->phase)) : "corrupt";
}

inline void put_all(sim::SimWindows& s, const std::vector<std::u16string>& names) {
  for (const auto& name : names) s.put_file(folder + u"\\" + name, "x");
}

// The privileged folder's entries, sorted.
inline std::vector<std::u16string> left(const sim::SimWindows& s) {
  auto names = s.folder_entries(folder);
  std::sort(names.begin(), names.end());
  return names;
}

inline std::size_t staging_files(const sim::SimWindows& s) {
  const auto names = s.folder_entries(folder);
  return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const auto& name) {
    return name.starts_with(u"taskmgr-stage-");
  }));
}

struct Machine : testing::FreshSim {
  Machine() { install(sim); }
};

}  // namespace nevik::taskmgr::restore_machine
