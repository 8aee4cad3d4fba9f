/*
 * Checks the whole launch command line before handing the version and options to the admin code.
 */
#include "taskmgr/entrypoints/launcher/nevik_launch.h"

#include <string_view>

#include "admin/launch.h"
#include "admin/records.h"
#include "taskmgr/entrypoints/launcher/dispatch.h"

namespace nevik::taskmgr {

int run_nevik_launch(os::System& system, std::span<const std::u16string> arguments) {
  // The size test comes first because the later operands index elements 0 and 1.
  if (arguments.size() < 2 || arguments[0] != nevik_launch_option ||
      !admin::is_valid_version(arguments[1])) {
    return static_cast<int>(os::error::invalid_parameter);
  }
  const std::u16string_view version = arguments[1];
  // May be empty: with only the option and a version, the loop checks nothing.
  const auto given = arguments.subspan(2);
  for (const auto& option : given) {
    if (option != admin::updated_option && option != admin::hidden_option) {
      return static_cast<int>(os::error::invalid_parameter);
    }
  }
  return admin::run_launch_request(system, version, given);
}

}  // namespace nevik::taskmgr
