#pragma once
// Typed member readers for the strict JSON records: each says why a member
// was refused, so a reader can report the first fault and stop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/try.h"
#include "json/strict.h"

namespace nevik::json {

// Why a JSON value was refused; the one vocabulary of every record reader.
//
// Types are JSON's own: a member is of the wrong type only when its JSON type
// (string, number, boolean, null, object, array) is not the declared one. A
// number of the right JSON type that is not an integer of its field's range
// (1.5, 2.0, 1e2, -1, 4294967296) is out_of_range, however it is written.
enum class Fault : std::uint8_t {
  not_an_object,   // the value given to a reader is not a record (an object, or an array
                   // where the record has an array form)
  kind_missing,    // no `kind` member
  unknown_kind,    // `kind` names no kind or variant (names are case-sensitive)
  field_missing,   // a required member is absent
  wrong_type,      // a member (or `kind`) has the wrong JSON type
  unknown_value,   // a name outside its list
  out_of_range,    // a number that is not an integer within its field's range
  unknown_member,  // a member the record does not declare
  wrong_length,    // the array form of a record with too few or too many values
  malformed,       // the text is not one strict JSON value (json::parse_strict refused it)
};

std::string_view fault_name(Fault fault);

template <class T>
using Read = std::expected<T, Fault>;

// The string member `kind` of an object.
Read<std::string_view> kind_of(const Node& object);

// A required member; absent gives field_missing.
Read<const Node*> required(const Node& object, std::string_view name);

// An optional member; absent and null both give nullptr.
const Node* optional(const Node& object, std::string_view name);

Read<std::uint32_t> to_u32(const Node& node);
Read<std::uint8_t> to_u8(const Node& node);
Read<std::int32_t> to_i32(const Node& node);
Read<std::string> to_string(const Node& node);
Read<bool> to_bool(const Node& node);

// A required member read by `convert`.
template <class Convert>
auto required_member(const Node& object, std::string_view name, Convert convert)
    -> decltype(convert(object)) {
  return convert(*NEVIK_TRY(required(object, name)));
}

// An optional value into `out`: none (nullptr) and null leave it empty. (An
// out-parameter: g++ 12 warns wrongly on an expected holding an optional.)
template <class T, class Convert>
std::optional<Fault> read_optional(const Node* node, std::optional<T>& out, Convert convert) {
  if (node == nullptr || node->is_null()) return std::nullopt;
  auto value = convert(*node);
  if (!value) return value.error();
  out = std::move(*value);
  return std::nullopt;
}

// An optional member into `out`; absent and null leave it empty.
template <class T, class Convert>
std::optional<Fault> read_optional(const Node& object, std::string_view name,
                                   std::optional<T>& out, Convert convert) {
  return read_optional(optional(object, name), out, std::move(convert));
}

// A nested record read by `reader`: a member of a type that no form of the
// record has (neither object nor array) is the member's fault, wrong_type,
// not the record's.
template <class Reader>
auto read_nested(const Node& node, Reader reader) -> decltype(reader(node)) {
  if (!node.is_object() && !node.is_array()) return std::unexpected(Fault::wrong_type);
  return reader(node);
}

// The member values of a record that is given either as an object, holding
// only the declared `names` (each null pointer in the result is a member that
// is absent), or as an array of exactly its member values in the order of
// `names`. Duplicated members never get here: parse_strict refuses them.
template <std::size_t N>
Read<std::array<const Node*, N>> record_members(const Node& node,
                                                const std::array<std::string_view, N>& names) {
  std::array<const Node*, N> values{};
  if (node.is_array()) {
    if (node.size() != N) return std::unexpected(Fault::wrong_length);
    for (std::size_t i = 0; i < N; ++i) values[i] = &node[i];
    return values;
  }
  if (!node.is_object()) return std::unexpected(Fault::not_an_object);
  for (const auto& [name, value] : node.items()) {
    std::size_t i = 0;
    while (i < N && names[i] != name) ++i;
    if (i == N) return std::unexpected(Fault::unknown_member);
    values[i] = &value;
  }
  return values;
}

// A string naming one of `names`.
template <class Enum, std::size_t N>
Read<Enum> named_value(const Node& node, const std::pair<std::string_view, Enum> (&names)[N]) {
  const std::string* text = as_string(node);
  if (text == nullptr) return std::unexpected(Fault::wrong_type);
  for (const auto& [name, value] : names) {
    if (name == *text) return value;
  }
  return std::unexpected(Fault::unknown_value);
}

}  // namespace nevik::json
