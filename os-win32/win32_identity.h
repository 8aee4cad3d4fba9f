#pragma once
// Account lookups, SID texts (advapi32) and session ids (kernel32).
// Pulls in no Windows header.

#include "os/identity.h"

namespace nevik::win32 {

class Identity final : public os::Identity {
 public:
  [[nodiscard]] os::Result<os::AccountLookup, os::Win32Code> lookup_account_name(
      std::u16string_view system_name, std::u16string_view account, std::uint32_t sid_bytes,
      std::uint32_t domain_units) override;
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> sid_bytes_to_string(
      std::span<const std::uint8_t> sid) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> process_session_id(
      std::uint32_t process_id) override;
};

}  // namespace nevik::win32
