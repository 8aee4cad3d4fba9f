#pragma once
// Strict reading of JSON records. nlohmann/json tokenises and validates the
// text; the rules that make a record strict sit here, shared by every record
// reader: no byte-order mark, no NUL byte, no duplicated member, a nesting
// limit, nothing but white space after the value, exact integer ranges.
//
// nlohmann/json is only ever included through this header, so every
// translation unit sees it in its non-throwing configuration.

#ifndef JSON_NOEXCEPTION
#define JSON_NOEXCEPTION 1
#endif
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace nevik::json {

using Node = nlohmann::json;

enum class ParseError {
  byte_order_mark,   // the text starts with EF BB BF
  nul_byte,          // the text holds a NUL byte anywhere
  syntax,            // not one well-formed JSON value, or text after it
  duplicate_member,  // an object names one member twice
  too_deep,          // objects and arrays nested deeper than allowed
};

inline constexpr std::size_t default_max_depth = 64;

// Parses one complete JSON text. An object or array at the top counts as
// depth 1.
std::expected<Node, ParseError> parse_strict(std::string_view text,
                                             std::size_t max_depth = default_max_depth);

// Member lookup; null when `object` is not an object or has no such member.
const Node* member(const Node& object, std::string_view name);

// True when every member of `object` is one of `allowed`.
bool has_only_members(const Node& object, std::initializer_list<std::string_view> allowed);

// Exact integers: a JSON number written without fraction or exponent, in
// range. Anything else (a float, a string, out of range) gives none.
std::optional<std::uint32_t> as_u32(const Node& node);
std::optional<std::int32_t> as_i32(const Node& node);
std::optional<std::uint8_t> as_u8(const Node& node);

// A JSON string's UTF-8 text; null for any other type.
const std::string* as_string(const Node& node);

// A JSON boolean; none for any other type.
std::optional<bool> as_bool(const Node& node);

}  // namespace nevik::json
