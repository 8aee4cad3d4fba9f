/*
 * Checks how one catalog is chosen from the language settings. NEVIK_LOCALE is asked first, then
 * the Windows UI language, and if that language has no catalog, the list of preferred languages;
 * English is the answer when nothing matches. The tests set these sources on the simulated system,
 * make some of the calls fail, and read the journal to see which were made. The last tests check
 * that a choice, once made, is kept by its holder and by the process.
 */
#include "i18n/locale.h"

#include <gtest/gtest.h>

#include <ios>
#include <optional>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "text/utf.h"

namespace nevik::i18n {
namespace {

constexpr std::optional<std::uint8_t> none = std::nullopt;

// The first subtag must match as a whole, ignoring ASCII case: "Fr_ca" is cut at the underscore
// and matches, while "deu" does not. For Chinese the later subtags count too. In "zh-TW-a-Hans" TW
// is collected, the single "a" ends the collection before Hans is seen, and the region gives
// Traditional Chinese. In "zh--TW" the empty subtag ends it before TW.
TEST(LocaleForTag, MapsTagsToCatalogs) {
  struct Case {
    std::u16string tag;
    std::optional<std::uint8_t> index;
  };
  const Case cases[] = {
      {u"de", catalog::german},
      {u"DE-ch", catalog::german},
      {u" de-CH ", catalog::german},
      // Unicode White_Space, not only ASCII blanks, is trimmed.
      {u"\u3000\u00A0de-CH\u2029\t", catalog::german},
      {u"en", catalog::english},
      {u"en-GB", catalog::english},
      {u"es-419", catalog::spanish},
      {u"Fr_ca", catalog::french},
      {u"ja-JP", catalog::japanese},
      {u"ko_KR", catalog::korean},
      {u"ru-RU", catalog::russian},
      {u"de-", catalog::german},
      {u"deu", none},
      {u"pt-BR", none},
      {u"-de", none},
      {u"_de", none},
      {u"d", none},
      {u"", none},
      {u" \u00A0 ", none},
      {u"de\u200B", none},  // ZERO WIDTH SPACE is not White_Space
      {u"d e", none},
      {u"\uFF44\uFF45", none},  // full-width letters are not ASCII
      {u"it-IT", none},

      {u"zh", catalog::simplified_chinese},
      {u"ZH", catalog::simplified_chinese},
      {u"zh-CN", catalog::simplified_chinese},
      {u"zh-SG", catalog::simplified_chinese},
      {u"zh-Hans", catalog::simplified_chinese},
      {u"zh-chs", catalog::simplified_chinese},
      {u"zh-TW", catalog::traditional_chinese},
      {u"zh_HK", catalog::traditional_chinese},
      {u"ZH-mo", catalog::traditional_chinese},
      {u"  zh-TW\n", catalog::traditional_chinese},
      {u"zh-Hant", catalog::traditional_chinese},
      {u"zh-hant-CN", catalog::traditional_chinese},
      {u"zh-cht", catalog::traditional_chinese},
      {u"zh-CHT", catalog::traditional_chinese},
      // The script decides before the region, whichever comes first.
      {u"zh-Hans-TW", catalog::simplified_chinese},
      {u"zh-TW-Hans", catalog::simplified_chinese},
      {u"zh-CN-Hant", catalog::traditional_chinese},
      {u"zh-Latn-TW", catalog::traditional_chinese},
      {u"zh-yue-HK", catalog::traditional_chinese},
      // Collection stops at the first subtag shorter than two characters.
      {u"zh-x-TW", catalog::simplified_chinese},
      {u"zh-a-Hant", catalog::simplified_chinese},
      {u"zh-TW-a-Hans", catalog::traditional_chinese},
      {u"zh-CN-x-hant", catalog::simplified_chinese},
      {u"zh-", catalog::simplified_chinese},
      {u"zh--TW", catalog::simplified_chinese},
      // A surrogate pair is one character.
      {u"zh-\U0001F600-TW", catalog::simplified_chinese},
      {u"zh-\U0001F600\U0001F600-TW", catalog::traditional_chinese},
      // Region subtags count only at exactly two characters.
      {u"zh-TWN", catalog::simplified_chinese},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locale_for_tag(c.tag), c.index) << text::to_utf8(c.tag);
  }
}

class ChooseLocaleTest : public testing::SimTest {};

// The low 10 bits of a language id are the primary language and the upper 6 the sublanguage:
// 0x0C04 is primary 0x04, Chinese, with sublanguage 3. Chinese needs both parts to tell its two
// catalogs apart, while 0x040A and 0x0C0A are both Spanish.
TEST_F(ChooseLocaleTest, UiLanguageByPrimaryAndSublanguage) {
  struct Case {
    std::uint16_t language_id;
    std::uint8_t index;
  };
  const Case cases[] = {
      {0x0404, catalog::traditional_chinese},  // Taiwan
      {0x0804, catalog::simplified_chinese},   // PRC
      {0x0C04, catalog::traditional_chinese},  // Hong Kong SAR
      {0x1004, catalog::simplified_chinese},   // Singapore
      {0x1404, catalog::traditional_chinese},  // Macao SAR
      {0x0004, catalog::simplified_chinese},   // neutral
      {0x7C04, catalog::traditional_chinese},  // neutral Traditional
      {0x7804, catalog::simplified_chinese},   // neutral Simplified
      {0x0407, catalog::german},
      {0x0807, catalog::german},
      {0x0409, catalog::english},
      {0x0809, catalog::english},
      {0x040A, catalog::spanish},
      {0x0C0A, catalog::spanish},
      {0x040C, catalog::french},
      {0x0C0C, catalog::french},
      {0x0411, catalog::japanese},
      {0x0412, catalog::korean},
      {0x0419, catalog::russian},
  };
  // A preferred list that would give another answer, to show it is not asked.
  sim.set_preferred_ui_languages({u"ko-KR"});
  for (const Case& c : cases) {
    sim.set_ui_language(c.language_id);
    EXPECT_EQ(choose_locale(system), c.index) << std::hex << c.language_id;
  }
  // The size is asked for before the list itself, so no size request means that the list was not
  // consulted.
  EXPECT_EQ(sim.journal().count(sim::Call::preferred_ui_languages_size), 0);
}

TEST_F(ChooseLocaleTest, NevikLocaleOverridesWindows) {
  struct Case {
    std::u16string value;
    std::uint8_t index;
  };
  const Case cases[] = {
      {u"en", catalog::english},
      {u"zh-TW", catalog::traditional_chinese},
      {u"zh-x-TW", catalog::simplified_chinese},
      {u" de-CH ", catalog::german},
      {u"ru", catalog::russian},
      // Not recognised: the German Windows decides.
      {u"deu", catalog::german},
      {u"pt-BR", catalog::german},
      {u"-fr", catalog::german},
      {u"", catalog::german},
      // Would name French, but is not valid Unicode.
      {u"fr-\xD800", catalog::german},
  };
  // With German as the Windows language, a rejected value that resembles French can't be mistaken
  // for an accepted one, nor for the final fallback to English.
  sim.set_ui_language(0x0407);
  for (const Case& c : cases) {
    sim.set_variable(u"NEVIK_LOCALE", c.value);
    EXPECT_EQ(choose_locale(system), c.index) << text::to_utf8(c.value);
  }
}

TEST_F(ChooseLocaleTest, FailingEnvironmentReadLeavesWindowsToDecide) {
  sim.set_variable(u"NEVIK_LOCALE", u"fr");
  sim.set_ui_language(0x0411);
  // The variable does hold "fr", so Japanese can only come from treating the failed read like an
  // unset variable.
  sim.fail(sim::Call::variable, os::error::access_denied);
  EXPECT_EQ(choose_locale(system), catalog::japanese);
}

TEST_F(ChooseLocaleTest, OtherUiLanguagesAskThePreferredList) {
  struct Case {
    std::vector<std::u16string> preferred;
    std::uint8_t index;
  };
  // Entries are tried in order, and those without a catalog are passed over. In the fourth row
  // pt-BR and it-IT have none, zh-HK decides, and de-DE no longer matters. An entry that starts
  // with a lone surrogate is skipped in the same way and doesn't end the search.
  const Case cases[] = {
      {{u"pt-BR", u"fr-FR"}, catalog::french},
      {{u"pt-BR"}, catalog::english},
      {{}, catalog::english},
      {{u"pt-BR", u"it-IT", u"zh-HK", u"de-DE"}, catalog::traditional_chinese},
      {{u"\xDC00x", u"ko-KR"}, catalog::korean},
  };
  sim.set_ui_language(0x0416);  // Portuguese (Brazil)
  for (const Case& c : cases) {
    sim.set_preferred_ui_languages(c.preferred);
    EXPECT_EQ(choose_locale(system), c.index) << c.preferred.size();
  }
}

TEST_F(ChooseLocaleTest, ThePreferredListIsAskedForByNameWithTheSizeItReported) {
  sim.set_ui_language(0x0416);
  sim.set_preferred_ui_languages({u"pt-BR", u"fr-FR"});
  EXPECT_EQ(choose_locale(system), catalog::french);
  // MUI_LANGUAGE_NAME both times; "pt-BR\0fr-FR\0\0" is 13 units.
  const std::vector<sim::UiLanguagesRequest> expected{
      {sim::Call::preferred_ui_languages_size, 0x8, 0},
      {sim::Call::preferred_ui_languages, 0x8, 13},
  };
  // The 13 units are 5 + 1 for each name with its NUL, and 1 for the closing NUL. Comparing the
  // complete record also rules out a further request.
  EXPECT_EQ(sim.journal().all_of<sim::UiLanguagesRequest>(), expected);
}

TEST_F(ChooseLocaleTest, PreferredListFailuresAndSizesEndInEnglish) {
  sim.set_ui_language(0x0416);
  sim.set_preferred_ui_languages({u"pt-BR", u"fr-FR"});
  sim.fail(sim::Call::preferred_ui_languages_size, os::error::invalid_parameter);
  EXPECT_EQ(choose_locale(system), catalog::english);
  sim.fail(sim::Call::preferred_ui_languages, os::error::insufficient_buffer);
  EXPECT_EQ(choose_locale(system), catalog::english);
  // Two choices were made but the list was requested once, because the failed size query ended the
  // first attempt. Each simulated failure applies to one call, so the next choice below succeeds
  // again.
  EXPECT_EQ(sim.journal().count(sim::Call::preferred_ui_languages), 1);

  // The list "A\0fr-FR\0\0" needs the length of A plus 8 units.
  sim.set_preferred_ui_languages({std::u16string(65'536 - 8, u'a'), u"fr-FR"});
  // The first name has 65,528 units, so the list takes exactly 65,536 and is still accepted. One
  // unit more is refused on the reported size alone, which is why the count below rises only to 2.
  EXPECT_EQ(choose_locale(system), catalog::french);
  sim.set_preferred_ui_languages({std::u16string(65'536 - 7, u'a'), u"fr-FR"});
  EXPECT_EQ(choose_locale(system), catalog::english);
  EXPECT_EQ(sim.journal().count(sim::Call::preferred_ui_languages), 2);
}

// A preferred list that reports a size of zero; os-sim always counts the
// closing NUL.
class EmptySizeLocale final : public os::Locale {
 public:
  // Brazilian Portuguese has no catalog, so the choice has to move on to the preferred list.
  std::uint16_t user_default_ui_language() override { return 0x0416; }
  os::Result<std::uint32_t, os::Win32Code> preferred_ui_languages_size(std::uint32_t) override {
    return 0u;
  }
  os::Result<std::u16string, os::Win32Code> preferred_ui_languages(std::uint32_t,
                                                                   std::uint32_t) override {
    ++list_calls;
    // The list would name French, so reading it by mistake would change the result. The explicit
    // length is needed because the constructor would otherwise stop at the first NUL.
    return std::u16string(u"fr-FR\0\0", 7);
  }
  int list_calls = 0;
};

TEST_F(ChooseLocaleTest, PreferredListOfSizeZeroEndsInEnglish) {
  EmptySizeLocale locale;
  os::System with_locale = os::with(system, locale);
  EXPECT_EQ(choose_locale(with_locale), catalog::english);
  EXPECT_EQ(locale.list_calls, 0);
}

TEST_F(ChooseLocaleTest, ChosenLocaleIsFixedByTheFirstCall) {
  ChosenLocale chosen;
  sim.set_variable(u"NEVIK_LOCALE", u"ja");
  EXPECT_EQ(chosen.get(system), catalog::japanese);
  // Both sources now point elsewhere, the variable to Korean and Windows to Russian, yet the
  // answer stays and the variable has been read just once.
  sim.set_variable(u"NEVIK_LOCALE", u"ko");
  sim.set_ui_language(0x0419);
  EXPECT_EQ(chosen.get(system), catalog::japanese);
  EXPECT_EQ(sim.journal().count(sim::Call::variable), 1);

  ChosenLocale other;
  // A new holder chooses afresh, and the variable outranks the Russian Windows.
  EXPECT_EQ(other.get(system), catalog::korean);
}

TEST_F(ChooseLocaleTest, ProcessLocaleIsChosenOnce) {
  // This call must come before NEVIK_LOCALE is set. If this test is the first to choose, its
  // answer holds for the whole process, and the test of the process-wide alert expects English.
  const std::uint8_t first = current_locale(system);
  ASSERT_LT(first, catalog_count);
  // Whatever the first call chose, a different setting now changes nothing.
  sim.set_variable(u"NEVIK_LOCALE", first == catalog::russian ? u"ja" : u"ru");
  EXPECT_EQ(current_locale(system), first);
  EXPECT_EQ(process_locale().get(system), first);
}

}  // namespace
}  // namespace nevik::i18n
