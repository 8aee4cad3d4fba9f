// Strict parsing and observation reading of arbitrary bytes, and for every
// observation read, a write/read round trip that must give it back.

#include "fuzz_checks.h"
#include "json/pretty.h"
#include "json/strict.h"
#include "taskmgr/observation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using nevik::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevik;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto node = json::parse_strict(input);
  if (!node) return 0;

  // A node that does not read as a value is no finding; it still goes on to the observation reader
  // below.
  if (const auto value = taskmgr::read_value(*node)) {
    const std::string written = json::write_pretty(taskmgr::value_to_json(*value));
    const auto again = json::parse_strict(written);
    // fail does not return, so the lines after it may dereference the result.
    if (!again) fail("written value does not parse", written);
    const auto reread = taskmgr::read_value(*again);
    // The empty case is tested first, since comparing *reread needs a value to be there.
    if (!reread || *reread != *value) fail("written value reads back differently", written);
  }

  const auto observation = taskmgr::read_observation(*node);
  if (!observation) return 0;
  const std::string written = json::write_pretty(taskmgr::observation_to_json(*observation));
  const auto again = json::parse_strict(written);
  if (!again) fail("written observation does not parse", written);
  const auto reread = taskmgr::read_observation(*again);
  if (!reread || *reread != *observation) fail("written observation reads back differently", written);
  // Equal observations could still be written differently, for instance if the text depended on
  // something the comparison leaves out. Writing the reread one must give the same bytes.
  if (json::write_pretty(taskmgr::observation_to_json(*reread)) != written) {
    fail("writing is not stable", written);
  }
  return 0;
}
