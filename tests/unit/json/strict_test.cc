/*
 * Pins down what parse_strict accepts, which ParseError it gives for the rest, and how the typed
 * accessors read the resulting tree. Refusals go through error_of, which reduces a parse to its
 * error or nothing, while tests of accepted text look into the tree itself. Range and type
 * mismatches are no parse errors: the text parses, and the accessor then gives an empty optional
 * or a null pointer.
 */
#include "json/strict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nevik::json {
namespace {

using namespace std::string_view_literals;

// An accepted text gives nothing, so a single comparison covers both outcomes: a case that expects
// an error also fails when the text parses.
std::optional<ParseError> error_of(std::string_view text, std::size_t max_depth = default_max_depth) {
  const auto parsed = parse_strict(text, max_depth);
  if (parsed) return std::nullopt;
  return parsed.error();
}

// A depth of 3 gives "[[[]]]": the innermost array is empty, so the depth is exactly the number of
// opening brackets.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseStrict, RefusesWhatTheTokeniserWouldLetThrough) {
  struct Case {
    std::string_view text;
    ParseError error;
  };
  // The sv suffix keeps the length of each literal, so "{}\0x" stays four bytes; read as a C
  // string it would end at the NUL and pass as a valid "{}". A mark with nothing after it is still
  // reported as the mark, not as empty text, and a repeated name is refused even when both values
  // are equal.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}"sv, ParseError::byte_order_mark},
      {"\xEF\xBB\xBF"sv, ParseError::byte_order_mark},
      {"{}\0x"sv, ParseError::nul_byte},
      {"{}\0"sv, ParseError::nul_byte},
      {"\0{}"sv, ParseError::nul_byte},
      {"{\"a\": \"x\0y\"}"sv, ParseError::nul_byte},
      {"{\"a\": 1, \"a\": 1}"sv, ParseError::duplicate_member},
      {"{\"a\": 1, \"b\": {\"c\": 1, \"c\": 2}}"sv, ParseError::duplicate_member},
      {"[{\"x\": [{\"d\": null, \"e\": 0, \"d\": 1}]}]"sv, ParseError::duplicate_member},
      {"{\"a\": {}, \"a\": {}}"sv, ParseError::duplicate_member},
      {"{} x"sv, ParseError::syntax},
      {"{}{}"sv, ParseError::syntax},
      {"1 2"sv, ParseError::syntax},
      {""sv, ParseError::syntax},
      {"  "sv, ParseError::syntax},
      {"{\"a\": 1,}"sv, ParseError::syntax},
      {"[1,]"sv, ParseError::syntax},
      {"{\"a\": 1} // c"sv, ParseError::syntax},
      {"/* c */ {}"sv, ParseError::syntax},
      {"{'a': 1}"sv, ParseError::syntax},
      {"01"sv, ParseError::syntax},
      {"\"\xC3\""sv, ParseError::syntax},         // truncated UTF-8
      {"\"\xED\xA0\x80\""sv, ParseError::syntax}, // encoded surrogate
      {"\"\\ud800\""sv, ParseError::syntax},       // unpaired escaped surrogate
      {"\"a\x01\""sv, ParseError::syntax},         // raw control character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text), c.error) << "text: " << std::string(c.text);
  }
}

// Names are compared within one object only. The outer "k" comes after four inner ones have
// closed, so names left over from a finished object would show up here as a false duplicate.
TEST(ParseStrict, AcceptsEqualNamesInDifferentObjects) {
  const auto parsed = parse_strict(R"({"a": {"k": 1}, "b": {"k": 2}, "c": [{"k": 3}, {"k": 4}], "k": 5})");
  ASSERT_TRUE(parsed) << static_cast<int>(parsed.error());
  EXPECT_EQ((*parsed)["b"]["k"], 2);
  EXPECT_EQ((*parsed)["c"][1]["k"], 4);
  EXPECT_EQ((*parsed)["k"], 5);
}

TEST(ParseStrict, BuildsTheWholeTree) {
  const auto parsed = parse_strict(" \t\r\n{\"s\": \"\\u00e9\\n\", \"n\": null, \"t\": true, "
                                   "\"a\": [1, -2, 2.5, [], {}], \"e\": \"\"} \n");
  ASSERT_TRUE(parsed);
  const Node expected = {{"s", "\xC3\xA9\n"},
                         {"n", nullptr},
                         {"t", true},
                         {"a", {1, -2, 2.5, Node::array(), Node::object()}},
                         {"e", ""}};
  EXPECT_EQ(*parsed, expected);
}

TEST(ParseStrict, DepthLimitCountsTheTopContainerAsOne) {
  EXPECT_EQ(error_of(nested_arrays(64)), std::nullopt);
  EXPECT_EQ(error_of(nested_arrays(65)), ParseError::too_deep);
  EXPECT_EQ(error_of(nested_arrays(3), 3), std::nullopt);
  EXPECT_EQ(error_of(nested_arrays(4), 3), ParseError::too_deep);
  // Two objects and one array make three levels; the number inside adds none, whereas the empty
  // object in the next case is a fourth.
  EXPECT_EQ(error_of(R"({"a": {"b": [1]}})", 3), std::nullopt);
  EXPECT_EQ(error_of(R"({"a": {"b": [{}]}})", 3), ParseError::too_deep);
  // Siblings do not add up: only the nesting counts.
  EXPECT_EQ(error_of(R"([[1], [2], {"x": [3]}])", 3), std::nullopt);
  // A scalar opens no container, so it passes even with a limit of 0.
  EXPECT_EQ(error_of("7", 0), std::nullopt);
  EXPECT_EQ(error_of("[]", 0), ParseError::too_deep);
  // Far beyond the limit the refusal is still orderly.
  EXPECT_EQ(error_of(std::string(100000, '[')), ParseError::too_deep);
}

TEST(ParseStrict, ReportsTheFirstFaultItMeets) {
  // A duplicate before a syntax error is reported as the duplicate.
  EXPECT_EQ(error_of(R"({"a": 1, "a": 2, )"), ParseError::duplicate_member);
  // The object and three arrays reach depth 4 before the second "a" is read, so the depth error
  // comes first.
  EXPECT_EQ(error_of(R"({"a": [[[1]]], "a": 2})", 3), ParseError::too_deep);
}

TEST(Integers, AreExactAndInRange) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> u32;
    std::optional<std::int32_t> i32;
    std::optional<std::uint8_t> u8;
  };
  // The rows sit on both sides of each type's limits, where a plain cast would wrap: 256 would
  // become 0 as a u8, and 4294967296 would become 0 as a u32. A fraction or an exponent rules a
  // number out even when its value is whole, as in 1.0 and 1E0, yet -0 counts as the integer 0.
  const Case cases[] = {
      {"0", 0u, 0, 0},
      {"-0", 0u, 0, 0},
      {"255", 255u, 255, 255},
      {"256", 256u, 256, std::nullopt},
      {"-1", std::nullopt, -1, std::nullopt},
      {"2147483647", 2147483647u, 2147483647, std::nullopt},
      {"2147483648", 2147483648u, std::nullopt, std::nullopt},
      {"-2147483648", std::nullopt, INT32_MIN, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt, std::nullopt},
      {"4294967295", 4294967295u, std::nullopt, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt, std::nullopt},
      {"1E0", std::nullopt, std::nullopt, std::nullopt},
      {"-0.0", std::nullopt, std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_strict(c.text);
    // Every row must parse, even a number beyond 64 bits such as 18446744073709551616; only the
    // accessors turn it down.
    ASSERT_TRUE(parsed) << std::string(c.text);
    EXPECT_EQ(as_u32(*parsed), c.u32) << std::string(c.text);
    EXPECT_EQ(as_i32(*parsed), c.i32) << std::string(c.text);
    EXPECT_EQ(as_u8(*parsed), c.u8) << std::string(c.text);
  }
}

TEST(Accessors, GiveNothingForTheWrongType) {
  const auto parsed = parse_strict(R"({"s": "text", "b": false, "n": null, "o": {"x": 1}})");
  ASSERT_TRUE(parsed);
  const Node& root = *parsed;

  ASSERT_NE(member(root, "s"), nullptr);
  ASSERT_NE(as_string(*member(root, "s")), nullptr);
  EXPECT_EQ(*as_string(*member(root, "s")), "text");
  EXPECT_EQ(as_string(*member(root, "b")), nullptr);
  // A present false must stay distinct from the empty optional that the null and the string give.
  EXPECT_EQ(as_bool(*member(root, "b")), false);
  EXPECT_EQ(as_bool(*member(root, "n")), std::nullopt);
  EXPECT_EQ(as_bool(*member(root, "s")), std::nullopt);
  EXPECT_EQ(member(root, "missing"), nullptr);
  EXPECT_EQ(member(*member(root, "s"), "s"), nullptr);
  // An array has no members, so "0" is not taken as an index.
  EXPECT_EQ(member(Node::array({1}), "0"), nullptr);

  // The list names what is allowed, not what is required: order does not matter and "extra" may be
  // absent, but a member outside the list fails.
  EXPECT_TRUE(has_only_members(root, {"s", "b", "n", "o"}));
  EXPECT_TRUE(has_only_members(root, {"o", "n", "b", "s", "extra"}));
  EXPECT_FALSE(has_only_members(root, {"s", "b", "n"}));
  EXPECT_TRUE(has_only_members(Node::object(), {}));
  // An array is refused although it holds nothing that could break the list; the empty object
  // above passes.
  EXPECT_FALSE(has_only_members(Node::array(), {"s"}));
}

}  // namespace
}  // namespace nevik::json
