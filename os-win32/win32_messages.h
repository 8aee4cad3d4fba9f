#pragma once
// System message texts from FormatMessageW.
// Pulls in no Windows header.

#include "os/messages.h"

namespace nevik::win32 {

class Messages final : public os::Messages {
 public:
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> system_message(
      std::uint32_t code) override;
};

}  // namespace nevik::win32
