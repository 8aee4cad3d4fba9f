#include "util/relaunched_copy.h"

#include "text/path_compare.h"

namespace nevik::util {

bool is_relaunched_copy(os::System& system) {
  const auto parent = system.processes.parent_process_id();
  if (!parent) return false;
  const auto process = system.processes.open_process(
      *parent, os::access::process_query_limited_information, /*inherit=*/false);
  if (!process) return false;
  // A parent younger than this process holds a reused id: whatever runs
  // there did not start this one.
  const auto parent_created = system.processes.process_creation_time(*process);
  if (!parent_created) return false;
  const auto own_created = system.processes.own_process_creation_time();
  if (!own_created || *parent_created > *own_created) return false;
  const auto parent_image = system.processes.process_image_path(*process);
  if (!parent_image) return false;
  const auto own_image = system.processes.own_program_path();
  return own_image && text::path_relation(*parent_image, *own_image) == text::PathRelation::equal;
}

}  // namespace nevik::util
