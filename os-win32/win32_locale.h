#pragma once
// The user's UI languages, from kernel32.
// Pulls in no Windows header.

#include "os/locale.h"

namespace nevik::win32 {

class Locale final : public os::Locale {
 public:
  [[nodiscard]] std::uint16_t user_default_ui_language() override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> preferred_ui_languages_size(
      std::uint32_t flags) override;
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> preferred_ui_languages(
      std::uint32_t flags, std::uint32_t size) override;
};

}  // namespace nevik::win32
