#pragma once
// The user's catalog language: chosen once per process from NEVIK_LOCALE,
// then the Windows UI language, then the preferred UI languages; English
// when none of them names a catalog.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "i18n/catalog.h"
#include "os/system.h"

namespace nevik::i18n {

// The catalog that a language tag such as "de-CH" or "zh_TW" names, or none.
// White space around the tag is ignored, letter case too.
std::optional<std::uint8_t> locale_for_tag(std::u16string_view tag);

// Chooses the catalog from the environment and the Windows UI languages,
// without storing anything. Never fails: missing or failing sources count
// as no information.
std::uint8_t choose_locale(os::System& system);

// A locale chosen at most once: the first `get` chooses and stores it, later
// calls return the stored byte whatever the system says by then. Safe for
// concurrent first calls; the first store wins.
class ChosenLocale {
 public:
  std::uint8_t get(os::System& system);

 private:
  std::atomic<std::uint8_t> byte_{unchosen};
};

// The process's one chosen locale.
ChosenLocale& process_locale();

// The process's chosen catalog index, chosen on the first call.
std::uint8_t current_locale(os::System& system);

}  // namespace nevik::i18n
