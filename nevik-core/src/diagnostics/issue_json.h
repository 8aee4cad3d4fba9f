#pragma once
// Reading a ServiceIssue from its JSON form, and the member readers that the
// error readers built on it share. Members that a variant does not list are
// ignored; an optional member given as null counts as absent.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "diagnostics/service_issue.h"
#include "json/strict.h"

namespace nevik::diagnostics {

// Why a JSON error value was refused.
enum class JsonFault : std::uint8_t {
  not_an_object,  // the value (or a nested error) is not a JSON object
  kind_missing,   // no `kind` member
  unknown_kind,   // `kind` names no kind or variant (names are case-sensitive)
  field_missing,  // a required member is absent
  wrong_type,     // a member (or `kind`) has the wrong JSON type
  unknown_value,  // a name outside its list (`reason`, `damage`, `cause`, `api`)
  out_of_range,   // a number that is not an integer within its field's range
};

std::string_view json_fault_name(JsonFault fault);

std::expected<ServiceIssue, JsonFault> read_service_issue(const json::Node& node);

namespace json_fields {

// The string member `kind` of an object.
std::expected<std::string_view, JsonFault> kind_of(const json::Node& object);

// A required member; absent gives field_missing.
std::expected<const json::Node*, JsonFault> required(const json::Node& object, std::string_view name);

// An optional member; absent and null both give nullptr.
const json::Node* optional(const json::Node& object, std::string_view name);

std::expected<std::uint32_t, JsonFault> to_u32(const json::Node& node);
std::expected<std::int32_t, JsonFault> to_i32(const json::Node& node);
std::expected<std::string, JsonFault> to_string(const json::Node& node);
std::expected<bool, JsonFault> to_bool(const json::Node& node);

}  // namespace json_fields

}  // namespace nevik::diagnostics
