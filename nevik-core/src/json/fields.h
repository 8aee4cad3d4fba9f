#pragma once
// Typed member readers for the strict JSON records: each says why a member
// was refused, so a reader can report the first fault and stop.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/strict.h"

namespace nevik::json {

// Why a JSON value was refused.
enum class Fault : std::uint8_t {
  not_an_object,  // the value (or a nested value) is not a JSON object
  kind_missing,   // no `kind` member
  unknown_kind,   // `kind` names no kind or variant (names are case-sensitive)
  field_missing,  // a required member is absent
  wrong_type,     // a member (or `kind`) has the wrong JSON type
  unknown_value,  // a name outside its list
  out_of_range,   // a number that is not an integer within its field's range
};

std::string_view fault_name(Fault fault);

template <class T>
using Read = std::expected<T, Fault>;

// Returns the failure of `expr` from the enclosing function, else names its value.
#define NEVIK_JSON_TRY(var, expr) \
  auto var = (expr);              \
  if (!var) return std::unexpected(var.error())

// The string member `kind` of an object.
Read<std::string_view> kind_of(const Node& object);

// A required member; absent gives field_missing.
Read<const Node*> required(const Node& object, std::string_view name);

// An optional member; absent and null both give nullptr.
const Node* optional(const Node& object, std::string_view name);

Read<std::uint32_t> to_u32(const Node& node);
Read<std::int32_t> to_i32(const Node& node);
Read<std::string> to_string(const Node& node);
Read<bool> to_bool(const Node& node);

// A required member read by `convert`.
template <class Convert>
auto required_member(const Node& object, std::string_view name, Convert convert)
    -> decltype(convert(object)) {
  const auto node = required(object, name);
  if (!node) return std::unexpected(node.error());
  return convert(**node);
}

// An optional member into `out`; absent and null leave it empty. (An
// out-parameter: g++ 12 warns wrongly on an expected holding an optional.)
template <class T, class Convert>
std::optional<Fault> read_optional(const Node& object, std::string_view name,
                                   std::optional<T>& out, Convert convert) {
  const Node* node = optional(object, name);
  if (node == nullptr) return std::nullopt;
  auto value = convert(*node);
  if (!value) return value.error();
  out = std::move(*value);
  return std::nullopt;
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
