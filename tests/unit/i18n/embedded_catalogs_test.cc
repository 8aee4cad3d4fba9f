// The catalogs compiled into the programs: well-formed, one shared key tree,
// every text that the replacement needs, exactly the placeholders of the
// English text, no English text left untranslated, and each language's own
// plural categories.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/catalog.h"
#include "i18n/messages.h"
#include "json/strict.h"

namespace nevik::i18n {
namespace {

// An object made up solely of strings under these names is taken as one text with plural forms, so
// an ordinary section must not look like that.
const std::set<std::string> plural_categories{"zero", "one", "two", "few", "many", "other"};

// One foreign name or one value that isn't a string makes this an ordinary object: {"one": "a",
// "title": "b"} is walked as a section and gives two keys. The check for an empty object is needed
// because the loop would otherwise accept it without looking at anything, and collect would no
// longer report it.
bool is_plural_object(const json::Node& node) {
  if (!node.is_object() || node.empty()) return false;
  for (const auto& [name, value] : node.items()) {
    if (!plural_categories.contains(name) || !value.is_string()) return false;
  }
  return true;
}

// A leaf: a text, or a plural object as a whole (by its categories).
struct Leaf {
  // A plain text gives one entry and a plural object gives one for each form, so checks that loop
  // over this cover every form.
  std::vector<std::string> texts;
  std::set<std::string> categories;  // empty for a plain text
};

// Dotted key to leaf; `bad` collects what is neither a text, a plural object
// nor a nested object of them.
void collect(const json::Node& node, const std::string& prefix, std::map<std::string, Leaf>& leaves,
             std::vector<std::string>& bad) {
  for (const auto& [name, value] : node.items()) {
    // The outermost call passes an empty prefix, which must not leave a leading dot: b inside a
    // becomes "a.b", while a itself is just "a".
    const std::string key = prefix.empty() ? name : prefix + "." + name;
    if (const std::string* text = json::as_string(value)) {
      leaves[key].texts.push_back(*text);
    } else if (is_plural_object(value)) {
      // This case has to come before the one for nested objects. Otherwise the forms would become
      // keys of their own, such as x.one and x.few, and languages with different plural categories
      // could never have equal key sets.
      Leaf& leaf = leaves[key];
      for (const auto& [category, form] : value.items()) {
        leaf.categories.insert(category);
        // The pointer needs no null check, since is_plural_object has already required every value
        // to be a string.
        leaf.texts.push_back(*json::as_string(form));
      }
    } else if (value.is_object() && !value.empty()) {
      collect(value, key, leaves, bad);
    } else {
      // Numbers, booleans, null, arrays and empty objects end up here. The walk goes on, so one
      // run reports all such keys of a document.
      bad.push_back(key);
    }
  }
}

// Every {name} of a text.
std::set<std::string> placeholders(std::string_view text) {
  // A set ignores order and repetition, so a translation may move its placeholders around:
  // "{error}; {recovery}" and "{recovery}; {error}" compare equal.
  std::set<std::string> names;
  for (std::size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    // With no closing brace after this point, no later opening brace can be matched either, so the
    // scan ends with the names found so far.
    if (close == std::string_view::npos) break;
    // In "exit {code}" the braces are at 5 and 10, so the name is the 10 - 5 - 1 = 4 characters
    // from position 6.
    names.insert(std::string(text.substr(open + 1, close - open - 1)));
  }
  return names;
}

// The words of a text outside its placeholders: runs of ASCII letters.
std::vector<std::string> words(std::string_view text) {
  // Any byte that isn't an ASCII letter ends a word. "Couldn't" gives "Couldn" and "t", and a text
  // purely in Cyrillic or Chinese gives no words at all.
  std::vector<std::string> out;
  std::string word;
  bool in_placeholder = false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The flag is set before the letter test and cleared only once the closing brace has been
    // handled, so a name between braces never becomes a word: "Log {code} ok" gives "Log" and
    // "ok".
    if (c == '{') in_placeholder = true;
    if (letter && !in_placeholder) {
      word += c;
      continue;
    }
    if (!word.empty()) out.push_back(std::move(word));
    // A string that has been moved from is valid but has unspecified content, so it must be
    // cleared before the next word is built in it.
    word.clear();
    if (c == '}') in_placeholder = false;
  }
  // A text may end in a letter, and then no separator has stored its last word.
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// A text may read as in English when all its words are names or "OK", or
// are spelled the same in that language (checked by hand, listed here).
bool may_equal_english(std::string_view tag, std::string_view text) {
  const std::set<std::string> everywhere{"Nevik", "OK"};
  // These allowances hold for one language each: "Details" may stay in German, but in French it is
  // reported as untranslated.
  const std::map<std::string_view, std::set<std::string>> same_word{
      {"de", {"Details", "Version"}}, {"fr", {"Version"}}};
  const auto own = same_word.find(tag);
  // One word outside the lists is enough to refuse the text. A text without words, such as
  // "{error}. {cause}", passes, because nothing in it can be translated.
  for (const std::string& word : words(text)) {
    if (everywhere.contains(word)) continue;
    if (own != same_word.end() && own->second.contains(word)) continue;
    return false;
  }
  return true;
}

// The union over all forms is taken, so a single form may leave a placeholder out: "one subkey"
// beside "{count} subkeys" still gives count.
std::set<std::string> placeholders(const Leaf& leaf) {
  std::set<std::string> names;
  for (const std::string& text : leaf.texts) names.merge(placeholders(text));
  return names;
}

// The section names are kept apart from the leaves, because a section without any valid leaf would
// not show up among the dotted keys.
struct Catalog {
  std::map<std::string, Leaf> leaves;
  std::set<std::string> top_level;
};

// Problems are recorded with EXPECT, since ASSERT can't be used in a function that returns a
// value. A catalog is appended even when its document fails, so positions in the result keep
// matching catalog_tags and the tests can index it freely.
std::vector<Catalog> parse_all() {
  std::vector<Catalog> catalogs;
  for (std::size_t index = 0; index < catalog_count; ++index) {
    const std::string_view document = embedded_catalog_documents()[index];
    // The tests need the document's tree here. flatten_catalog leaves out numbers and arrays
    // without a word and splits plural objects into separate keys, so neither could be checked on
    // its result.
    const auto parsed = json::parse_strict(document);
    EXPECT_TRUE(parsed.has_value()) << catalog_tags[index] << " does not parse strictly";
    Catalog catalog;
    if (parsed && parsed->is_object()) {
      std::vector<std::string> bad;
      collect(*parsed, "", catalog.leaves, bad);
      EXPECT_TRUE(bad.empty()) << catalog_tags[index] << ": " << ::testing::PrintToString(bad);
      for (const auto& [name, value] : parsed->items()) catalog.top_level.insert(name);
    }
    catalogs.push_back(std::move(catalog));
  }
  return catalogs;
}

// Every kind but service, io, hresult, text and refusedWithCause.
const char* const kinds_with_messages[] = {
    "invalidDirectory",     "launcherKept",        "restoreNeedsAdmin",   "devBuild",
    "enableNeedsAdmin",     "ownerMismatch",       "conflict",            "prepareFailed",
    "uiStartFailed",        "uiNotReady",          "uiExited",            "uiTimeout",
    "uiNoResponse",         "wrongAccount",        "notAllowed",          "helperNotStarted",
    "helperBusy",           "helperExited",        "invalidCaller",       "invalidInstance",
    "noLauncher",           "recordMissing",       "notActive",           "noSystemDirectory",
    "callerExited",         "callerAccount",       "callerSession",       "noStandardToken",
    "noShell",              "programBusy",         "detachFailed",        "probeTimeout",
    "selfTestFailed",       "probeNameTaken",      "probeFilesFailed",    "probeUnexpectedExit",
    "probeFallbackFailed",  "probeStartFailed",    "probeLeftoverFailed", "probeCleanupFailed",
    "probeRecordInvalid",   "probeKept",           "valueTooLong",        "modified",
    "recordTooLong",        "recordCorrupt",       "recordMismatch",      "entryChangeFailed",
    "registryCallFailed",   "alreadyReplaced",     "changedBeforeEnable", "restoreIncomplete",
    "changedAfterWrite",    "commitFailed",        "changedBeforeRestore", "verifyFailed",
};

// Each catalog is compared with English, first by its whole key set and then leaf by leaf. English
// runs through the same loop, where only the search for untranslated texts skips it.
TEST(EmbeddedCatalogs, ShareOneWellFormedKeyTree) {
  const std::vector<Catalog> catalogs = parse_all();
  const std::set<std::string> sections{"app",     "installer", "tray",        "startup",
                                          "host",    "updater",   "core",        "service",
                                          "taskManager", "sensorSetup", "admin"};
  const Catalog& english = catalogs[catalog::english];
  for (std::size_t index = 0; index < catalog_count; ++index) {
    const Catalog& catalog = catalogs[index];
    const std::string_view tag = catalog_tags[index];
    EXPECT_EQ(catalog.top_level, sections) << tag;
    std::set<std::string> keys;
    for (const auto& [key, leaf] : catalog.leaves) keys.insert(key);
    std::set<std::string> english_keys;
    for (const auto& [key, leaf] : english.leaves) english_keys.insert(key);
    EXPECT_EQ(keys, english_keys) << tag;

    for (const auto& [key, leaf] : catalog.leaves) {
      const auto in_english = english.leaves.find(key);
      // The comparison of key sets has already reported such a key. Skipping it keeps the lines
      // below from dereferencing end().
      if (in_english == english.leaves.end()) continue;
      // Whole leaves are compared, not form against form, because languages differ in how many
      // plural forms they have.
      EXPECT_EQ(placeholders(leaf), placeholders(in_english->second)) << tag << " " << key;
      if (index != catalog::english) {
        for (const std::string& text : leaf.texts) {
          // A form counts as untranslated if it equals any of the English forms, whatever its
          // category.
          const bool as_in_english = std::find(in_english->second.texts.begin(),
                                         in_english->second.texts.end(),
                                         text) != in_english->second.texts.end();
          EXPECT_TRUE(!as_in_english || may_equal_english(tag, text))
              << tag << " " << key << " is the English text: " << text;
        }
      }
      if (!leaf.categories.empty()) {
        // A lookup of the bare key can only use the "other" form, so without it the text would
        // come from another language or be the key itself.
        EXPECT_TRUE(leaf.categories.contains("other")) << tag << " " << key;
      }
      for (const std::string& text : leaf.texts) {
        EXPECT_FALSE(text.empty()) << tag << " " << key;
      }
    }
  }
}

TEST(EmbeddedCatalogs, HoldTheReplacementsTextsInEveryLanguage) {
  const std::vector<Catalog> catalogs = parse_all();
  std::vector<std::string> required{"taskManager.alertTitle",       "taskManager.refused.withCause",
                                    "taskManager.refused.blocked",  "taskManager.refused.permissions",
                                    "taskManager.restoredOriginal"};
  for (const char* kind : kinds_with_messages) required.push_back(std::string("taskManager.") + kind);
  // A kind added to or dropped from the list must be matched by a change here, so that the list
  // can't shrink unnoticed.
  ASSERT_EQ(std::size(kinds_with_messages), 56u);
  for (std::size_t index = 0; index < catalog_count; ++index) {
    const Catalog& catalog = catalogs[index];
    for (const std::string& key : required) {
      const auto found = catalog.leaves.find(key);
      ASSERT_NE(found, catalog.leaves.end()) << catalog_tags[index] << " " << key;
      // These must be plain texts: a plural object in their place would also be found as a leaf,
      // but it would have categories.
      EXPECT_TRUE(found->second.categories.empty()) << catalog_tags[index] << " " << key;
    }
    // The match is on the exact key, so refusedWithCause must be absent although the nested
    // refused.withCause is required above.
    for (const char* kind : {"service", "io", "hresult", "text", "refusedWithCause"}) {
      EXPECT_FALSE(catalog.leaves.contains(std::string("taskManager.") + kind))
          << catalog_tags[index] << " " << kind;
    }
  }
}

TEST(EmbeddedCatalogs, PluralExampleUsesEachLanguagesCategories) {
  const std::vector<Catalog> catalogs = parse_all();
  const std::set<std::string> other{"other"};
  const std::set<std::string> one_other{"one", "other"};
  const std::set<std::string> one_many_other{"one", "many", "other"};
  const std::set<std::string> all_four{"one", "few", "many", "other"};
  // The entries follow the catalog index: Simplified and Traditional Chinese, English, Spanish,
  // German, Japanese, Korean, French, Russian. A change in that order has to be made here too.
  // Spanish and French need "many" as well, and Russian needs all four.
  const std::set<std::string> expected[catalog_count] = {
      other, other, one_other, one_many_other, one_other, other, other, one_many_other, all_four};
  for (std::size_t index = 0; index < catalog_count; ++index) {
    const auto found = catalogs[index].leaves.find("taskManager.found.moreSubkeys");
    ASSERT_NE(found, catalogs[index].leaves.end()) << catalog_tags[index];
    EXPECT_EQ(found->second.categories, expected[index]) << catalog_tags[index];
    EXPECT_EQ(placeholders(found->second), std::set<std::string>{"count"}) << catalog_tags[index];
  }
}

TEST(EmbeddedCatalogs, AlertTitleInEveryLanguage) {
  // The list is in catalog index order. If catalog_count grows and no title is added, the extra
  // slot is an empty view and the comparison fails.
  const std::string_view titles[catalog_count] = {
      "Nevik 任务管理器替换",
      "Nevik 工作管理員取代",
      "Nevik Task Manager Replacement",
      "Sustitución del Administrador de tareas por Nevik",
      "Task-Manager-Ersetzung durch Nevik",
      "Nevik によるタスク マネージャーの置き換え",
      "Nevik 작업 관리자 대체",
      "Remplacement du Gestionnaire des tâches par Nevik",
      "Замена Диспетчера задач на Nevik",
  };
  for (std::uint8_t index = 0; index < catalog_count; ++index) {
    EXPECT_EQ(catalog_text(index, "taskManager.alertTitle"), titles[index]) << catalog_tags[index];
  }
}

TEST(EmbeddedCatalogs, EnglishTextsAsTheyAreQuoted) {
  // The loop adds the "taskManager." prefix to these keys. The texts are compared as stored, with
  // their placeholders still unfilled, so any change to the English wording must be repeated here.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"prepareFailed", "Couldn't prepare the replacement's files: {error}"},
      {"uiStartFailed", "Couldn't start the window check as the account that asked for it: {error}"},
      {"uiExited",
       "The interface child process exited before completing the readiness handshake, with exit "
       "code {code}"},
      {"helperExited",
       "The maintenance helper exited unexpectedly (exit code: {code}). Check the security software "
       "blocking reports and refresh the status."},
      {"programBusy",
       "{error}. The program file stayed in use, possibly because security software is still "
       "checking the newly written program. Try again later, or check the security software "
       "blocking reports"},
      {"detachFailed", "Couldn't detach the debugger from the native launch: {error}"},
      {"selfTestFailed", "The startup self-test failed: {error}"},
      {"probeFilesFailed", "The startup self-test couldn't prepare its temporary files: {error}"},
      {"probeStartFailed", "The startup self-test couldn't run its test program: {error}"},
      {"probeLeftoverFailed",
       "Temporary files or registry entries from an earlier startup self-test couldn't be removed: "
       "{error}"},
      {"probeCleanupFailed",
       "The startup self-test's temporary files or registry entries couldn't be removed: {error}"},
      {"probeKept",
       "{error}. {cleanup}. Nevik tries to remove it again the next time the replacement is "
       "enabled or restored, or when the privileged service starts"},
      {"entryChangeFailed", "Couldn't change the IFEO configuration of taskmgr.exe: {error}"},
      {"registryCallFailed", "{api} failed: {error}"},
      {"restoreIncomplete", "{error}; restoring didn't finish: {recovery}"},
      {"commitFailed", "Couldn't complete the enable record: {error}; {recovery}"},
      {"uiTimeout", "The Nevik window wasn't ready within 10 seconds"},
      {"verifyFailed", "Verification after restoring failed; no recovery files were deleted"},
      {"recordCorrupt", "The recovery record is corrupt; use the emergency recovery instructions"},
      {"uiNotReady",
       "The standard-user Nevik window failed its readiness check; the replacement wasn't "
       "enabled. The reason is in taskmgr.log in the log folder"},
      {"refused.withCause", "{error}. {cause}"},
      {"restoredOriginal", "The original settings were restored"},
  };
  for (const auto& [key, text] : texts) {
    EXPECT_EQ(catalog_text(catalog::english, "taskManager." + std::string(key)), text) << key;
  }
}

TEST(EmbeddedCatalogs, RussianPluralFallsBackToItsOtherForm) {
  // The key names the plural object itself, which has no text of its own. Its "other" form is
  // taken before another language is tried, and as no count is passed, the "few" and "many" forms
  // play no part.
  EXPECT_EQ(text_with_fallbacks(embedded_catalogs(), catalog::russian,
                                "taskManager.found.moreSubkeys"),
            "и ещё {count} подраздела");
  EXPECT_EQ(text_with_fallbacks(embedded_catalogs(), catalog::english,
                                "taskManager.found.moreSubkeys"),
            "and {count} more subkeys");
}

}  // namespace
}  // namespace nevik::i18n
