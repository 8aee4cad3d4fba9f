#include "taskmgr/observation.h"

#include "text/command_line.h"
#include "text/path.h"
#include "text/utf.h"
#include "util/known_folders.h"

#include <string>
#include <utility>

namespace nevik::taskmgr {
namespace {

constexpr std::uint32_t reg_sz = 1;
constexpr std::u16string_view task_manager_option = u"--task-manager";

using json::Node;

std::expected<std::uint32_t, ReadFailure> read_kind(const Node& node) {
  if (const auto kind = json::as_u32(node)) return *kind;
  return std::unexpected(node.is_number_integer() ? ReadFailure::out_of_range
                                                  : ReadFailure::wrong_type);
}

std::expected<std::vector<std::uint8_t>, ReadFailure> read_bytes(const Node& node) {
  if (!node.is_array()) return std::unexpected(ReadFailure::wrong_type);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(node.size());
  for (const Node& element : node) {
    const auto byte = json::as_u8(element);
    if (!byte) {
      return std::unexpected(element.is_number_integer() ? ReadFailure::out_of_range
                                                         : ReadFailure::wrong_type);
    }
    bytes.push_back(*byte);
  }
  return bytes;
}

std::expected<Value, ReadFailure> make_value(const Node& kind_node, const Node& bytes_node) {
  auto kind = read_kind(kind_node);
  if (!kind) return std::unexpected(kind.error());
  auto bytes = read_bytes(bytes_node);
  if (!bytes) return std::unexpected(bytes.error());
  return Value{*kind, std::move(*bytes)};
}

std::expected<Observation, ReadFailure> make_observation(const Node* debugger_node,
                                                         const Node& filtered_node) {
  Observation observation;
  if (debugger_node != nullptr && !debugger_node->is_null()) {
    auto debugger = read_value(*debugger_node);
    if (!debugger) return std::unexpected(debugger.error());
    observation.debugger = std::move(*debugger);
  }
  const auto filtered = json::as_bool(filtered_node);
  if (!filtered) return std::unexpected(ReadFailure::wrong_type);
  observation.filtered = *filtered;
  return observation;
}

}  // namespace

json::OrderedNode value_to_json(const Value& value) {
  json::OrderedNode bytes = json::OrderedNode::array();
  for (const std::uint8_t byte : value.bytes) bytes.push_back(byte);
  json::OrderedNode out = json::OrderedNode::object();
  out["kind"] = value.kind;
  out["bytes"] = std::move(bytes);
  return out;
}

json::OrderedNode observation_to_json(const Observation& observation) {
  json::OrderedNode out = json::OrderedNode::object();
  out["debugger"] = observation.debugger ? value_to_json(*observation.debugger)
                                         : json::OrderedNode(nullptr);
  out["filtered"] = observation.filtered;
  return out;
}

std::expected<Value, ReadFailure> read_value(const Node& node) {
  if (node.is_array()) {
    if (node.size() != 2) return std::unexpected(ReadFailure::wrong_length);
    return make_value(node[0], node[1]);
  }
  if (!node.is_object()) return std::unexpected(ReadFailure::wrong_type);
  if (!json::has_only_members(node, {"kind", "bytes"})) {
    return std::unexpected(ReadFailure::unknown_member);
  }
  const Node* kind = json::member(node, "kind");
  const Node* bytes = json::member(node, "bytes");
  if (kind == nullptr || bytes == nullptr) return std::unexpected(ReadFailure::missing_member);
  return make_value(*kind, *bytes);
}

std::expected<Observation, ReadFailure> read_observation(const Node& node) {
  if (node.is_array()) {
    if (node.size() != 2) return std::unexpected(ReadFailure::wrong_length);
    return make_observation(&node[0], node[1]);
  }
  if (!node.is_object()) return std::unexpected(ReadFailure::wrong_type);
  if (!json::has_only_members(node, {"debugger", "filtered"})) {
    return std::unexpected(ReadFailure::unknown_member);
  }
  const Node* filtered = json::member(node, "filtered");
  if (filtered == nullptr) return std::unexpected(ReadFailure::missing_member);
  return make_observation(json::member(node, "debugger"), *filtered);
}

Value expected_debugger_value(std::u16string_view folder) {
  const std::u16string path = text::join_path(folder, util::launcher_file_name);

  std::u16string command = text::quote_command_argument(text::replace_unpaired_surrogates(path));
  command.push_back(u' ');
  command.append(task_manager_option);

  Value value{reg_sz, {}};
  value.bytes.reserve(2 * (command.size() + 1));
  for (const char16_t unit : command) {
    value.bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    value.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  value.bytes.push_back(0);
  value.bytes.push_back(0);
  return value;
}

}  // namespace nevik::taskmgr
