#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include "os/codes.h"

namespace nevik::os {

class Locale {
 public:
  virtual ~Locale() = default;
  // GetUserDefaultUILanguage.
  [[nodiscard]] virtual std::uint16_t user_default_ui_language() = 0;
  // GetUserPreferredUILanguages with a null buffer: the size in UTF-16
  // units that the list needs, terminating NULs included.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> preferred_ui_languages_size(
      std::uint32_t flags) = 0;
  // GetUserPreferredUILanguages into a buffer of `size` units: the
  // NUL-separated list as Windows wrote it, double NUL included.
  [[nodiscard]] virtual Result<std::u16string, Win32Code> preferred_ui_languages(
      std::uint32_t flags, std::uint32_t size) = 0;
};

}  // namespace nevik::os
