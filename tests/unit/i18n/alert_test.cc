/*
 * Checks that an alert shows its technical text untranslated under a title in the chosen language.
 * Each test prepares the simulated system, raises the alert through it and reads the message box
 * back from the simulator's journal. All tests but the last give Localization a locale holder of
 * their own, so their language settings stay apart; the last goes through the process-wide choice.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/messages.h"
#include "sim_fixture.h"
#include "text/utf.h"

namespace nevik::i18n {
namespace {

class AlertTest : public testing::SimTest {};

TEST_F(AlertTest, TechnicalTextUnderTheLocalizedTitle) {
  struct Case {
    std::u16string nevik_locale;
    std::uint16_t ui_language;
    std::u16string caption;
  };
  const Case cases[] = {
      {u"ja", 0x0409, u"Nevik によるタスク マネージャーの置き換え"},
      {u"", 0x0407, u"Task-Manager-Ersetzung durch Nevik"},
      {u"zh-TW", 0x0409, u"Nevik 工作管理員取代"},
      {u"", 0x0804, u"Nevik 任务管理器替换"},
      {u"ru", 0x0407, u"Замена Диспетчера задач на Nevik"},
      {u"", 0x0409, u"Nevik Task Manager Replacement"},
  };
  std::size_t shown = 0;
  for (const Case& c : cases) {
    sim.set_variable(u"NEVIK_LOCALE", c.nevik_locale);
    sim.set_ui_language(c.ui_language);
    // This needs a new object in each row, because a ChosenLocale keeps its first answer: one
    // declared outside the loop would give every row the Japanese title.
    ChosenLocale locale;
    Localization(embedded_catalogs(), locale).alert(system, "UI readiness timed out");
    const auto boxes = sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box);
    // The journal keeps the boxes of earlier rows, so the count must grow by exactly one each
    // time, from 1 to 6. Stopping here keeps back() from reading an empty list or an older box.
    ASSERT_EQ(boxes.size(), ++shown);
    const sim::MessageBoxRecord box = boxes.back();
    EXPECT_EQ(box.text, u"UI readiness timed out");
    EXPECT_EQ(box.caption, c.caption) << text::to_utf8(c.caption);
    EXPECT_EQ(box.style, 0x10u);
  }
}

TEST_F(AlertTest, TextIsShownAsUtf16) {
  ChosenLocale locale;
  sim.set_variable(u"NEVIK_LOCALE", u"fr");
  const Localization localization(embedded_catalogs(), locale);
  // C3 B6 is ö, and F0 9F 98 80 is one code point that takes a surrogate pair in UTF-16. FF can't
  // occur in UTF-8, so it becomes U+FFFD and the rest of the message survives.
  localization.alert(system, "prepare failed: C:\\Users\\J\xC3\xB6rg \xF0\x9F\x98\x80; \xFF");
  const auto boxes = sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"prepare failed: C:\\Users\\Jörg \U0001F600; \uFFFD");
  EXPECT_EQ(boxes[0].caption, u"Remplacement du Gestionnaire des tâches par Nevik");
}

TEST_F(AlertTest, BrokenCatalogGivesTheEnglishTitle) {
  CatalogDocuments documents = embedded_catalog_documents();
  // Neither of the two opened objects is closed, so the parse fails and the title already read
  // from it must not be used.
  documents[catalog::korean] = R"({"taskManager": {"alertTitle": "broken")";
  const CatalogSet catalogs(documents);
  ChosenLocale locale;
  sim.set_variable(u"NEVIK_LOCALE", u"ko-KR");
  Localization(catalogs, locale).alert(system, "recovery record missing");
  const auto boxes = sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Nevik Task Manager Replacement");
}

// Every simulated Windows of this test program is English, and no test sets
// NEVIK_LOCALE before the process-wide choice, so the process chose English
// whichever test chose first.
TEST_F(AlertTest, ProcessAlertUsesTheProcessLocale) {
  show_alert(system, "system directory unavailable");
  const auto boxes = sim.journal().of<sim::MessageBoxRecord>(sim::Call::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  const sim::MessageBoxRecord box = boxes[0];
  EXPECT_EQ(box.text, u"system directory unavailable");
  EXPECT_EQ(box.style, 0x10u);
  EXPECT_EQ(box.caption, u"Nevik Task Manager Replacement");
  EXPECT_EQ(localized_text(system, "taskManager.alertTitle"), "Nevik Task Manager Replacement");
  EXPECT_EQ(localized_text(system, "taskManager.noSuchKey"), "taskManager.noSuchKey");
}

}  // namespace
}  // namespace nevik::i18n
