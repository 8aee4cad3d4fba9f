/*
 * Checks how a JSON catalog becomes a flat map from dotted keys to texts, and how a key is looked
 * up across several such maps. The first tests pass documents straight to flatten_catalog. The
 * others build a CatalogSet from small documents that hold different keys, so the text that comes
 * back shows which catalog answered. Lookup goes from the chosen language to English, then to
 * Simplified Chinese, and in the end gives back the key itself. A catalog is parsed when it is
 * first consulted, which is_loaded makes visible.
 */
#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "i18n/messages.h"

namespace nevik::i18n {
namespace {

using namespace std::string_view_literals;

TEST(FlattenCatalog, JoinsNestedNamesForStringLeaves) {
  // Only strings reached through object names alone become entries. Numbers, booleans, null and
  // empty objects give nothing, and an array hides all it holds, even the named k and deep. The
  // final entry shows that the prefix is restored after a nested object: it is "last", not
  // "after.last".
  const FlatCatalog texts = flatten_catalog(R"({
    "a": {"b": "x", "c": {"d": "y"}, "plural": {"one": "1", "other": "n"}},
    "e": "z",
    "number": 1, "flag": true, "nothing": null, "empty": {},
    "list": ["s", {"k": "v"}, [{"deep": "w"}]],
    "after": {"list": []}, "last": "t"
  })");
  const FlatCatalog expected{{"a.b", "x"},          {"a.c.d", "y"}, {"a.plural.one", "1"},
                             {"a.plural.other", "n"}, {"e", "z"},     {"last", "t"}};
  EXPECT_EQ(texts, expected);
}

TEST(FlattenCatalog, LaterLeafWithTheSameKeyWins) {
  // A name that contains a dot and a nested path can spell the same key. Document order decides
  // between them in both directions, and also between two equal names in one object.
  EXPECT_EQ(flatten_catalog(R"({"a.b": "first", "a": {"b": "second"}})").at("a.b"), "second");
  EXPECT_EQ(flatten_catalog(R"({"a": {"b": "first"}, "a.b": "second"})").at("a.b"), "second");
  EXPECT_EQ(flatten_catalog(R"({"k": "first", "k": "second"})").at("k"), "second");
}

TEST(FlattenCatalog, DocumentThatDoesNotParseGivesNothing) {
  // The first three documents hold a complete "a": "x" before the error, so an empty result shows
  // that entries already gathered are dropped with the rest.
  const std::string_view broken[] = {
      R"({"a": "x", "b": )"sv,
      R"({"a": "x"} {"b": "y"})"sv,
      R"({"a": "x",})"sv,
      "{\"a\": \"\xFF\"}"sv,  // not UTF-8
      ""sv,
  };
  for (const std::string_view document : broken) {
    EXPECT_TRUE(flatten_catalog(document).empty()) << document;
  }
  // Well-formed but without named leaves.
  EXPECT_TRUE(flatten_catalog(R"(["a", "b"])").empty());
  EXPECT_TRUE(flatten_catalog(R"("a")").empty());
}

// Small catalogs that show each step of the fallback chain.
constexpr std::string_view simplified_chinese_doc =
    R"({"k": {"onlyChinese": "中文", "pluralInChinese": {"other": "中文复数"}}})";
constexpr std::string_view english_doc = R"({"k": {
    "onlyEnglish": "English", "both": "English both",
    "plural": {"one": "one en", "other": "other en"},
    "pluralHere": "English plain"}})";
// This document has both k.plain and k.plain.other, so that the exact key can be seen to win over
// the plural form. pluralHere is an object here but a plain text in English.
constexpr std::string_view russian_doc = R"({"k": {
    "both": "русский",
    "plural": {"one": "one ru", "few": "few ru", "many": "many ru", "other": "other ru"},
    "pluralHere": {"one": "one ru", "other": "other ru"},
    "plain": "plain ru", "plain.other": "plural ru"}})";
// The text of k.both is complete but the objects are never closed. If it ever came back from a
// lookup, a half-read catalog would have been used.
constexpr std::string_view broken_doc = R"({"k": {"both": "never seen")";

// The slots not assigned here stay value-initialized and act as empty documents, which the
// Japanese row further down relies on. Only the Russian document varies between tests.
CatalogDocuments documents_with(std::string_view russian) {
  CatalogDocuments documents{};
  documents[catalog::simplified_chinese] = simplified_chinese_doc;
  documents[catalog::english] = english_doc;
  documents[catalog::russian] = russian;
  documents[catalog::german] = broken_doc;
  return documents;
}

TEST(CatalogSet, ParsesOnlyTheCatalogsConsulted) {
  const CatalogDocuments documents = documents_with(russian_doc);
  const CatalogSet catalogs(documents);
  EXPECT_EQ(catalogs.text(catalog::russian, "k.both"), "русский");
  EXPECT_EQ(catalogs.text(catalog::russian, "k.onlyEnglish"), std::nullopt);
  // Both lookups so far named Russian, and the second one missed. A direct lookup must not go on
  // to another catalog, so Russian alone is loaded.
  for (std::uint8_t index = 0; index < catalog_count; ++index) {
    EXPECT_EQ(catalogs.is_loaded(index), index == catalog::russian) << int{index};
  }
  EXPECT_EQ(text_with_fallbacks(catalogs, catalog::russian, "k.both"), "русский");
  EXPECT_FALSE(catalogs.is_loaded(catalog::english));
  // The miss in Russian now brings in English. English has the key, so the walk ends before
  // Chinese is parsed.
  EXPECT_EQ(text_with_fallbacks(catalogs, catalog::russian, "k.onlyEnglish"), "English");
  EXPECT_TRUE(catalogs.is_loaded(catalog::english));
  EXPECT_FALSE(catalogs.is_loaded(catalog::simplified_chinese));
}

TEST(CatalogSet, UnknownIndexHasNoTexts) {
  const CatalogDocuments documents = documents_with(russian_doc);
  const CatalogSet catalogs(documents);
  // catalog_count is one past the last valid index. Neither it nor unchosen names a catalog, so
  // both must give no text instead of an element out of range.
  EXPECT_EQ(catalogs.text(catalog_count, "k.both"), std::nullopt);
  EXPECT_EQ(catalogs.text(unchosen, "k.both"), std::nullopt);
  EXPECT_FALSE(catalogs.is_loaded(unchosen));
}

// In each catalog the key is tried as it stands and then with ".other" added, before the next
// catalog is asked. For k.pluralInChinese both forms miss in Russian and in English, and Chinese
// then answers through k.pluralInChinese.other.
TEST(TextWithFallbacks, ChosenThenEnglishThenChineseThenTheKey) {
  const CatalogDocuments documents = documents_with(russian_doc);
  const CatalogSet catalogs(documents);
  struct Case {
    std::uint8_t locale;
    std::string_view key;
    std::string_view text;
  };
  const Case cases[] = {
      {catalog::russian, "k.both", "русский"},
      {catalog::russian, "k.onlyEnglish", "English"},
      {catalog::russian, "k.onlyChinese", "中文"},
      {catalog::russian, "k.plural", "other ru"},
      {catalog::russian, "k.plural.few", "few ru"},
      // The chosen catalog's plural form comes before English's plain text.
      {catalog::russian, "k.pluralHere", "other ru"},
      {catalog::russian, "k.plain", "plain ru"},
      {catalog::russian, "k.pluralInChinese", "中文复数"},
      {catalog::russian, "k.missing", "k.missing"},
      {catalog::russian, "k", "k"},  // an object is no text
      {catalog::russian, "", ""},
      {catalog::english, "k.plural", "other en"},
      {catalog::english, "k.onlyChinese", "中文"},
      {catalog::japanese, "k.both", "English both"},  // an empty document
      {catalog::german, "k.both", "English both"},    // a broken one
      {unchosen, "k.both", "English both"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_with_fallbacks(catalogs, c.locale, c.key), c.text)
        << int{c.locale} << " " << c.key;
  }
}

TEST(TextWithFallbacks, BrokenChosenCatalogActsAsEmpty) {
  const CatalogDocuments documents = documents_with(broken_doc);
  const CatalogSet catalogs(documents);
  EXPECT_EQ(text_with_fallbacks(catalogs, catalog::russian, "k.both"), "English both");
  EXPECT_EQ(text_with_fallbacks(catalogs, catalog::russian, "k.plural"), "other en");
  // A failed parse still counts as loaded, so is_loaded tells that a document was consulted, not
  // that it held any texts.
  EXPECT_TRUE(catalogs.is_loaded(catalog::russian));
}

}  // namespace
}  // namespace nevik::i18n
