#pragma once
#include <cstdint>
#include <expected>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

class Security {
 public:
  virtual ~Security() = default;
  // OpenProcessToken(GetCurrentProcess(), access).
  virtual std::expected<Handle, Win32Code> open_current_process_token(std::uint32_t access) = 0;
  // GetTokenInformation(TokenElevationType): an elevation_type value.
  virtual std::expected<std::uint32_t, Win32Code> token_elevation_type(const Handle& token) = 0;
  // GetTokenInformation(TokenElevation): TOKEN_ELEVATION::TokenIsElevated.
  virtual std::expected<std::uint32_t, Win32Code> token_elevation(const Handle& token) = 0;
};

}  // namespace nevik::os
