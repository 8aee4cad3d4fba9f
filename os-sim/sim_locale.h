#pragma once
// Locale of the simulated Windows: the UI languages.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimLocale : public os::Locale, protected virtual SimPart {
 public:
  // The UI language and the preferred list: 0x0409 and en-US unless set.
  void set_ui_language(std::uint16_t language_id);
  void set_preferred_ui_languages(std::vector<std::u16string> names);

  // ---- The seam ----
  std::uint16_t user_default_ui_language() override;
  os::Result<std::uint32_t, os::Win32Code> preferred_ui_languages_size(std::uint32_t flags) override;
  os::Result<std::u16string, os::Win32Code> preferred_ui_languages(std::uint32_t flags,
                                                                     std::uint32_t size) override;

 private:
  std::uint16_t ui_language_ = 0x0409;
  // The list as GetUserPreferredUILanguages writes it: each name ended by
  // a NUL, and one more NUL after the last.
  std::u16string preferred_ = std::u16string(u"en-US\0\0", 7);
};

}  // namespace nevik::sim
