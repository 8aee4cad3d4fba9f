/*
 * Tells whether the parent process runs this same program file. The parent's id may have passed to
 * another process, so is_relaunched_copy takes its handle from open_older_process, which compares
 * creation times, and reads the image path through that same handle.
 */
#include "util/parent_process.h"

#include "text/path_compare.h"

namespace nevik::util {

std::optional<os::Handle> open_older_process(os::System& system, std::uint32_t process_id) {
  auto process = system.processes.open_process(
      process_id, os::access::process_query_limited_information, /*inherit=*/false);
  if (!process) return std::nullopt;
  const auto created = system.processes.process_creation_time(*process);
  if (!created) return std::nullopt;
  const auto own_created = system.processes.own_process_creation_time();
  // Equal times pass: against an own time of 100, 100 is accepted and 101 is not.
  if (!own_created || *created > *own_created) return std::nullopt;
  return std::move(*process);
}

bool is_relaunched_copy(os::System& system) {
  const auto parent = system.processes.parent_process_id();
  if (!parent) return false;
  const auto process = open_older_process(system, *parent);
  if (!process) return false;
  const auto parent_image = system.processes.process_image_path(*process);
  if (!parent_image) return false;
  const auto own_image = system.processes.own_program_path();
  return own_image && text::path_relation(*parent_image, *own_image) == text::PathRelation::equal;
}

}  // namespace nevik::util
