/*
 * Pins how an observation, an optional registry value plus a filtered flag, is compared, read from
 * JSON and written back, and how the expected debugger value is built. That value is checked down
 * to its UTF-16 bytes, because equality compares kind and bytes with no normalising. Reading goes
 * through read_text, which runs the strict parser and then the reader and folds both kinds of
 * failure into one comparable outcome. The writing test sends its output back through the same
 * path, so writer and reader have to agree.
 */
#include "taskmgr/observation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/registry_printers.h"
#include "contract/registry_values.h"

namespace nevik::taskmgr {

// Kept outside the unnamed namespace so that gtest finds it by argument-dependent lookup and
// prints a failed comparison as JSON.
void PrintTo(const Observation& observation, std::ostream* out) {
  *out << json::write_pretty(observation_to_json(observation));
}

namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::utf16_bytes;
using testing::utf16_terminated;

TEST(ExpectedDebuggerValue, UsualPrivilegedFolder) {
  const Value value = expected_debugger_value(u"C:\\Program Files\\Nevik Privileged");
  const Bytes expected = utf16_terminated(
      u"\"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-launcher.exe\" --task-manager");
  // The command line has 77 UTF-16 units, which take 154 bytes, and the terminating null adds 2.
  // Checking the size separately guards against a fault in the helper that builds the expectation.
  ASSERT_EQ(expected.size(), 156u);
  // Kind 1 is REG_SZ.
  EXPECT_EQ(value.kind, 1u);
  EXPECT_EQ(value.bytes, expected);
}

TEST(ExpectedDebuggerValue, SeparatorIsAddedOnlyWhenMissing) {
  const Value plain = expected_debugger_value(u"C:\\A");
  EXPECT_EQ(plain, expected_debugger_value(u"C:\\A\\"));
  EXPECT_EQ(plain.bytes,
            utf16_terminated(u"\"C:\\A\\nevik-taskmgr-launcher.exe\" --task-manager"));
  // A forward slash counts as a separator but is kept as written.
  EXPECT_EQ(expected_debugger_value(u"C:/A/").bytes,
            utf16_terminated(u"\"C:/A/nevik-taskmgr-launcher.exe\" --task-manager"));
  // A folder ending in a backslash gains none, so the quoting doubles nothing.
  EXPECT_EQ(expected_debugger_value(u"C:\\").bytes,
            utf16_terminated(u"\"C:\\nevik-taskmgr-launcher.exe\" --task-manager"));
}

TEST(ExpectedDebuggerValue, UnpairedSurrogateBecomesReplacementCharacter) {
  // 0xD800 is a high surrogate with no low surrogate after it, so it is not valid UTF-16.
  const std::u16string folder = u"C:\\A" + std::u16string(1, char16_t{0xD800});
  Bytes expected = utf16_bytes(u"\"C:\\A");
  // U+FFFD in little-endian order. The expectation is pieced together from bytes because the
  // replacement has to be visible in the result.
  expected.insert(expected.end(), {0xFD, 0xFF});
  const Bytes rest = utf16_bytes(u"\\nevik-taskmgr-launcher.exe\" --task-manager");
  expected.insert(expected.end(), rest.begin(), rest.end());
  // The terminator is added by hand, since utf16_bytes leaves it out.
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(expected_debugger_value(folder).bytes, expected);

  // A valid pair is kept as it is.
  const Value astral = expected_debugger_value(u"C:\\\U0001F600");
  // U+1F600 is the pair D83D DE00, each unit stored low byte first.
  const Bytes pair = {0x3D, 0xD8, 0x00, 0xDE};
  // The opening quote, the drive letter, the colon and the backslash are four units, so the pair
  // starts at byte 8 and ends before byte 12.
  EXPECT_EQ(Bytes(astral.bytes.begin() + 8, astral.bytes.begin() + 12), pair);
}

TEST(Equality, IsByteForByte) {
  const Value expected = expected_debugger_value(u"C:\\A");
  Value expand = expected;
  // Kind 2 is REG_EXPAND_SZ; the same bytes under another kind are a different value.
  expand.kind = 2;
  Value extra_nul = expected;
  extra_nul.bytes.insert(extra_nul.bytes.end(), {0, 0});
  Value no_nul = expected;
  no_nul.bytes.resize(no_nul.bytes.size() - 2);
  Value lower_case = expected;
  // Bytes 0 and 1 hold the opening quote, so byte 2 is the low half of the drive letter. Windows
  // would take both spellings for the same path, but equality must not.
  lower_case.bytes[2] = 'c';  // the drive letter

  EXPECT_EQ(expected, expected_debugger_value(u"C:\\A"));
  EXPECT_NE(expected, expand);
  EXPECT_NE(expected, extra_nul);
  EXPECT_NE(expected, no_nul);
  EXPECT_NE(expected, lower_case);
  EXPECT_NE(expected, expected_debugger_value(u"C:/A"));

  // The parentheses around the right-hand side keep the commas inside the braces from splitting
  // the macro's arguments.
  EXPECT_EQ(Observation{}, (Observation{std::nullopt, false}));
  EXPECT_NE(Observation{}, (Observation{std::nullopt, true}));
  // A value that is present but has no bytes is not the same as no value.
  EXPECT_NE(Observation{}, (Observation{Value{1, {}}, false}));
  EXPECT_EQ((Observation{expected, true}), (Observation{expected_debugger_value(u"C:\\A\\"), true}));
  EXPECT_NE((Observation{expected, false}), (Observation{expand, false}));
}

// The outcome of parsing then reading a text: an observation, a read
// fault, or a parse error.
using Outcome = std::variant<Observation, json::Fault, json::ParseError>;

// The parser goes first, so a syntax error or a duplicate member is reported as a ParseError and
// the reader never sees that text. For example, a repeated filtered member gives duplicate_member,
// while an empty object parses and then gives the fault field_missing.
Outcome read_text(std::string_view text) {
  const auto node = json::parse_strict(text);
  if (!node) return node.error();
  auto observation = read_observation(*node);
  if (!observation) return observation.error();
  return *observation;
}

// Fixes which texts are accepted and which fault each of the others gives. The debugger member may
// be left out, which means the same as null, but filtered is required, and so are kind and bytes
// inside a value. Unknown members are refused, and names are case-sensitive.
TEST(ReadObservation, StrictCases) {
  const Observation clean{};
  const Observation a_value{Value{1, {65, 0}}, true};
  struct Case {
    std::string_view text;
    Outcome expected;
  };
  // In the array form position replaces the name: debugger then filtered, kind then bytes, with
  // the exact length required. Kind takes 0 to 4294967295 and a byte 0 to 255; one step outside
  // gives out_of_range, and so does 2 to the 64th, which still parses. A scalar gives
  // not_an_object as the whole text but wrong_type as the debugger member.
  const Case cases[] = {
      {R"({"debugger": null, "filtered": false})", clean},
      {R"({"filtered": false})", clean},
      {R"({"filtered": true})", Observation{std::nullopt, true}},
      {R"({"filtered": true, "debugger": {"bytes": [65, 0], "kind": 1}})", a_value},
      {R"({"debugger": {"kind": 1, "bytes": []}, "filtered": false})",
       Observation{Value{1, {}}, false}},
      {R"({"debugger": {"kind": 4294967295, "bytes": [0, 255]}, "filtered": false})",
       Observation{Value{4294967295u, {0, 255}}, false}},
      {R"({"debugger": {"kind": -0, "bytes": [-0]}, "filtered": false})",
       Observation{Value{0, {0}}, false}},
      // Array forms, at either level.
      {R"([null, false])", clean},
      {R"([[1, [65, 0]], true])", a_value},
      {R"({"debugger": [1, [65, 0]], "filtered": true})", a_value},
      {R"([{"kind": 1, "bytes": [65, 0]}, true])", a_value},
      {R"([])", json::Fault::wrong_length},
      {R"([false])", json::Fault::wrong_length},
      {R"([null, false, false])", json::Fault::wrong_length},
      {R"([[1], false])", json::Fault::wrong_length},
      {R"([[1, [], 2], false])", json::Fault::wrong_length},
      {R"([false, null])", json::Fault::wrong_type},
      // Members.
      {R"({"debugger": null})", json::Fault::field_missing},
      {R"({})", json::Fault::field_missing},
      {R"({"debugger": {"kind": 1}, "filtered": false})", json::Fault::field_missing},
      {R"({"debugger": {"bytes": []}, "filtered": false})", json::Fault::field_missing},
      {R"({"debugger": {}, "filtered": false})", json::Fault::field_missing},
      {R"({"debugger": null, "filtered": false, "extra": 1})", json::Fault::unknown_member},
      {R"({"filtered": false, "Debugger": null})", json::Fault::unknown_member},
      {R"({"debugger": {"kind": 1, "bytes": [], "data": 0}, "filtered": false})",
       json::Fault::unknown_member},
      {R"({"filtered": false, "filtered": false})", json::ParseError::duplicate_member},
      {R"({"debugger": {"kind": 1, "bytes": [], "kind": 1}, "filtered": false})",
       json::ParseError::duplicate_member},
      // Types and ranges.
      {R"({"debugger": {"kind": 1, "bytes": [256]}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": 1, "bytes": [-1]}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": -1, "bytes": []}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": 4294967296, "bytes": []}, "filtered": false})",
       json::Fault::out_of_range},
      // A number that is not written as an integer is of the right JSON type
      // but outside the field's integers, as in every record reader.
      {R"({"debugger": {"kind": 1.0, "bytes": []}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": 1.5, "bytes": []}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": 1e0, "bytes": []}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": 1, "bytes": [1.0]}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": 1, "bytes": [2.0]}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": 1, "bytes": [18446744073709551616]}, "filtered": false})", json::Fault::out_of_range},
      {R"({"debugger": {"kind": "1", "bytes": []}, "filtered": false})", json::Fault::wrong_type},
      {R"({"debugger": {"kind": 1, "bytes": ["A"]}, "filtered": false})", json::Fault::wrong_type},
      {R"({"debugger": {"kind": 1, "bytes": [[1]]}, "filtered": false})", json::Fault::wrong_type},
      {R"({"debugger": {"kind": 1, "bytes": null}, "filtered": false})", json::Fault::wrong_type},
      {R"({"debugger": {"kind": 1, "bytes": "QQA="}, "filtered": false})", json::Fault::wrong_type},
      {R"({"debugger": false, "filtered": false})", json::Fault::wrong_type},
      {R"({"debugger": 1, "filtered": false})", json::Fault::wrong_type},
      {R"({"filtered": 0})", json::Fault::wrong_type},
      {R"({"filtered": "false"})", json::Fault::wrong_type},
      {R"({"filtered": null})", json::Fault::wrong_type},
      {R"(null)", json::Fault::not_an_object},
      {R"("filtered")", json::Fault::not_an_object},
      {R"({"filtered": false} x)", json::ParseError::syntax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_text(c.text), c.expected) << "text: " << std::string(c.text);
  }
}

TEST(ReadValue, StandsAlone) {
  const auto node = json::parse_strict(R"({"kind": 4, "bytes": [1, 0, 0, 0]})");
  ASSERT_TRUE(node);
  // Kind 4 is REG_DWORD, here the number 1 in little-endian order.
  EXPECT_EQ(read_value(*node), (Value{4, {1, 0, 0, 0}}));
  // Null means no value only as the debugger member of an observation; read on its own it is a
  // fault.
  EXPECT_EQ(read_value(json::Node(nullptr)), std::unexpected(json::Fault::not_an_object));
}

TEST(WriteObservation, PrettyLayoutAndRoundTrip) {
  // Compared as whole text, so member order, the two-space indent and the lack of a final newline
  // are all fixed.
  EXPECT_EQ(json::write_pretty(observation_to_json(Observation{Value{1, {34, 0}}, true})),
            "{\n"
            "  \"debugger\": {\n"
            "    \"kind\": 1,\n"
            "    \"bytes\": [\n"
            "      34,\n"
            "      0\n"
            "    ]\n"
            "  },\n"
            "  \"filtered\": true\n"
            "}");
  // An absent value is written out as null, although the reader would accept the member being left
  // out.
  EXPECT_EQ(json::write_pretty(observation_to_json(Observation{})),
            "{\n  \"debugger\": null,\n  \"filtered\": false\n}");
  EXPECT_EQ(json::write_pretty(value_to_json(Value{7, {}})), "{\n  \"kind\": 7,\n  \"bytes\": []\n}");

  // The samples cover an absent, an empty and a real value, the largest kind, and bytes on both
  // sides of 127, where signed handling would show.
  const Observation samples[] = {
      Observation{},
      Observation{std::nullopt, true},
      Observation{Value{1, {}}, false},
      Observation{Value{4294967295u, {0, 1, 127, 128, 254, 255}}, true},
      Observation{expected_debugger_value(u"C:\\Program Files\\Nevik Privileged"), false},
  };
  for (const Observation& sample : samples) {
    const std::string text = json::write_pretty(observation_to_json(sample));
    // Wrapping the sample in Outcome makes a fault or parse error compare unequal, so a failed
    // read is reported as a mismatch along with the text.
    EXPECT_EQ(read_text(text), Outcome(sample)) << text;
  }
}

}  // namespace
}  // namespace nevik::taskmgr
