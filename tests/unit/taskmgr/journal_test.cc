/*
 * Checks how a recovery record is written and read, and which file names count as a window image
 * name. Written text is compared with a golden file and a literal layout, then parsed again to
 * show that nothing is lost. Many parser cases start from one valid text and swap a single member,
 * so an unexpected result points at that member. Journal or fault is folded into one comparable
 * value where a test needs to compare both. The tests share only constants and helper functions,
 * so their order doesn't matter.
 */
#include "taskmgr/journal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "taskmgr/journal_samples.h"

namespace nevik::taskmgr {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Journal's own
// namespace. Inside the unnamed namespace below it would not be found, and a failed comparison
// would print raw bytes instead of the record's text.
void PrintTo(const Journal& journal, std::ostream* out) { *out << journal_text(journal); }

namespace {

using json::Fault;
using testing::active_journal;
using testing::read_fixture;

TEST(JournalText, EqualsTheGoldenFileByteForByte) {
  const std::string golden = read_fixture("journal-active.json");
  // A fixture that can't be opened reads as an empty string, so this stops the test before a
  // missing file shows up as a difference in the text.
  ASSERT_FALSE(golden.empty());
  // The fixture is read in binary mode, so converted line endings or a newline added after the
  // last brace make this fail.
  EXPECT_EQ(journal_text(active_journal()), golden);

  const auto read_back = parse_journal(golden);
  // Has to be an ASSERT: the next check dereferences the result, which is undefined when it holds
  // an error.
  ASSERT_TRUE(read_back.has_value()) << json::fault_name(read_back.error());
  EXPECT_EQ(*read_back, active_journal());
}

TEST(JournalText, NestedLayoutEscapesAndEmptyBytes) {
  // The version is 2^32 - 1, the largest one the parser tests accept. The space after \x7F
  // matters, because a hex escape takes every hex digit that follows and would otherwise swallow
  // the "caf".
  const Journal journal{
      .version = 4294967295u,
      .owner = "q\"b\\s/\x01\n\x7F caf\xC3\xA9",
      .image = "",
      .before = Observation{Value{2, {255, 0}}, true},
      .replacement = Value{0, {}},
      .phase = Phase::restored,
  };
  EXPECT_EQ(journal_text(journal),
            "{\n"
            "  \"version\": 4294967295,\n"
            "  \"owner\": \"q\\\"b\\\\s/\\u0001\\n\x7F caf\xC3\xA9\",\n"
            "  \"image\": \"\",\n"
            "  \"before\": {\n"
            "    \"debugger\": {\n"
            "      \"kind\": 2,\n"
            "      \"bytes\": [\n"
            "        255,\n"
            "        0\n"
            "      ]\n"
            "    },\n"
            "    \"filtered\": true\n"
            "  },\n"
            "  \"replacement\": {\n"
            "    \"kind\": 0,\n"
            "    \"bytes\": []\n"
            "  },\n"
            "  \"phase\": \"restored\"\n"
            "}");
  // Compares the whole result with a plain Journal, which is equal only if parsing succeeded, so a
  // refusal fails the check without being dereferenced.
  EXPECT_EQ(parse_journal(journal_text(journal)), journal);
}

TEST(Phase, NamesAreTheRecordsTexts) {
  // A new phase needs a row here; the loop below checks its name, its reading and its writing, and
  // nothing reports a phase left out of the table.
  const std::pair<Phase, std::string_view> names[] = {
      {Phase::prepared, "prepared"},
      {Phase::active, "active"},
      {Phase::restoring, "restoring"},
      {Phase::restored, "restored"},
  };
  for (const auto& [phase, name] : names) {
    EXPECT_EQ(phase_name(phase), name);
    Journal journal = active_journal();
    journal.phase = phase;
    // The raw string ends just after the opening quote of the phase value; the name, its closing
    // quote and the brace are appended. The nested records use their array forms inside an object,
    // which the parser accepts.
    const std::string text = R"({"version": 1, "owner": "o", "image": "i", "before": [null, false],
                                 "replacement": [1, []], "phase": ")" +
                             std::string(name) + "\"}";
    const auto read = parse_journal(text);
    ASSERT_TRUE(read.has_value()) << name;
    EXPECT_EQ(read->phase, phase);
    // The search includes both quotes around the name, so a longer name that merely starts with
    // the expected one doesn't match.
    EXPECT_NE(journal_text(journal).find("\"phase\": \"" + std::string(name) + "\""), std::string::npos);
  }
}

// The outcome of reading a text: a journal or the fault that refused it.
using Outcome = std::variant<Journal, Fault>;

// Turns the parser's result into a variant. Variants holding different alternatives are unequal,
// so an unexpected fault is reported as a mismatch with the expected journal, and the reverse.
Outcome outcome_of(std::string_view text) {
  auto journal = parse_journal(text);
  if (!journal) return journal.error();
  return *journal;
}

// A valid record in object form with `member` (one of the six) replaced by
// `replacement` verbatim; an empty replacement drops the member.
std::string record_with(std::string_view member, std::string_view replacement) {
  const std::pair<std::string_view, std::string_view> members[] = {
      {"version", R"("version": 1)"},
      {"owner", R"("owner": "S-1-5-21-1-2-3-1001")"},
      {"image", R"("image": "nevik-taskmgr-ui.exe")"},
      {"before", R"("before": {"debugger": null, "filtered": false})"},
      {"replacement", R"("replacement": {"kind": 1, "bytes": [65, 0, 0, 0]})"},
      {"phase", R"("phase": "active")"},
  };
  std::string text = "{";
  for (const auto& [name, written] : members) {
    // The replacement stands for the whole `"name": value` pair, which lets a case rename a member
    // as well as change its value. A name that matches none of the six, such as "", leaves the
    // valid record as it is, so a misspelt member here would go unnoticed.
    const std::string_view part = name == member ? replacement : written;
    if (part.empty()) continue;
    // Tests for text after the brace instead of the loop position, so dropping "version" gives
    // `{"owner": ...` without a leading comma.
    if (text.size() > 1) text += ", ";
    text += part;
  }
  return text + "}";
}

TEST(ParseJournal, AcceptsEitherFormAnyOrderAndWhitespace) {
  // Must hold the same values as the unchanged text of record_with, since the first case compares
  // the two.
  const Journal small{
      .version = 1,
      .owner = "S-1-5-21-1-2-3-1001",
      .image = "nevik-taskmgr-ui.exe",
      .before = Observation{},
      .replacement = Value{1, {65, 0, 0, 0}},
      .phase = Phase::active,
  };
  Journal edges = small;
  edges.version = 4294967295u;
  Journal zero = small;
  zero.version = 0;
  Journal unclean = small;
  unclean.before = Observation{Value{1, {0, 255}}, true};
  unclean.version = 7;

  struct Case {
    std::string text;
    Journal expected;
  };
  // A missing "debugger" reads the same as null, giving an empty observation, whereas a missing
  // "filtered" is refused in the next test. Version -0 reads as 0.
  const Case cases[] = {
      {record_with("", ""), small},
      {R"([1, "S-1-5-21-1-2-3-1001", "nevik-taskmgr-ui.exe", {"debugger": null, "filtered": false},
          {"kind": 1, "bytes": [65, 0, 0, 0]}, "active"])",
       small},
      // The nested records in their array forms, inside either form.
      {R"([1, "S-1-5-21-1-2-3-1001", "nevik-taskmgr-ui.exe", [null, false], [1, [65, 0, 0, 0]], "active"])",
       small},
      {record_with("before", R"("before": [null, false])"), small},
      {record_with("before", R"("before": {"filtered": false})"), small},
      {R"({"phase": "active", "replacement": {"bytes": [65, 0, 0, 0], "kind": 1}, "before":
          {"filtered": false, "debugger": null}, "image": "nevik-taskmgr-ui.exe",
          "owner": "S-1-5-21-1-2-3-1001", "version": 1})",
       small},
      {" \t\r\n" + record_with("", "") + " \r\n\t ", small},
      {record_with("version", R"("version": 4294967295)"), edges},
      {record_with("version", R"("version": 0)"), zero},
      {record_with("version", R"("version": -0)"), zero},
      // The strict form only: whether the record fits is the caller's check.
      {R"({"version": 7, "owner": "S-1-5-21-1-2-3-1001", "image": "nevik-taskmgr-ui.exe",
           "before": {"debugger": {"kind": 1, "bytes": [0, 255]}, "filtered": true},
           "replacement": [1, [65, 0, 0, 0]], "phase": "active"})",
       unclean},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(c.text), Outcome(c.expected)) << c.text;
  }
}

TEST(ParseJournal, RefusesWhatIsOutsideTheForm) {
  struct Case {
    std::string text;
    Fault fault;
  };
  // Cutting the last character removes the closing brace: cases then append a further member and a
  // new brace, or use the cut text alone as an unfinished record.
  const std::string valid = record_with("", "");
  // Five of the six elements, with the bracket left open. Adding "]" makes the array one too
  // short; adding two phases makes it one too long.
  const std::string array_head = R"([1, "o", "i", [null, false], [1, []])";
  // The faults are kept apart: an unknown name is unknown_member, but a known name given twice is
  // malformed. Versions 1.0 and 1e0 are out_of_range although they equal 1, and 4294967296 is one
  // above the largest accepted. The 65 nested arrays are balanced, yet count as malformed and not
  // as an array of the wrong length.
  const Case cases[] = {
      // Members.
      {valid.substr(0, valid.size() - 1) + R"(, "extra": 1})", Fault::unknown_member},
      {record_with("phase", R"("Phase": "active")"), Fault::unknown_member},
      {valid.substr(0, valid.size() - 1) + R"(, "phase": "active"})", Fault::malformed},
      {record_with("before", R"("before": {"debugger": null, "filtered": false, "x": 0})"),
       Fault::unknown_member},
      {"{}", Fault::field_missing},
      {record_with("before", R"("before": {"debugger": null})"), Fault::field_missing},
      {record_with("replacement", R"("replacement": {"kind": 1})"), Fault::field_missing},
      // Phase names are exact.
      {record_with("phase", R"("phase": "Active")"), Fault::unknown_value},
      {record_with("phase", R"("phase": "active ")"), Fault::unknown_value},
      {record_with("phase", R"("phase": "")"), Fault::unknown_value},
      {record_with("phase", R"("phase": 1)"), Fault::wrong_type},
      {record_with("phase", R"("phase": null)"), Fault::wrong_type},
      // Types.
      {record_with("version", R"("version": "1")"), Fault::wrong_type},
      {record_with("version", R"("version": true)"), Fault::wrong_type},
      {record_with("owner", R"("owner": 1)"), Fault::wrong_type},
      {record_with("owner", R"("owner": null)"), Fault::wrong_type},
      {record_with("image", R"("image": ["nevik-taskmgr-ui.exe"])"), Fault::wrong_type},
      {record_with("before", R"("before": null)"), Fault::wrong_type},
      {record_with("before", R"("before": "clean")"), Fault::wrong_type},
      {record_with("replacement", R"("replacement": null)"), Fault::wrong_type},
      {record_with("replacement", R"("replacement": 1)"), Fault::wrong_type},
      {record_with("replacement", R"("replacement": [1])"), Fault::wrong_length},
      {record_with("replacement", R"("replacement": {"kind": 1, "bytes": [256]})"), Fault::out_of_range},
      // Numbers.
      {record_with("version", R"("version": 4294967296)"), Fault::out_of_range},
      {record_with("version", R"("version": -1)"), Fault::out_of_range},
      {record_with("version", R"("version": 1.0)"), Fault::out_of_range},
      {record_with("version", R"("version": 1.5)"), Fault::out_of_range},
      {record_with("version", R"("version": 1e0)"), Fault::out_of_range},
      // The array form.
      {array_head + "]", Fault::wrong_length},
      {array_head + R"(, "active", "active"])", Fault::wrong_length},
      {"[]", Fault::wrong_length},
      {R"(["o", 1, "i", [null, false], [1, []], "active"])", Fault::wrong_type},
      // Not a record at all.
      {"null", Fault::not_an_object},
      {R"("active")", Fault::not_an_object},
      {"1", Fault::not_an_object},
      // The text itself.
      {valid + " x", Fault::malformed},
      {valid + valid, Fault::malformed},
      {valid.substr(0, valid.size() - 1), Fault::malformed},
      {"\xEF\xBB\xBF" + valid, Fault::malformed},
      {"", Fault::malformed},
      {record_with("owner", "\"owner\": \"S-1-5-21-\xFF\""), Fault::malformed},
      {record_with("owner", R"("owner": "\ud800")"), Fault::malformed},
      {record_with("owner", "\"owner\": \"S-1-5-21-\n\""), Fault::malformed},
      {std::string(65, '[') + std::string(65, ']'), Fault::malformed},
  };
  for (const Case& c : cases) {
    const auto read = parse_journal(c.text);
    // Stops at a text that was accepted by mistake, because error() may only be called on a result
    // without a value.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.fault) << c.text << ": " << json::fault_name(read.error());
  }
}

TEST(ParseJournal, EveryMemberIsRequired) {
  // The empty replacement drops the member, so a missing "before" is refused and not taken as an
  // empty observation.
  for (const std::string_view member : {"version", "owner", "image", "before", "replacement", "phase"}) {
    EXPECT_EQ(outcome_of(record_with(member, "")), Outcome(Fault::field_missing)) << member;
  }
}

TEST(ParseJournal, StringsStayAsInTheFile) {
  // The raw literal leaves the escapes for the parser to decode. Either case of hex digit gives
  // U+00E9, bytes C3 A9, and the surrogate pair D83D DE00 joins to U+1F600, bytes F0 9F 98 80.
  const auto read = parse_journal(
      record_with("owner", R"("owner": "caf\u00e9 \u00E9 \ud83d\ude00 \"q\" \\")"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->owner, "caf\xC3\xA9 \xC3\xA9 \xF0\x9F\x98\x80 \"q\" \\");
}

TEST(WindowImageName, FollowsTheRuleIgnoringAsciiCase) {
  const std::string prefix = "nevik-taskmgr-ui-";
  // Two shapes pass: the bare name, or the prefix, exactly 36 hex digits or dashes, and ".exe".
  // Dashes may stand anywhere, so 36 of them pass. Cases with 35 letters plus one bad character
  // keep the length right, leaving that character as the sole reason for refusal.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"nevik-taskmgr-ui.exe", true},
      {"NEVIK-TASKMGR-UI.EXE", true},
      {"Nevik-TaskMgr-Ui.Exe", true},
      {prefix + "0123456789abcdef0123456789ABCDEF0123" + ".exe", true},
      {prefix + "3f2504e0-4f89-11d3-9a0c-0305e82c3301" + ".exe", true},
      {prefix + std::string(36, '-') + ".exe", true},
      {"NEVIK-TASKMGR-UI-" + std::string(36, 'F') + ".EXE", true},
      {prefix + std::string(35, 'a') + ".exe", false},
      {prefix + std::string(37, 'a') + ".exe", false},
      {prefix + std::string(35, 'a') + "g.exe", false},
      {prefix + std::string(35, 'a') + "G.exe", false},
      {prefix + std::string(35, 'a') + "_.exe", false},
      {prefix + std::string(35, 'a') + " .exe", false},
      {prefix + std::string(35, 'a') + "/.exe", false},
      {prefix + std::string(35, 'a') + ":.exe", false},
      {prefix + std::string(36, 'a') + ".dll", false},
      {prefix + std::string(36, 'a') + "-exe", false},
      {"nevik-taskmgr-ui_" + std::string(36, 'a') + ".exe", false},
      {"nevik-taskmgr-ux-" + std::string(36, 'a') + ".exe", false},
      {"nevik-taskmgr-ui" + std::string(37, 'a') + ".exe", false},
      {"nevik-taskmgr-ui.ex", false},
      {"nevik-taskmgr-ui.exe ", false},
      {" nevik-taskmgr-ui.exe", false},
      {"nevik-taskmgr-ui.exf", false},
      {"nevik-taskmgr.ui.exe", false},
      {"nevik-taskmgr-ui-.exe", false},
      {"nevik-taskmgr-launcher.exe", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_window_image_name(c.name), c.valid) << c.name;
    // Widening char by char gives correct UTF-16 only because the names in this table are ASCII;
    // other characters belong in the next test.
    const std::u16string wide(c.name.begin(), c.name.end());
    EXPECT_EQ(is_window_image_name(wide), c.valid) << c.name << " (UTF-16)";
  }
}

TEST(WindowImageName, NothingOutsideAsciiPasses) {
  const std::string prefix = "nevik-taskmgr-ui-";
  // In UTF-8: "é" is two bytes, so 34 digits and it fill the 36.
  EXPECT_FALSE(is_window_image_name(prefix + std::string(34, 'a') + "\xC3\xA9" + ".exe"));
  EXPECT_FALSE(is_window_image_name("nevik-taskmgr-ui.ex\xC3\xA9"));
  // 20 bytes is the length of the valid short name, and 0xC5 is 'E' (0x45) with the top bit set,
  // so a comparison that ignored that bit would let it pass.
  EXPECT_FALSE(is_window_image_name(std::string_view("nevik-taskmgr-ui.ex\xC5", 20)));
  // In UTF-16 one unit each; U+0145 and U+FF45 would read as 'E' and 'e' if
  // cut to a byte, U+0130 and U+212A are letters some case rules fold to 'i' and 'k'.
  const std::u16string wide_prefix = u"nevik-taskmgr-ui-";
  EXPECT_FALSE(is_window_image_name(wide_prefix + std::u16string(35, u'a') + u"\u00E9.exe"));
  // U+0141 cut to a byte is 0x41, 'A', which is a hex digit and would complete the 36.
  EXPECT_FALSE(is_window_image_name(wide_prefix + std::u16string(35, u'a') + u"\u0141.exe"));
  EXPECT_FALSE(is_window_image_name(std::u16string_view(u"nevik-taskmgr-ui.ex\u0145")));
  EXPECT_FALSE(is_window_image_name(std::u16string_view(u"nevik-taskmgr-ui.ex\uFF45")));
  EXPECT_FALSE(is_window_image_name(std::u16string_view(u"nev\u0130k-taskmgr-ui.exe")));
  EXPECT_FALSE(is_window_image_name(std::u16string_view(u"nevik-tas\u212Amgr-ui.exe")));
}

}  // namespace
}  // namespace nevik::taskmgr
