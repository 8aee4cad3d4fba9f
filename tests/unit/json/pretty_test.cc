/*
 * Holds write_pretty to exact strings for small OrderedNode trees: two spaces for each level, one
 * member or element a line, empty containers closed at once and no newline at the end. The last
 * test feeds the output to parse_strict, so the writer and the strict reader must agree.
 */
#include "json/pretty.h"

#include <gtest/gtest.h>

#include <string>

namespace nevik::json {
namespace {

TEST(WritePretty, NestedRecordHasTheExactLayout) {
  OrderedNode inner = OrderedNode::object();
  inner["kind"] = 1u;
  inner["bytes"] = OrderedNode::array({34, 0});
  OrderedNode before = OrderedNode::object();
  before["debugger"] = nullptr;
  before["filtered"] = false;

  OrderedNode record = OrderedNode::object();
  // Deliberately not in alphabetical order: the writer keeps insertion order.
  record["version"] = 1u;
  // Of these characters the quote, the backslash and the controls below 0x20 come out escaped; the
  // slash and 0x7F pass through as they are.
  record["owner"] = "q\"b\\s/\x01\n\t\x7F";
  record["image"] = "caf\xC3\xA9 \xF0\x9F\x98\x80";
  record["before"] = before;
  record["replacement"] = inner;
  record["empty"] = OrderedNode::array();
  record["none"] = OrderedNode::object();
  record["negative"] = -5;
  record["phase"] = "active";

  const std::string expected =
      "{\n"
      "  \"version\": 1,\n"
      "  \"owner\": \"q\\\"b\\\\s/\\u0001\\n\\t\x7F\",\n"
      "  \"image\": \"caf\xC3\xA9 \xF0\x9F\x98\x80\",\n"
      "  \"before\": {\n"
      "    \"debugger\": null,\n"
      "    \"filtered\": false\n"
      "  },\n"
      "  \"replacement\": {\n"
      "    \"kind\": 1,\n"
      "    \"bytes\": [\n"
      "      34,\n"
      "      0\n"
      "    ]\n"
      "  },\n"
      "  \"empty\": [],\n"
      "  \"none\": {},\n"
      "  \"negative\": -5,\n"
      "  \"phase\": \"active\"\n"
      "}";
  EXPECT_EQ(write_pretty(record), expected);
}

TEST(WritePretty, TopLevelScalarsAndEmptyContainers) {
  EXPECT_EQ(write_pretty(OrderedNode::array()), "[]");
  EXPECT_EQ(write_pretty(OrderedNode::object()), "{}");
  EXPECT_EQ(write_pretty(OrderedNode(nullptr)), "null");
  EXPECT_EQ(write_pretty(OrderedNode::array({OrderedNode::array(), true})), "[\n  [],\n  true\n]");
}

TEST(WritePretty, InvalidUtf8IsReplacedNotFatal) {
  OrderedNode record = OrderedNode::object();
  // Two literals, because a hex escape takes every hex digit after it and would swallow the b. The
  // stray 0xFF and the cut-off 0xC3 each become U+FFFD, the bytes EF BF BD.
  record["text"] = "a\xFF" "b\xC3";
  EXPECT_EQ(write_pretty(record), "{\n  \"text\": \"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"\n}");
}

TEST(WritePretty, OutputParsesBackStrictly) {
  OrderedNode record = OrderedNode::object();
  record["z"] = OrderedNode::array({0, 255, OrderedNode::object({{"k", "\xE2\x82\xAC"}})});
  // The highest 32-bit value, 2^32 - 1, which a signed 32-bit path would lose.
  record["a"] = 4294967295u;
  const auto parsed = parse_strict(write_pretty(record));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["z"][2]["k"], "\xE2\x82\xAC");
  EXPECT_EQ(as_u32((*parsed)["a"]), 4294967295u);
}

}  // namespace
}  // namespace nevik::json
