#include "util/own_account.h"

namespace nevik::util {

std::expected<std::u16string, os::Win32Code> own_account_sid(os::System& system) {
  const auto token = system.security.open_current_process_token(os::access::token_query);
  if (!token) return std::unexpected(token.error());
  return system.security.token_user(*token);
}

}  // namespace nevik::util
