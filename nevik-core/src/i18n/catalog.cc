#include "i18n/catalog.h"

#include <vector>

#include "json/strict.h"

namespace nevik::i18n {
namespace {

// Walks the document as nlohmann/json reads it, so that leaves are seen in
// document order (its objects keep members sorted by name, which would lose
// which of two leaves with one key came later).
class Flattener {
 public:
  using string_t = json::Node::string_t;

  explicit Flattener(FlatCatalog& out) : out_(out) {}

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::Node::number_integer_t) { return value(); }
  bool number_unsigned(json::Node::number_unsigned_t) { return value(); }
  bool number_float(json::Node::number_float_t, const string_t&) { return value(); }
  bool binary(json::Node::binary_t&) { return value(); }

  bool string(string_t& text) {
    if (ignored_depth_ == 0 && !open_objects_.empty()) {
      std::string key = prefix_;
      key += member_;
      out_.insert_or_assign(std::move(key), std::move(text));
    }
    return true;
  }

  bool key(string_t& name) {
    member_ = std::move(name);
    return true;
  }

  bool start_object(std::size_t) {
    if (ignored_depth_ > 0) {
      ++ignored_depth_;
      return true;
    }
    open_objects_.push_back(prefix_.size());
    if (open_objects_.size() > 1) {  // the root has no name
      prefix_ += member_;
      prefix_ += '.';
    }
    return true;
  }

  bool end_object() {
    if (ignored_depth_ > 0) {
      --ignored_depth_;
      return true;
    }
    prefix_.resize(open_objects_.back());
    open_objects_.pop_back();
    return true;
  }

  // Texts are never array elements; an array and all it holds is skipped.
  bool start_array(std::size_t) {
    ++ignored_depth_;
    return true;
  }

  bool end_array() {
    --ignored_depth_;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  static bool value() { return true; }

  FlatCatalog& out_;
  std::string prefix_;                     // "a.b." inside object b of object a
  std::string member_;                     // the name of the value that follows
  std::vector<std::size_t> open_objects_;  // prefix length outside each open object
  std::size_t ignored_depth_ = 0;          // arrays and what they hold
};

}  // namespace

FlatCatalog flatten_catalog(std::string_view document) {
  FlatCatalog texts;
  Flattener flattener(texts);
  if (!json::Node::sax_parse(document.begin(), document.end(), &flattener)) texts.clear();
  return texts;
}

CatalogSet::CatalogSet(const CatalogDocuments& documents) {
  for (std::size_t i = 0; i < catalog_count; ++i) catalogs_[i].document = documents[i];
}

const FlatCatalog& CatalogSet::texts(std::uint8_t index) const {
  const Catalog& catalog = catalogs_[index];
  std::call_once(catalog.once, [&catalog] {
    catalog.texts = flatten_catalog(catalog.document);
    catalog.loaded.store(true, std::memory_order_release);
  });
  return catalog.texts;
}

std::optional<std::string> CatalogSet::text(std::uint8_t index, std::string_view key) const {
  if (index >= catalog_count) return std::nullopt;
  const FlatCatalog& map = texts(index);
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

bool CatalogSet::is_loaded(std::uint8_t index) const {
  return index < catalog_count && catalogs_[index].loaded.load(std::memory_order_acquire);
}

const CatalogSet& embedded_catalogs() {
  static const CatalogSet catalogs(embedded_catalog_documents());
  return catalogs;
}

std::optional<std::string> catalog_text(std::uint8_t index, std::string_view key) {
  return embedded_catalogs().text(index, key);
}

}  // namespace nevik::i18n
