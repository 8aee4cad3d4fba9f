/*
 * Asks Windows for the current process token's elevation flag, keeping a failed query distinct
 * from "not elevated".
 */
#include "token_elevation_win32.h"

#include <windows.h>

namespace nevik::contract {

std::optional<bool> process_token_elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD returned = 0;
  const bool read =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &returned);
  // Closed before the result is checked, so a failed read does not leak the handle.
  CloseHandle(token);
  if (!read) return std::nullopt;
  return elevation.TokenIsElevated != 0;
}

}  // namespace nevik::contract
