/*
 * Checks the life of a ServiceIssue: how it is made and how it reads as text. from_native_code and
 * issue_for_path build one from a number with a detail or a path, and read_service_issue builds
 * one from parsed JSON. summary_text then gives a single line, in the wording of the native code
 * texts, of a fixed phrase or of the message classifier, depending on the variant. The JSON tests
 * go through the helper read, which parses first, so that a refusal comes from the issue reader
 * and not from the syntax.
 */
#include "diagnostics/service_issue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/issue_json.h"
#include "json/strict.h"

namespace nevik::diagnostics {
namespace {

using Kind = ServiceIssue::Kind;
using UnsafePath = ServiceIssue::UnsafePath;

// Codes of the unsafe path family are split into reason and item, where item is false for a
// directory and true for an entry in it. The general code 0x20000001 leaves both unset but keeps
// its detail. Codes with a variant of their own map to it, and the remaining ones become os with
// the number unchanged.
TEST(ServiceIssueFromNativeCode, MapsEachCode) {
  struct Case {
    NativeCode code;
    std::optional<std::string> detail;
    ServiceIssue issue;
  };
  // Some rows look alike but differ on purpose. 1460 becomes the timeout variant while 258, also a
  // timeout in words, stays an os code. 0x2000000B is turned into 1060. 0x2000000C is a denied
  // start only when there is a path to show; without one it falls back to access denied, code 5.
  // "dropped" marks details that must not reach the issue.
  const Case cases[] = {
      {0x20000020, "C:\\Program Files",
       ServiceIssue::unsafe_path({UnsafeReason::writable, false, "C:\\Program Files", 0x20000020})},
      {0x20000025, std::nullopt, ServiceIssue::unsafe_path({UnsafeReason::owner, false, std::nullopt, 0x20000025})},
      {0x2000002A, "D", ServiceIssue::unsafe_path({UnsafeReason::reparsePoint, true, "D", 0x2000002A})},
      {0x2000002F, "R", ServiceIssue::unsafe_path({UnsafeReason::permissions, false, "R", 0x2000002F})},
      {0x20000033, "R", ServiceIssue::unsafe_path({UnsafeReason::permissions, true, "R", 0x20000033})},
      {0x20000001, "D", ServiceIssue::unsafe_path({std::nullopt, std::nullopt, "D", 0x20000001})},
      {0x20000001, std::nullopt, ServiceIssue::unsafe_path({std::nullopt, std::nullopt, std::nullopt, 0x20000001})},
      {0x20000002, "dropped", ServiceIssue::of(Kind::otherOwner)},
      {0x20000003, std::nullopt, ServiceIssue::of(Kind::incompatible)},
      {0x20000004, std::nullopt, ServiceIssue::of(Kind::foreignService)},
      {0x20000005, std::nullopt, ServiceIssue::of(Kind::taskManagerActive)},
      {0x20000006, std::nullopt, ServiceIssue::of(Kind::taskManagerConflict)},
      {0x20000007, std::nullopt, ServiceIssue::of(Kind::taskManagerFollow)},
      {0x20000008, std::nullopt, ServiceIssue::of(Kind::adminOutdated)},
      {0x20000009, std::nullopt, ServiceIssue::of(Kind::damagedOwner)},
      {0x2000000A, "dropped", ServiceIssue::of(Kind::taskRejected)},
      {0x2000000B, "dropped", ServiceIssue::os(1060)},
      {0x2000000C, "C:\\x.exe", ServiceIssue::start_denied("C:\\x.exe")},
      {0x2000000C, std::nullopt, ServiceIssue::os(5)},
      {1223, "dropped", ServiceIssue::of(Kind::canceled)},
      {1460, std::nullopt, ServiceIssue::of(Kind::timeout)},
      {258, std::nullopt, ServiceIssue::os(258)},
      {5, "dropped", ServiceIssue::os(5)},
      {0x2000001F, std::nullopt, ServiceIssue::os(0x2000001F)},
      {0x20000034, "dropped", ServiceIssue::os(0x20000034)},
      {0x80004005, std::nullopt, ServiceIssue::os(0x80004005)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServiceIssue::from_native_code(c.code, c.detail), c.issue) << std::hex << c.code;
  }
}

TEST(ServiceIssueFromNativeCode, PathAndCodeInOneStep) {
  // The given path is not the one stored: for a legacy runtime code the detail is the sibling
  // folder, derived as in issue_detail_text.
  EXPECT_EQ(issue_for_path(0x2000002C, u"C:\\Program Files\\Nevik Privileged"),
            ServiceIssue::unsafe_path(
                {UnsafeReason::writable, false, "C:\\Program Files\\Nevik Runtime", 0x2000002C}));
  // Without a path there is no detail, so this ends in the same fallback to code 5 as
  // from_native_code.
  EXPECT_EQ(issue_for_path(0x2000000C, std::nullopt), ServiceIssue::os(5));
  EXPECT_EQ(issue_for_path(0x2000000C, u"C:\\a.exe"), ServiceIssue::start_denied("C:\\a.exe"));
}

// The summary is compared in full for each variant, including whether a number appears:
// incompatible and timeout read as plain phrases, although native_code_text adds a code to the
// same words.
TEST(ServiceIssueSummary, EveryVariant) {
  struct Case {
    ServiceIssue issue;
    std::string_view summary;
  };
  // An unsafe path without a code reads as the general 0x20000001, even when reason and item are
  // set, since the summary does not rebuild a code from them. A damaged issue with a code shows
  // the text of that code in place of the damage phrase: image with code 2 reads "not found".
  // Paths never appear in these summaries; free text goes through the classifier.
  const Case cases[] = {
      {ServiceIssue::of(Kind::busy), "service management already in progress"},
      {ServiceIssue::unsafe_path({UnsafeReason::owner, false, "C:\\x", 0x20000021}),
       "unsafe Program Files directory (owner); code=536870945 (0x20000021)"},
      {ServiceIssue::unsafe_path({}), "unsafe path; code=536870913 (0x20000001)"},
      {ServiceIssue::unsafe_path({UnsafeReason::owner, true, "C:\\x", std::nullopt}),
       "unsafe path; code=536870913 (0x20000001)"},
      // A code outside the family is still shown as given.
      {ServiceIssue::unsafe_path({std::nullopt, std::nullopt, std::nullopt, 5}),
       "access denied; code=5 (0x00000005)"},
      {ServiceIssue::of(Kind::otherOwner), "different service owner; code=536870914 (0x20000002)"},
      {ServiceIssue::of(Kind::incompatible), "incompatible protocol"},
      {ServiceIssue::of(Kind::foreignService), "foreign service; code=536870916 (0x20000004)"},
      {ServiceIssue::of(Kind::taskManagerActive),
       "task manager replacement active; code=536870917 (0x20000005)"},
      {ServiceIssue::of(Kind::taskManagerConflict),
       "task manager replacement conflict; code=536870918 (0x20000006)"},
      {ServiceIssue::of(Kind::taskManagerFollow),
       "task manager replacement update failed; code=536870919 (0x20000007)"},
      {ServiceIssue::of(Kind::adminOutdated), "native failure; code=536870920 (0x20000008)"},
      {ServiceIssue::of(Kind::damagedOwner),
       "service authorization record missing or unreadable; code=536870921 (0x20000009)"},
      {ServiceIssue::of(Kind::taskRejected),
       "scheduled task registration rejected; code=536870922 (0x2000000a)"},
      {ServiceIssue::of(Kind::canceled), "cancelled; code=1223 (0x000004c7)"},
      {ServiceIssue::of(Kind::timeout), "timeout"},
      {ServiceIssue::start_denied("C:\\not shown.exe"), "native failure; code=536870924 (0x2000000c)"},
      {ServiceIssue::damaged({DamageKind::directory, false, std::nullopt}), "service folder missing"},
      {ServiceIssue::damaged({DamageKind::owner, true, std::nullopt}),
       "authorization record missing or unreadable"},
      {ServiceIssue::damaged({DamageKind::image, false, std::nullopt}), "registered image missing"},
      {ServiceIssue::damaged({DamageKind::ownerAndImage, false, std::nullopt}),
       "registered image and authorization record missing"},
      {ServiceIssue::damaged({DamageKind::image, false, 2}), "not found; code=2 (0x00000002)"},
      {ServiceIssue::os(32), "in use; code=32 (0x00000020)"},
      {ServiceIssue::os(0x80004005), "native failure; code=2147500037 (0x80004005)"},
      {ServiceIssue::text("Access is denied. (os error 5)"), "access denied (os error 5)"},
      {ServiceIssue::text(""), "operation failed"},
  };
  for (const Case& c : cases) {
    // The kind's name identifies the failing row, because several rows have similar summaries.
    EXPECT_EQ(c.issue.summary_text(), c.summary) << issue_kind_name(c.issue.kind());
  }
  // The two edge cases of a refused start, end to end.
  EXPECT_EQ(ServiceIssue::from_native_code(0x2000000C, std::nullopt).summary_text(),
            "access denied; code=5 (0x00000005)");
  // With a path the variant is a denied start, which keeps its own number in the summary instead
  // of becoming code 5. The path stays in the issue and is not printed.
  EXPECT_EQ(ServiceIssue::from_native_code(0x2000000C, "C:\\a.exe").summary_text(),
            "native failure; code=536870924 (0x2000000c)");
}

// Runs both stages, strict parsing and then reading, and hands back the reader's issue or fault.
std::expected<ServiceIssue, json::Fault> read(std::string_view text) {
  const auto node = json::parse_strict(text);
  // Malformed test input is an error in the test itself, so it fails here. ASSERT_TRUE would not
  // compile, as it returns without a value from a function that must return one.
  EXPECT_TRUE(node.has_value()) << text;
  // Some fault has to be returned to avoid using a missing node. It may equal the fault a row
  // expects, but the check above has already failed the test.
  if (!node) return std::unexpected(json::Fault::not_an_object);
  return read_service_issue(*node);
}

// The variant names and their order are shared with the rest of the
// product: the order is the variant index.
TEST(ReadServiceIssue, EveryVariantNameAtItsIndex) {
  // Each name stands at the position its enum value must have, so reordering the enum or inserting
  // a variant in the middle breaks this test.
  const std::string_view names[] = {
      "busy",          "unsafePath",          "otherOwner",        "incompatible",
      "foreignService", "taskManagerActive",  "taskManagerConflict", "taskManagerFollow",
      "adminOutdated", "damagedOwner",        "taskRejected",      "canceled",
      "timeout",       "startDenied",         "damaged",           "os",
      "text"};
  // Stops the build when a name is added or removed without a decision about the count.
  static_assert(std::size(names) == 17);
  for (std::uint8_t index = 0; index < std::size(names); ++index) {
    std::string text = "{\"kind\": \"" + std::string(names[index]) + "\"";
    // One set of members serves all variants: it holds every member that any of them requires, and
    // a reader ignores those its variant does not use. That keeps the loop free of special cases.
    text += ", \"path\": \"p\", \"code\": 7, \"message\": \"m\", \"damage\": \"image\", \"other_owner\": true}";
    const auto issue = read(text);
    ASSERT_TRUE(issue.has_value()) << text;
    // The number and the name are checked separately, since a wrong enum order and a wrong name
    // table are different mistakes.
    EXPECT_EQ(static_cast<std::uint8_t>(issue->kind()), index) << names[index];
    EXPECT_EQ(issue_kind_name(issue->kind()), names[index]);
  }
}

// Members may come in any order, and those a variant does not use are not even checked for type,
// as the busy row shows. For unsafePath the four members are optional, and null means the same as
// absent. For damaged only the code is optional. Codes run from 0 to 4294967295, the full unsigned
// 32-bit range.
TEST(ReadServiceIssue, AcceptsTheMembersOfEachVariant) {
  struct Case {
    std::string_view text;
    ServiceIssue issue;
  };
  const Case cases[] = {
      {R"({"kind": "busy", "code": "ignored"})", ServiceIssue::of(Kind::busy)},
      {R"({"kind": "unsafePath"})", ServiceIssue::unsafe_path({})},
      {R"({"kind": "unsafePath", "reason": null, "item": null, "path": null, "code": null})",
       ServiceIssue::unsafe_path({})},
      {R"({"code": 536870945, "kind": "unsafePath", "reason": "owner", "item": false, "path": "C:\\x"})",
       ServiceIssue::unsafe_path({UnsafeReason::owner, false, "C:\\x", 0x20000021})},
      {R"({"kind": "unsafePath", "reason": "reparsePoint", "item": true})",
       ServiceIssue::unsafe_path({UnsafeReason::reparsePoint, true, std::nullopt, std::nullopt})},
      {R"({"kind": "unsafePath", "reason": "writable"})",
       ServiceIssue::unsafe_path({UnsafeReason::writable, std::nullopt, std::nullopt, std::nullopt})},
      {R"({"kind": "unsafePath", "reason": "permissions"})",
       ServiceIssue::unsafe_path({UnsafeReason::permissions, std::nullopt, std::nullopt, std::nullopt})},
      {R"({"kind": "startDenied", "path": "C:\\a.exe"})", ServiceIssue::start_denied("C:\\a.exe")},
      {R"({"kind": "damaged", "damage": "ownerAndImage", "other_owner": true})",
       ServiceIssue::damaged({DamageKind::ownerAndImage, true, std::nullopt})},
      {R"({"kind": "damaged", "damage": "directory", "other_owner": false, "code": 3})",
       ServiceIssue::damaged({DamageKind::directory, false, 3})},
      {R"({"kind": "damaged", "damage": "owner", "other_owner": false, "code": null})",
       ServiceIssue::damaged({DamageKind::owner, false, std::nullopt})},
      {R"({"kind": "os", "code": 4294967295})", ServiceIssue::os(0xFFFFFFFF)},
      {R"({"kind": "os", "code": 0})", ServiceIssue::os(0)},
      {R"({"kind": "text", "message": "x"})", ServiceIssue::text("x")},
  };
  for (const Case& c : cases) {
    const auto issue = read(c.text);
    // Must be an ASSERT, because the next line dereferences the result and that is undefined when
    // it holds a fault.
    ASSERT_TRUE(issue.has_value()) << c.text << ": " << json::fault_name(issue.error());
    EXPECT_EQ(*issue, c.issue) << c.text;
  }
}

// The fault tells what was wrong: an absent required member is field_missing, while null in its
// place is wrong_type. A number that is negative, above 32 bits or fractional is out_of_range, not
// wrong_type.
TEST(ReadServiceIssue, RefusesWhatIsOutsideTheForm) {
  struct Case {
    std::string_view text;
    json::Fault fault;
  };
  // Names are matched exactly, including case. "reparse point" is the spelling of the summaries
  // and "cancelled" that of the texts, but the JSON form wants reparsePoint and canceled. An
  // unknown variant gives unknown_kind, an unknown word in another member unknown_value.
  const Case cases[] = {
      {"[]", json::Fault::not_an_object},
      {R"("os")", json::Fault::not_an_object},
      {R"({"code": 5})", json::Fault::kind_missing},
      {R"({"kind": 15})", json::Fault::wrong_type},
      {R"({"kind": null})", json::Fault::wrong_type},
      {R"({"kind": "OS", "code": 5})", json::Fault::unknown_kind},
      {R"({"kind": "unsafe_path"})", json::Fault::unknown_kind},
      {R"({"kind": "cancelled"})", json::Fault::unknown_kind},
      {R"({"kind": "os"})", json::Fault::field_missing},
      {R"({"kind": "os", "code": null})", json::Fault::wrong_type},
      {R"({"kind": "os", "code": "5"})", json::Fault::wrong_type},
      {R"({"kind": "os", "code": -1})", json::Fault::out_of_range},
      {R"({"kind": "os", "code": 4294967296})", json::Fault::out_of_range},
      {R"({"kind": "os", "code": 5.5})", json::Fault::out_of_range},
      {R"({"kind": "startDenied"})", json::Fault::field_missing},
      {R"({"kind": "startDenied", "path": 1})", json::Fault::wrong_type},
      {R"({"kind": "text"})", json::Fault::field_missing},
      {R"({"kind": "text", "message": ["x"]})", json::Fault::wrong_type},
      {R"({"kind": "damaged", "other_owner": true})", json::Fault::field_missing},
      {R"({"kind": "damaged", "damage": "image"})", json::Fault::field_missing},
      {R"({"kind": "damaged", "damage": "Image", "other_owner": true})", json::Fault::unknown_value},
      {R"({"kind": "damaged", "damage": "folder", "other_owner": true})", json::Fault::unknown_value},
      {R"({"kind": "damaged", "damage": "image", "other_owner": 1})", json::Fault::wrong_type},
      {R"({"kind": "damaged", "damage": "image", "other_owner": true, "code": true})", json::Fault::wrong_type},
      {R"({"kind": "unsafePath", "reason": "reparse point"})", json::Fault::unknown_value},
      {R"({"kind": "unsafePath", "reason": "Owner"})", json::Fault::unknown_value},
      {R"({"kind": "unsafePath", "reason": 1})", json::Fault::wrong_type},
      {R"({"kind": "unsafePath", "item": "true"})", json::Fault::wrong_type},
      {R"({"kind": "unsafePath", "path": {}})", json::Fault::wrong_type},
      {R"({"kind": "unsafePath", "code": -5})", json::Fault::out_of_range},
  };
  for (const Case& c : cases) {
    const auto issue = read(c.text);
    // Stops before error() is read, which is undefined on a result that holds an issue.
    ASSERT_FALSE(issue.has_value()) << c.text;
    EXPECT_EQ(issue.error(), c.fault) << c.text << ": " << json::fault_name(issue.error());
  }
}

}  // namespace
}  // namespace nevik::diagnostics
