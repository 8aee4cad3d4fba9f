/*
 * Holds one UI language id and one list of preferred languages and hands them out through
 * journaled calls. The list is stored with its NULs in place, so the size query and the copy
 * measure the same string. A caller asks for the size first, then passes a buffer size at least
 * that large.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {

void SimLocale::set_ui_language(std::uint16_t language_id) { ui_language_ = language_id; }

void SimLocale::set_preferred_ui_languages(std::vector<std::u16string> names) {
  preferred_.clear();
  for (const auto& name : names) {
    preferred_ += name;
    preferred_.push_back(u'\0');
  }
  // For en-US and de-DE the list takes 6 + 6 + 1 = 13 units; with no names it is this single NUL.
  preferred_.push_back(u'\0');
}

std::uint16_t SimLocale::user_default_ui_language() {
  return journaled(*state_, Call::user_default_ui_language, call_arguments(), [&]() -> std::uint16_t {
    return ui_language_;
  });
}

os::Result<std::uint32_t, os::Win32Code> SimLocale::preferred_ui_languages_size(
    std::uint32_t flags) {
  const UiLanguagesRequest record{Call::preferred_ui_languages_size, flags, 0};
  return journaled(*state_, Call::preferred_ui_languages_size, record, [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    return static_cast<std::uint32_t>(preferred_.size());
  });
}

os::Result<std::u16string, os::Win32Code> SimLocale::preferred_ui_languages(std::uint32_t flags,
                                                                               std::uint32_t size) {
  const UiLanguagesRequest record{Call::preferred_ui_languages, flags, size};
  return journaled(*state_, Call::preferred_ui_languages, record, [&]() -> std::expected<std::u16string, os::Win32Code> {
    if (size < preferred_.size()) return std::unexpected(os::error::insufficient_buffer);
    return preferred_;
  });
}

}  // namespace nevik::sim
