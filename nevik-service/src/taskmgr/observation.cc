/*
 * Converts registry values and observations to JSON and back, and builds the Debugger value that
 * belongs to an installation folder. The observation functions delegate their debugger member to
 * the value functions, and each reader gives up at its first fault. The built value is a plain
 * Value, so it can be compared with a recorded one by type and bytes alone, which makes every byte
 * of its layout significant.
 */
#include "taskmgr/observation.h"

#include "base/try.h"
#include "text/command_line.h"
#include "text/path.h"
#include "text/utf.h"
#include "util/known_folders.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace nevik::taskmgr {
namespace {

constexpr std::uint32_t reg_sz = 1;
constexpr std::u16string_view task_manager_option = u"--task-manager";

using json::Fault;
using json::Node;
using json::Read;

// These orders define the array forms and must match the bindings in the two readers.
constexpr std::array<std::string_view, 2> value_members{"kind", "bytes"};
constexpr std::array<std::string_view, 2> observation_members{"debugger", "filtered"};

Read<std::vector<std::uint8_t>> read_bytes(const Node& node) {
  if (!node.is_array()) return std::unexpected(Fault::wrong_type);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(node.size());
  for (const Node& element : node) {
    // One unacceptable element fails the whole array; no partial data is returned.
    bytes.push_back(NEVIK_TRY(json::to_u8(element)));
  }
  return bytes;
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
  // An absent value is written as an explicit null, so the written object has both members either
  // way.
  out["debugger"] = observation.debugger ? value_to_json(*observation.debugger)
                                         : json::OrderedNode(nullptr);
  out["filtered"] = observation.filtered;
  return out;
}

Read<Value> read_value(const Node& node) {
  auto members = NEVIK_TRY(json::record_members(node, value_members));
  const auto [kind_node, bytes_node] = members;
  if (kind_node == nullptr || bytes_node == nullptr) return std::unexpected(Fault::field_missing);
  auto kind = NEVIK_TRY(json::to_u32(*kind_node));
  auto bytes = NEVIK_TRY(read_bytes(*bytes_node));
  return Value{kind, std::move(bytes)};
}

Read<Observation> read_observation(const Node& node) {
  auto members = NEVIK_TRY(json::record_members(node, observation_members));
  const auto [debugger_node, filtered_node] = members;
  if (filtered_node == nullptr) return std::unexpected(Fault::field_missing);
  Observation observation;
  // Both a missing member and a null leave debugger empty; filtered, by contrast, is mandatory.
  if (debugger_node != nullptr && !debugger_node->is_null()) {
    observation.debugger = NEVIK_TRY(json::read_nested(*debugger_node, read_value));
  }
  observation.filtered = NEVIK_TRY(json::to_bool(*filtered_node));
  return observation;
}

Value expected_debugger_value(std::u16string_view folder) {
  const std::u16string path = text::join_path(folder, util::launcher_file_name);

  std::u16string command = text::quote_command_argument(text::replace_unpaired_surrogates(path));
  command.push_back(u' ');
  command.append(task_manager_option);

  Value value{reg_sz, {}};
  // Two bytes per unit plus two for the terminator: a command of 50 units takes 102 bytes.
  value.bytes.reserve(2 * (command.size() + 1));
  for (const char16_t unit : command) {
    // Low byte first, so u'-' (0x002D) is stored as 2D 00.
    value.bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    value.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  value.bytes.push_back(0);
  value.bytes.push_back(0);
  return value;
}

}  // namespace nevik::taskmgr
