#pragma once
// The system's own texts for its error codes.

#include <cstdint>
#include <expected>
#include <string>

#include "os/codes.h"

namespace nevik::os {

class Messages {
 public:
  virtual ~Messages() = default;
  // FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS)
  // in the user's language, as Windows writes it (line break at the end
  // included). `code` is a Win32 error or an HRESULT; a code without a text
  // fails with the last error (error::mr_mid_not_found).
  [[nodiscard]] virtual Result<std::u16string, Win32Code> system_message(std::uint32_t code) = 0;
};

}  // namespace nevik::os
