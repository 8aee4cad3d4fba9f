#pragma once
// Recovery records as the enabling component writes them, for the tests that
// lay one out or read one back, and the golden files they are compared with.

#include <fstream>
#include <iterator>
#include <string>

#include "contract/registry_values.h"
#include "taskmgr/journal.h"
#include "taskmgr/observation.h"

namespace nevik::testing {

// The owners the samples name: an administrator and a user of a domain.
inline constexpr const char* domain_administrator = "S-1-5-21-1004336348-1177238915-682003330-512";
inline constexpr const char* domain_user = "S-1-5-21-1004336348-1177238915-682003330-1001";

// A record of the usual installation: nothing observed before, the launch
// command as the replacement.
inline taskmgr::Journal sample_journal(taskmgr::Phase phase, std::string owner,
                                       std::string image = "nevik-taskmgr-ui.exe") {
  return taskmgr::Journal{
      .version = 1,
      .owner = std::move(owner),
      .image = std::move(image),
      .before = taskmgr::Observation{},
      .replacement = launch_command(),
      .phase = phase,
  };
}

// The record of tests/fixtures/journal-active.json.
inline taskmgr::Journal active_journal() {
  return sample_journal(taskmgr::Phase::active, domain_administrator);
}

inline std::string read_fixture(const char* name) {
  std::ifstream file(std::string(NEVIK_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace nevik::testing
