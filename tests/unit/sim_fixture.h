#pragma once
// Base fixture for tests against the simulated Windows: every test ends by
// proving that it released every object it opened.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "call_result.h"
#include "os-sim/sim_windows.h"
#include "text/utf.h"

namespace nevik::testing {

inline void expect_nothing_open(const sim::SimWindows& sim) {
  EXPECT_EQ(sim.open_object_count(), 0u) << sim.describe_open_objects();
}

class SimTest : public ::testing::Test {
 protected:
  void TearDown() override { expect_nothing_open(sim); }

  sim::SimWindows sim;
  os::System system = sim.system();
};

// The recovery program's side: it runs elevated (the consent prompt came
// first), so its tests run with an elevated administrator's token.
class ElevatedSimTest : public SimTest {
 protected:
  ElevatedSimTest() { sim.set_token(os::elevation_type::full, true); }
};

// A machine of its own, for a case that needs a fresh one (a table row, a
// second run); like SimTest, it fails the test if it goes while objects it
// handed out are still open.
struct FreshSim {
  FreshSim() = default;
  FreshSim(const FreshSim&) = delete;
  FreshSim& operator=(const FreshSim&) = delete;
  ~FreshSim() { expect_nothing_open(sim); }

  sim::SimWindows sim;
  os::System system = sim.system();
};

// The launcher's log of the simulated user, where it must be.
inline const std::u16string log_path =
    u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs\\diagnostics\\taskmgr.log";

inline std::optional<std::string> log_text(const sim::SimWindows& sim) {
  return sim.file_content(log_path);
}

// The log's lines without their time stamps.
inline std::vector<std::string> log_lines(const sim::SimWindows& sim) {
  std::vector<std::string> lines;
  std::istringstream in(log_text(sim).value_or(""));
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(20));
  return lines;
}

// The texts of the alerts shown, each checked for the error style and the
// product's caption. The simulated Windows is English, so the English catalog.
inline std::vector<std::string> alerts(const sim::SimWindows& sim) {
  std::vector<std::string> texts;
  for (const auto& box : sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box)) {
    EXPECT_EQ(box.style, 0x10u);  // MB_OK | MB_ICONERROR
    EXPECT_EQ(box.caption, u"Nevik Task Manager Replacement");
    texts.push_back(text::to_utf8(box.text));
  }
  return texts;
}

}  // namespace nevik::testing
