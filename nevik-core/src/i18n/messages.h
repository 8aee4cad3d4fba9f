#pragma once
// Texts in the user's language and the error alert, the one message box of
// both programs. Nothing here fails towards its caller.

#include <cstdint>
#include <string>
#include <string_view>

#include "i18n/catalog.h"
#include "i18n/locale.h"
#include "os/system.h"

namespace nevik::i18n {

// The text of `key` in catalog `locale`, else in English, else in Simplified
// Chinese; in each, the key itself first and then its general plural form
// (key + ".other"). A key found nowhere is its own text.
std::string text_with_fallbacks(const CatalogSet& catalogs, std::uint8_t locale,
                                std::string_view key);

// Catalogs and a locale choice that belong together; the process has one,
// over the embedded catalogs and the process's chosen locale.
class Localization {
 public:
  Localization(const CatalogSet& catalogs, ChosenLocale& locale)
      : catalogs_(catalogs), locale_(locale) {}

  std::string text(os::System& system, std::string_view key) const;

  // MessageBoxW without an owner window: `text_utf8` under the localized
  // "taskManager.alertTitle", OK button and error icon. Returns when the box
  // is closed; what it returned is of no use.
  void alert(os::System& system, std::string_view text_utf8) const;

 private:
  const CatalogSet& catalogs_;
  ChosenLocale& locale_;
};

// The text of a dotted key in the user's language, with the fallbacks above.
std::string localized_text(os::System& system, std::string_view key);

// The error alert in the user's language.
void show_alert(os::System& system, std::string_view text_utf8);

}  // namespace nevik::i18n
