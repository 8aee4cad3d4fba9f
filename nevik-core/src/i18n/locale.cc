/*
 * Turns language tags and Windows language ids into catalog indices and settles on one of them.
 * Tags from the environment and from the preferred-language list go through locale_for_tag, the
 * numeric UI language through locale_for_language_id. Both answer none for a language without a
 * catalog, which lets choose_locale fall through to its next source; the last source ends in
 * English, so a choice always results. ChosenLocale keeps that result in one atomic byte, which
 * changes from unchosen to an index once and then stays.
 */
#include "i18n/locale.h"

#include <string>

#include "text/utf.h"

namespace nevik::i18n {
namespace {

bool is_separator(char16_t c) { return c == u'-' || c == u'_'; }

// Touches only A to Z, so the result depends on no system locale and a non-ASCII letter never
// becomes equal to an ASCII one.
char16_t ascii_lower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// `lower` is lower-case ASCII.
bool equals_ignoring_ascii_case(std::u16string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != static_cast<char16_t>(lower[i])) return false;
  }
  return true;
}

// Code points, a surrogate pair counting as one.
std::size_t character_count(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A high surrogate at the end of the text, or one without a low surrogate after it, counts as
    // one character by itself.
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) ++i;
    ++count;
  }
  return count;
}

std::u16string_view trim(std::u16string_view text) {
  while (!text.empty() && text::is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && text::is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// Calls visit(subtag) for each subtag of `rest` in order, up to the first
// one shorter than two characters: an extension or private-use singleton
// ends what describes the language. Stops early when visit returns true.
template <class Visit>
void visit_leading_subtags(std::u16string_view rest, Visit visit) {
  for (;;) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::u16string_view subtag = rest.substr(0, end);
    // In "zh-x-tw" the "x" ends the walk, so "tw" is never visited. An empty subtag, as in
    // "zh--tw", has zero characters and ends it too.
    if (character_count(subtag) < 2 || visit(subtag)) return;
    if (end == rest.size()) return;
    // A separator stands at `end` here, so the step stays inside the text. After a trailing
    // separator `rest` is empty and the next round returns.
    rest.remove_prefix(end + 1);
  }
}

// `rest` is what follows "zh" and its separator.
std::uint8_t chinese_catalog(std::u16string_view rest) {
  // A script subtag decides before any region does.
  std::optional<std::uint8_t> by_script;
  // This pass runs to the end of the subtags before regions are looked at: "zh-HK-Hans" gives
  // Simplified although HK comes first.
  visit_leading_subtags(rest, [&](std::u16string_view subtag) {
    if (equals_ignoring_ascii_case(subtag, "hant") || equals_ignoring_ascii_case(subtag, "cht")) {
      by_script = catalog::traditional_chinese;
    } else if (equals_ignoring_ascii_case(subtag, "hans") ||
               equals_ignoring_ascii_case(subtag, "chs")) {
      by_script = catalog::simplified_chinese;
    }
    return by_script.has_value();
  });
  if (by_script) return *by_script;
  bool traditional_region = false;
  visit_leading_subtags(rest, [&](std::u16string_view subtag) {
    traditional_region = equals_ignoring_ascii_case(subtag, "hk") ||
                         equals_ignoring_ascii_case(subtag, "mo") ||
                         equals_ignoring_ascii_case(subtag, "tw");
    return traditional_region;
  });
  // Any other region, or none, means Simplified, as for "zh-SG".
  return traditional_region ? catalog::traditional_chinese : catalog::simplified_chinese;
}

// GetUserDefaultUILanguage: primary language in the low 10 bits, the
// sublanguage above them.
std::optional<std::uint8_t> locale_for_language_id(std::uint16_t language_id) {
  // 0x0C04 splits into primary 0x04 and sublanguage 3, hence Traditional; 0x0804 has sublanguage
  // 2, hence Simplified.
  const unsigned primary = language_id & 0x3FFu;
  const unsigned sublanguage = language_id >> 10;
  switch (primary) {
    case 0x04:
      // Taiwan, Hong Kong SAR, Macao SAR and neutral Traditional (0x7C04).
      return (sublanguage == 1 || sublanguage == 3 || sublanguage == 5 || sublanguage == 31)
                 ? catalog::traditional_chinese
                 : catalog::simplified_chinese;
    case 0x07: return catalog::german;
    case 0x09: return catalog::english;
    case 0x0A: return catalog::spanish;
    case 0x0C: return catalog::french;
    case 0x11: return catalog::japanese;
    case 0x12: return catalog::korean;
    case 0x19: return catalog::russian;
    // None, not English, so that choose_locale still asks the preferred languages.
    default: return std::nullopt;
  }
}

constexpr std::uint32_t max_preferred_list_units = 65536;

// Asks for the size first, then for the list itself: names that each end in a NUL, with one more
// NUL after the last. The first name with a catalog wins.
std::uint8_t locale_from_preferred_languages(os::Locale& locale) {
  const auto size = locale.preferred_ui_languages_size(os::mui_language_name);
  // An oversized answer counts as no information, so no list longer than the limit is ever
  // requested.
  if (!size || *size == 0 || *size > max_preferred_list_units) return catalog::english;
  const auto list = locale.preferred_ui_languages(os::mui_language_name, *size);
  if (!list) return catalog::english;
  std::u16string_view rest = *list;
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\0');
    const std::u16string_view name = rest.substr(0, end);
    if (name.empty()) break;  // the list's closing NUL
    // A damaged name is repaired and simply matches nothing, so the names after it still get their
    // turn.
    if (const auto index = locale_for_tag(text::replace_unpaired_surrogates(name))) return *index;
    // Needed for a list without a final NUL: npos + 1 wraps to 0, so remove_prefix would remove
    // nothing and the loop would never end.
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return catalog::english;
}

// constinit guarantees initialization before any dynamic initializer runs, so startup code in
// other units can use it.
constinit ChosenLocale the_process_locale;

}  // namespace

std::optional<std::uint8_t> locale_for_tag(std::u16string_view tag) {
  tag = trim(tag);
  std::size_t primary_end = 0;
  while (primary_end < tag.size() && !is_separator(tag[primary_end])) ++primary_end;
  const std::u16string_view primary = tag.substr(0, primary_end);
  // Refuses an empty tag and three-letter codes such as "deu".
  if (primary.size() != 2) return std::nullopt;
  struct Language {
    std::string_view subtag;
    std::uint8_t index;
  };
  static constexpr Language languages[] = {
      {"de", catalog::german},   {"en", catalog::english}, {"es", catalog::spanish},
      {"fr", catalog::french},   {"ja", catalog::japanese}, {"ko", catalog::korean},
      {"ru", catalog::russian},
  };
  for (const Language& language : languages) {
    if (equals_ignoring_ascii_case(primary, language.subtag)) return language.index;
  }
  if (!equals_ignoring_ascii_case(primary, "zh")) return std::nullopt;
  if (primary_end == tag.size()) return catalog::simplified_chinese;
  // `primary_end` is at a separator here, so + 1 is at most the tag's size; "zh-" passes an empty
  // rest and gives Simplified.
  return chinese_catalog(tag.substr(primary_end + 1));
}

std::uint8_t choose_locale(os::System& system) {
  const auto forced = system.environment.variable(u"NEVIK_LOCALE");
  // An ill-formed value or a tag without a catalog is passed over, and the Windows settings
  // decide.
  if (forced && text::is_valid_utf16(*forced)) {
    if (const auto index = locale_for_tag(*forced)) return *index;
  }
  if (const auto index = locale_for_language_id(system.locale.user_default_ui_language())) {
    return *index;
  }
  return locale_from_preferred_languages(system.locale);
}

std::uint8_t ChosenLocale::get(os::System& system) {
  const std::uint8_t stored = byte_.load(std::memory_order_acquire);
  if (stored != unchosen) return stored;
  // Several threads may get here together and each choose; only the exchange below decides whose
  // choice counts.
  const std::uint8_t chosen = choose_locale(system);
  std::uint8_t expected = unchosen;
  if (byte_.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    return chosen;
  }
  // The failed exchange has put the stored byte into `expected`. The strong form does not fail
  // spuriously, so this is never `unchosen`.
  return expected;  // another thread stored its choice first
}

ChosenLocale& process_locale() { return the_process_locale; }

std::uint8_t current_locale(os::System& system) { return the_process_locale.get(system); }

}  // namespace nevik::i18n
