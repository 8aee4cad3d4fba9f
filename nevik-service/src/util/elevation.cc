/*
 * Asks the process's own token whether it is elevated, and enforces the redirection policy only if
 * it is.
 */
#include "util/elevation.h"

namespace nevik::util {

bool is_elevated(os::System& system) {
  const auto token = system.security.open_current_process_token(os::access::token_query);
  if (!token) return false;
  const auto elevation = system.security.token_elevation(*token);
  // A failed query gives false before its value is looked at.
  return elevation && *elevation != 0;
}

void trust_only_administrators_redirections(os::System& system) {
  if (!is_elevated(system)) return;
  (void)system.processes.set_redirection_trust_policy(os::redirection_trust::enforce);
}

}  // namespace nevik::util
