/*
 * Opens the process's own token and reads the user from it; the handle lives until the query
 * returns.
 */
#include "util/own_account.h"

#include "base/try.h"

namespace nevik::util {

std::expected<std::u16string, os::Win32Code> own_account_sid(os::System& system) {
  const auto token =
      NEVIK_TRY(system.security.open_current_process_token(os::access::token_query));
  return system.security.token_user(token);
}

}  // namespace nevik::util
