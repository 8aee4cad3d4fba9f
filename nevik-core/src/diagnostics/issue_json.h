#pragma once
// Reading a ServiceIssue from its JSON form. Members that a variant does not
// list are ignored; an optional member given as null counts as absent.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "diagnostics/service_issue.h"
#include "json/fields.h"

namespace nevik::diagnostics {

std::expected<ServiceIssue, json::Fault> read_service_issue(const json::Node& node);

}  // namespace nevik::diagnostics
