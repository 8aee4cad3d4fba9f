/*
 * Converts JSON nodes into C++ values and turns each failure into a Fault. The lookups find a
 * member and the to_* functions check its type before its value, so a caller can chain them and
 * stop at the first fault.
 */
#include "json/fields.h"

namespace nevik::json {

std::string_view fault_name(Fault fault) {
  switch (fault) {
    case Fault::not_an_object: return "not an object";
    case Fault::kind_missing: return "kind missing";
    case Fault::unknown_kind: return "unknown kind";
    case Fault::field_missing: return "field missing";
    case Fault::wrong_type: return "wrong type";
    case Fault::unknown_value: return "unknown value";
    case Fault::out_of_range: return "out of range";
    case Fault::unknown_member: return "unknown member";
    case Fault::wrong_length: return "wrong length";
    case Fault::malformed: return "malformed";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about a missing case.
  return {};
}

Read<std::string_view> kind_of(const Node& object) {
  if (!object.is_object()) return std::unexpected(Fault::not_an_object);
  const Node* kind = member(object, "kind");
  if (kind == nullptr) return std::unexpected(Fault::kind_missing);
  const std::string* name = as_string(*kind);
  if (name == nullptr) return std::unexpected(Fault::wrong_type);
  // The view points into the node, so `object` must outlive it and stay unchanged.
  return std::string_view(*name);
}

// A member that is present but null counts as present; the converter applied next decides about
// it. A node that is not an object also gives field_missing.
Read<const Node*> required(const Node& object, std::string_view name) {
  const Node* node = member(object, name);
  if (node == nullptr) return std::unexpected(Fault::field_missing);
  return node;
}

const Node* optional(const Node& object, std::string_view name) {
  const Node* node = member(object, name);
  return node == nullptr || node->is_null() ? nullptr : node;
}

Read<std::uint32_t> to_u32(const Node& node) {
  // as_u32 answers none for both a wrong type and a bad value. Checking the type first leaves only
  // the range: "7" in quotes is wrong_type, 1.5 is out_of_range.
  if (!node.is_number()) return std::unexpected(Fault::wrong_type);
  const auto value = as_u32(node);
  if (!value) return std::unexpected(Fault::out_of_range);
  return *value;
}

Read<std::uint8_t> to_u8(const Node& node) {
  if (!node.is_number()) return std::unexpected(Fault::wrong_type);
  const auto value = as_u8(node);
  if (!value) return std::unexpected(Fault::out_of_range);
  return *value;
}

Read<std::int32_t> to_i32(const Node& node) {
  if (!node.is_number()) return std::unexpected(Fault::wrong_type);
  const auto value = as_i32(node);
  if (!value) return std::unexpected(Fault::out_of_range);
  return *value;
}

Read<std::string> to_string(const Node& node) {
  const std::string* text = as_string(node);
  if (text == nullptr) return std::unexpected(Fault::wrong_type);
  return *text;
}

Read<bool> to_bool(const Node& node) {
  const auto value = as_bool(node);
  if (!value) return std::unexpected(Fault::wrong_type);
  return *value;
}

}  // namespace nevik::json
