#include "diagnostics/issue_json.h"

#include <optional>
#include <utility>

namespace nevik::diagnostics {

std::string_view json_fault_name(JsonFault fault) {
  switch (fault) {
    case JsonFault::not_an_object: return "not an object";
    case JsonFault::kind_missing: return "kind missing";
    case JsonFault::unknown_kind: return "unknown kind";
    case JsonFault::field_missing: return "field missing";
    case JsonFault::wrong_type: return "wrong type";
    case JsonFault::unknown_value: return "unknown value";
    case JsonFault::out_of_range: return "out of range";
  }
  return {};
}

namespace json_fields {

std::expected<std::string_view, JsonFault> kind_of(const json::Node& object) {
  if (!object.is_object()) return std::unexpected(JsonFault::not_an_object);
  const json::Node* kind = json::member(object, "kind");
  if (kind == nullptr) return std::unexpected(JsonFault::kind_missing);
  const std::string* name = json::as_string(*kind);
  if (name == nullptr) return std::unexpected(JsonFault::wrong_type);
  return std::string_view(*name);
}

std::expected<const json::Node*, JsonFault> required(const json::Node& object, std::string_view name) {
  const json::Node* node = json::member(object, name);
  if (node == nullptr) return std::unexpected(JsonFault::field_missing);
  return node;
}

const json::Node* optional(const json::Node& object, std::string_view name) {
  const json::Node* node = json::member(object, name);
  return node == nullptr || node->is_null() ? nullptr : node;
}

std::expected<std::uint32_t, JsonFault> to_u32(const json::Node& node) {
  if (!node.is_number()) return std::unexpected(JsonFault::wrong_type);
  const auto value = json::as_u32(node);
  if (!value) return std::unexpected(JsonFault::out_of_range);
  return *value;
}

std::expected<std::int32_t, JsonFault> to_i32(const json::Node& node) {
  if (!node.is_number()) return std::unexpected(JsonFault::wrong_type);
  const auto value = json::as_i32(node);
  if (!value) return std::unexpected(JsonFault::out_of_range);
  return *value;
}

std::expected<std::string, JsonFault> to_string(const json::Node& node) {
  const std::string* text = json::as_string(node);
  if (text == nullptr) return std::unexpected(JsonFault::wrong_type);
  return *text;
}

std::expected<bool, JsonFault> to_bool(const json::Node& node) {
  const auto value = json::as_bool(node);
  if (!value) return std::unexpected(JsonFault::wrong_type);
  return *value;
}

}  // namespace json_fields

namespace {

using namespace json_fields;

// An optional member into `out`; absent and null leave it empty. (An
// out-parameter: g++ 12 warns wrongly on an expected holding an optional.)
template <class T, class Convert>
std::optional<JsonFault> read_optional(const json::Node& object, std::string_view name,
                                       std::optional<T>& out, Convert convert) {
  const json::Node* node = optional(object, name);
  if (node == nullptr) return std::nullopt;
  auto value = convert(*node);
  if (!value) return value.error();
  out = std::move(*value);
  return std::nullopt;
}

template <class Convert>
auto required_member(const json::Node& object, std::string_view name, Convert convert)
    -> decltype(convert(object)) {
  const auto node = required(object, name);
  if (!node) return std::unexpected(node.error());
  return convert(**node);
}

template <class Enum, std::size_t N>
std::expected<Enum, JsonFault> named_value(const json::Node& node,
                                           const std::pair<std::string_view, Enum> (&names)[N]) {
  const std::string* text = json::as_string(node);
  if (text == nullptr) return std::unexpected(JsonFault::wrong_type);
  for (const auto& [name, value] : names) {
    if (name == *text) return value;
  }
  return std::unexpected(JsonFault::unknown_value);
}

constexpr std::pair<std::string_view, UnsafeReason> reason_names[] = {
    {"writable", UnsafeReason::writable},
    {"owner", UnsafeReason::owner},
    {"reparsePoint", UnsafeReason::reparsePoint},
    {"permissions", UnsafeReason::permissions},
};

constexpr std::pair<std::string_view, DamageKind> damage_names[] = {
    {"directory", DamageKind::directory},
    {"owner", DamageKind::owner},
    {"image", DamageKind::image},
    {"ownerAndImage", DamageKind::ownerAndImage},
};

std::optional<ServiceIssue::Kind> issue_kind_named(std::string_view name) {
  for (std::uint8_t i = 0; i <= static_cast<std::uint8_t>(ServiceIssue::Kind::text); ++i) {
    const auto kind = static_cast<ServiceIssue::Kind>(i);
    if (issue_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

#define NEVIK_ISSUE_TRY(var, expr) \
  auto var = (expr);               \
  if (!var) return std::unexpected(var.error())

std::expected<ServiceIssue, JsonFault> read_unsafe_path(const json::Node& object) {
  ServiceIssue::UnsafePath data;
  const auto reason = [](const json::Node& n) { return named_value(n, reason_names); };
  if (const auto fault = read_optional(object, "reason", data.reason, reason)) return std::unexpected(*fault);
  if (const auto fault = read_optional(object, "item", data.item, to_bool)) return std::unexpected(*fault);
  if (const auto fault = read_optional(object, "path", data.path, to_string)) return std::unexpected(*fault);
  if (const auto fault = read_optional(object, "code", data.code, to_u32)) return std::unexpected(*fault);
  return ServiceIssue::unsafe_path(std::move(data));
}

std::expected<ServiceIssue, JsonFault> read_damaged(const json::Node& object) {
  const auto damage_kind = [](const json::Node& n) { return named_value(n, damage_names); };
  NEVIK_ISSUE_TRY(damage, required_member(object, "damage", damage_kind));
  NEVIK_ISSUE_TRY(other_owner, required_member(object, "other_owner", to_bool));
  ServiceIssue::Damaged data{.damage = *damage, .other_owner = *other_owner, .code = std::nullopt};
  if (const auto fault = read_optional(object, "code", data.code, to_u32)) return std::unexpected(*fault);
  return ServiceIssue::damaged(data);
}

}  // namespace

std::expected<ServiceIssue, JsonFault> read_service_issue(const json::Node& node) {
  NEVIK_ISSUE_TRY(name, kind_of(node));
  const auto kind = issue_kind_named(*name);
  if (!kind) return std::unexpected(JsonFault::unknown_kind);
  switch (*kind) {
    case ServiceIssue::Kind::unsafePath: return read_unsafe_path(node);
    case ServiceIssue::Kind::startDenied: {
      NEVIK_ISSUE_TRY(path, required_member(node, "path", to_string));
      return ServiceIssue::start_denied(std::move(*path));
    }
    case ServiceIssue::Kind::damaged: return read_damaged(node);
    case ServiceIssue::Kind::os: {
      NEVIK_ISSUE_TRY(code, required_member(node, "code", to_u32));
      return ServiceIssue::os(*code);
    }
    case ServiceIssue::Kind::text: {
      NEVIK_ISSUE_TRY(message, required_member(node, "message", to_string));
      return ServiceIssue::text(std::move(*message));
    }
    default: return ServiceIssue::of(*kind);
  }
}

#undef NEVIK_ISSUE_TRY

}  // namespace nevik::diagnostics
