#pragma once
// The nine message catalogs: JSON documents of nested objects whose leaves
// are texts, looked up by dotted key ("taskManager.alertTitle"). Each
// catalog is flattened into a hash map on its first use only.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nevik::i18n {

// Catalog indices; the order is fixed because the embedded documents and
// every stored choice use it.
namespace catalog {
inline constexpr std::uint8_t simplified_chinese = 0;
inline constexpr std::uint8_t traditional_chinese = 1;
inline constexpr std::uint8_t english = 2;
inline constexpr std::uint8_t spanish = 3;
inline constexpr std::uint8_t german = 4;
inline constexpr std::uint8_t japanese = 5;
inline constexpr std::uint8_t korean = 6;
inline constexpr std::uint8_t french = 7;
inline constexpr std::uint8_t russian = 8;
}  // namespace catalog

inline constexpr std::size_t catalog_count = 9;

// The tag of each catalog, by index; also the name of its file.
inline constexpr std::array<std::string_view, catalog_count> catalog_tags{
    "zh-Hans", "zh-Hant", "en", "es", "de", "ja", "ko", "fr", "ru"};

// The stored locale byte before anything was chosen.
inline constexpr std::uint8_t unchosen = 255;

struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
  }
};

// Dotted key to text.
using FlatCatalog = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

// Flattens one catalog document: the names of nested objects and of the leaf
// joined with ".", for every string leaf; a later leaf with the same key
// replaces the earlier one, other leaves and anything inside arrays are left
// out. A document that does not parse gives an empty map.
FlatCatalog flatten_catalog(std::string_view document);

using CatalogDocuments = std::array<std::string_view, catalog_count>;

// The nine catalogs of one program, each flattened once, on its first
// lookup, under a one-time guard; safe for concurrent lookups.
class CatalogSet {
 public:
  // The documents must outlive the set.
  explicit CatalogSet(const CatalogDocuments& documents);
  CatalogSet(const CatalogSet&) = delete;
  CatalogSet& operator=(const CatalogSet&) = delete;

  // The text under `key` in catalog `index`, or none (also for an index
  // that names no catalog).
  std::optional<std::string> text(std::uint8_t index, std::string_view key) const;

  // Whether catalog `index` has been flattened yet.
  bool is_loaded(std::uint8_t index) const;

 private:
  struct Catalog {
    std::string_view document;
    mutable std::once_flag once;
    mutable FlatCatalog texts;
    mutable std::atomic<bool> loaded{false};
  };
  const FlatCatalog& texts(std::uint8_t index) const;

  std::array<Catalog, catalog_count> catalogs_;
};

// The documents compiled into the program, by catalog index.
const CatalogDocuments& embedded_catalog_documents();

// The catalogs compiled into the program.
const CatalogSet& embedded_catalogs();

// Lookup in the compiled-in catalogs.
std::optional<std::string> catalog_text(std::uint8_t index, std::string_view key);

}  // namespace nevik::i18n
