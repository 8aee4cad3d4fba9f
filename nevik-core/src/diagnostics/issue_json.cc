/*
 * Builds a ServiceIssue from a JSON object in two steps: the kind name picks an enumerator, then
 * the members that this kind uses are read and handed to the matching ServiceIssue factory. A name
 * without an enumerator gives unknown_kind, and the first member that cannot be read ends the work
 * with its own fault, so no half-filled issue is returned.
 */
#include "diagnostics/issue_json.h"

#include <optional>
#include <utility>

#include "base/try.h"

namespace nevik::diagnostics {

namespace {

using namespace json;

// JSON spellings, not display texts: unsafe_reason_text writes "reparse point" where this table
// has "reparsePoint".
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

// Inverts issue_kind_name by trying the enumerators in order of value, so the names stay in one
// switch. The walk ends at Kind::text; a kind with a higher value would be unknown here until the
// bound moves.
std::optional<ServiceIssue::Kind> issue_kind_named(std::string_view name) {
  for (std::uint8_t i = 0; i <= static_cast<std::uint8_t>(ServiceIssue::Kind::text); ++i) {
    const auto kind = static_cast<ServiceIssue::Kind>(i);
    if (issue_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

// The members are all optional, so an object with nothing but its kind is accepted; summary_text
// then uses the general unsafe-path code.
std::expected<ServiceIssue, json::Fault> read_unsafe_path(const json::Node& object) {
  ServiceIssue::UnsafePath data;
  const auto reason = [](const json::Node& n) { return named_value(n, reason_names); };
  if (const auto fault = read_optional(object, "reason", data.reason, reason)) return std::unexpected(*fault);
  if (const auto fault = read_optional(object, "item", data.item, to_bool)) return std::unexpected(*fault);
  if (const auto fault = read_optional(object, "path", data.path, to_string)) return std::unexpected(*fault);
  if (const auto fault = read_optional(object, "code", data.code, to_u32)) return std::unexpected(*fault);
  return ServiceIssue::unsafe_path(std::move(data));
}

std::expected<ServiceIssue, json::Fault> read_damaged(const json::Node& object) {
  const auto damage_kind = [](const json::Node& n) { return named_value(n, damage_names); };
  auto damage = NEVIK_TRY(required_member(object, "damage", damage_kind));
  auto other_owner = NEVIK_TRY(required_member(object, "other_owner", to_bool));
  ServiceIssue::Damaged data{.damage = damage, .other_owner = other_owner, .code = std::nullopt};
  // Without a code the issue is still complete: summary_text then describes the damage kind.
  if (const auto fault = read_optional(object, "code", data.code, to_u32)) return std::unexpected(*fault);
  return ServiceIssue::damaged(data);
}

}  // namespace

std::expected<ServiceIssue, json::Fault> read_service_issue(const json::Node& node) {
  auto name = NEVIK_TRY(kind_of(node));
  const auto kind = issue_kind_named(name);
  if (!kind) return std::unexpected(json::Fault::unknown_kind);
  switch (*kind) {
    case ServiceIssue::Kind::unsafePath: return read_unsafe_path(node);
    case ServiceIssue::Kind::startDenied: {
      auto path = NEVIK_TRY(required_member(node, "path", to_string));
      return ServiceIssue::start_denied(std::move(path));
    }
    case ServiceIssue::Kind::damaged: return read_damaged(node);
    case ServiceIssue::Kind::os: {
      auto code = NEVIK_TRY(required_member(node, "code", to_u32));
      return ServiceIssue::os(code);
    }
    case ServiceIssue::Kind::text: {
      auto message = NEVIK_TRY(required_member(node, "message", to_string));
      return ServiceIssue::text(std::move(message));
    }
    // The kinds left over carry no data, so the name alone is enough.
    default: return ServiceIssue::of(*kind);
  }
}

}  // namespace nevik::diagnostics
