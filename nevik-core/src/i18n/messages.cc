/*
 * Looks up texts by key through a chain of catalogs and shows alerts under a localized caption.
 * The free functions forward to one process-wide Localization, which reads the locale first and
 * then searches the catalogs.
 */
#include "i18n/messages.h"

#include "os/codes.h"
#include "text/utf.h"

namespace nevik::i18n {
namespace {

constexpr std::string_view alert_title_key = "taskManager.alertTitle";

// Built on the first call, which the language makes thread-safe. It holds references only, to
// objects that live as long as the process.
const Localization& process_localization() {
  static const Localization localization(embedded_catalogs(), process_locale());
  return localization;
}

}  // namespace

std::string text_with_fallbacks(const CatalogSet& catalogs, std::uint8_t locale,
                                std::string_view key) {
  std::string plural_key(key);
  plural_key += ".other";
  // When `locale` is already one of the fallbacks, its catalog is just searched twice. An index
  // that names no catalog finds nothing and falls through to English.
  for (const std::uint8_t index : {locale, catalog::english, catalog::simplified_chinese}) {
    if (auto found = catalogs.text(index, key)) return std::move(*found);
    if (auto found = catalogs.text(index, plural_key)) return std::move(*found);
  }
  return std::string(key);
}

std::string Localization::text(os::System& system, std::string_view key) const {
  return text_with_fallbacks(catalogs_, locale_.get(system), key);
}

void Localization::alert(os::System& system, std::string_view text_utf8) const {
  const std::string caption = text(system, alert_title_key);
  // The alert is the last word: a box that cannot be shown has nobody to tell.
  static_cast<void>(system.shell.message_box(text::to_utf16(text_utf8), text::to_utf16(caption),
                                             os::message_box::ok | os::message_box::icon_error));
}

std::string localized_text(os::System& system, std::string_view key) {
  return process_localization().text(system, key);
}

void show_alert(os::System& system, std::string_view text_utf8) {
  process_localization().alert(system, text_utf8);
}

}  // namespace nevik::i18n
