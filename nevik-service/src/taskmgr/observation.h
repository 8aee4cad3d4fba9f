#pragma once
// The IFEO key of taskmgr.exe as the programs see it, and the Debugger value
// that an installation writes there. Registry data is never interpreted:
// values are compared by type and raw bytes, nothing is normalised.

#include "json/fields.h"
#include "json/pretty.h"
#include "json/strict.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace nevik::taskmgr {

// One registry value exactly as the registry returns it.
struct Value {
  std::uint32_t kind = 0;           // the registry type (1 = REG_SZ, 2 = REG_EXPAND_SZ, ...)
  std::vector<std::uint8_t> bytes;  // the data as stored, terminating NULs included

  friend bool operator==(const Value&, const Value&) = default;
};

// What was seen in the IFEO key. The default value is the clean key.
struct Observation {
  std::optional<Value> debugger;  // absent when the key or the value does not exist
  bool filtered = false;          // the key has a subkey or a UseFilter value

  friend bool operator==(const Observation&, const Observation&) = default;
};

// {"kind": ..., "bytes": [...]} and {"debugger": ... or null, "filtered": ...},
// members in that order, ready to be nested in a record or written alone.
json::OrderedNode value_to_json(const Value& value);
json::OrderedNode observation_to_json(const Observation& observation);

// Strict reading of the forms above, or of the array form that lists the
// member values in the same order. In the object form of an observation a
// missing "debugger" reads as absent. Duplicated members are refused by
// json::parse_strict before a Node exists. Any fault makes the record that
// holds the form unreadable.
json::Read<Value> read_value(const json::Node& node);
json::Read<Observation> read_observation(const json::Node& node);

// The launch command that an installation in `folder` registers as the
// Debugger value: the quoted launcher path followed by " --task-manager", as
// REG_SZ in UTF-16LE with one terminating NUL. Unpaired surrogates in the
// folder become U+FFFD. Never fails.
Value expected_debugger_value(std::u16string_view folder);

}  // namespace nevik::taskmgr
