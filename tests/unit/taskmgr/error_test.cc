/*
 * Pins down TaskmgrError from outside: the names and order of its kinds, the technical text they
 * render, what the accessors answer, how values copy and compare, and which JSON they are read
 * from. Several tests walk a table of rows, build the expected error with the factory functions
 * and compare it with ==, so the reader tests lean on the equality that the TaskmgrErrorValue
 * tests check. For reading, a text goes through json::parse_strict first and its node then through
 * read_taskmgr_error, which gives either an error or a json::Fault.
 */
#include "taskmgr/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/strict.h"

namespace nevik::taskmgr {
namespace {

using json::Fault;
using diagnostics::ServiceIssue;
using Kind = TaskmgrError::Kind;

// Shorthand for a failure known by its Windows code alone. It equals what the reader makes of a
// service error whose issue is of kind os with the same code, and the reader tests rely on that.
TaskmgrError os_error(diagnostics::NativeCode code) { return TaskmgrError::windows_failure(code); }

// The position in this table is the kind's numeric value, so a kind that is added, moved or
// renamed has to change here at the same place. Each name is checked in both directions, which
// also shows that no two kinds share one.
TEST(TaskmgrErrorKinds, NamesInTheirOrder) {
  const std::string_view names[] = {
      "invalidDirectory", "launcherKept", "restoreNeedsAdmin", "devBuild", "enableNeedsAdmin",
      "ownerMismatch", "conflict", "prepareFailed", "uiStartFailed", "uiNotReady", "uiExited",
      "uiTimeout", "uiNoResponse", "wrongAccount", "notAllowed", "helperNotStarted", "helperBusy",
      "helperExited", "invalidCaller", "invalidInstance", "noLauncher", "recordMissing", "notActive",
      "noSystemDirectory", "callerExited", "callerAccount", "callerSession", "noStandardToken",
      "noShell", "programBusy", "detachFailed", "probeTimeout", "selfTestFailed", "probeNameTaken",
      "probeFilesFailed", "probeUnexpectedExit", "probeFallbackFailed", "probeStartFailed",
      "probeLeftoverFailed", "probeCleanupFailed", "probeRecordInvalid", "probeKept", "valueTooLong",
      "modified", "recordTooLong", "recordCorrupt", "recordMismatch", "entryChangeFailed",
      "registryCallFailed", "refusedWithCause", "alreadyReplaced", "changedBeforeEnable",
      "restoreIncomplete", "changedAfterWrite", "commitFailed", "changedBeforeRestore",
      "verifyFailed", "service", "io", "hresult", "text"};
  // A kind missing from the table stops the build here. With the sizes equal, each index below is
  // also a kind's value and the casts stay inside the enumeration.
  static_assert(std::size(names) == TaskmgrError::kind_count);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(kind_name(static_cast<Kind>(i)), names[i]) << i;
    EXPECT_EQ(kind_named(names[i]), static_cast<Kind>(i)) << names[i];
  }
  // Counting from 0, the 61 names end at 60, so this literal notices a shift even if the table and
  // the enumeration were changed together.
  EXPECT_EQ(static_cast<int>(Kind::text), 60);
  // Lookup is by exact case, and an unknown or empty name gives no kind instead of a default one.
  EXPECT_EQ(kind_named("UiTimeout"), std::nullopt);
  EXPECT_EQ(kind_named(""), std::nullopt);
}

// Read in the error report in both forms: an object with the access mask
// for the two calls that carry one, a bare name for the other eight. The
// order is fixed too.
TEST(ReadTaskmgrError, EveryRegistryCallName) {
  using Op = RegistryCall::Op;
  // api is a piece of JSON, call is what it must read as, and index is the numeric value of the
  // call's op. The index is checked apart because comparing two RegistryCall values would still
  // succeed after the ops were reordered.
  struct Case {
    std::string_view api;
    RegistryCall call;
    std::uint8_t index;
  };
  // JSON has no hexadecimal numbers, so the mask 0x20006 appears in the text as 131078 (131072 +
  // 6).
  const Case cases[] = {
      {R"({"open": 3})", RegistryCall::open(3), 0},
      {R"({"create": 131078})", RegistryCall::create(0x20006), 1},
      {R"("queryValue")", RegistryCall::of(Op::queryValue), 2},
      {R"("enumerate")", RegistryCall::of(Op::enumerate), 3},
      {R"("queryInfo")", RegistryCall::of(Op::queryInfo), 4},
      {R"("setValue")", RegistryCall::of(Op::setValue), 5},
      {R"("deleteValue")", RegistryCall::of(Op::deleteValue), 6},
      {R"("flush")", RegistryCall::of(Op::flush), 7},
      {R"("deleteKey")", RegistryCall::of(Op::deleteKey), 8},
      {R"("readSecurity")", RegistryCall::of(Op::readSecurity), 9},
  };
  for (const Case& c : cases) {
    // The piece goes in without added quotes, as each row brings its own: the first row gives
    // {"kind": "registryCallFailed", "code": 5, "api": {"open": 3}}.
    const std::string text =
        R"({"kind": "registryCallFailed", "code": 5, "api": )" + std::string(c.api) + "}";
    const auto node = json::parse_strict(text);
    // Both checks are ASSERTs because the next step dereferences the result, which is undefined
    // for an empty one. The first bad row therefore ends the test and later rows are not tried.
    ASSERT_TRUE(node.has_value()) << text;
    const auto error = read_taskmgr_error(*node);
    ASSERT_TRUE(error.has_value()) << text << ": " << json::fault_name(error.error());
    EXPECT_EQ(*error, TaskmgrError::registry_call_failed(c.call, 5)) << c.api;
    EXPECT_EQ(static_cast<std::uint8_t>(c.call.op), c.index) << c.api;
  }
}

// Together with the 21 kinds in KindsWithData these 40 cover the 61 kinds. Such an error is
// nothing but its kind, so of(kind) is enough to build it and the text is a fixed string.
TEST(TaskmgrErrorText, KindsWithoutData) {
  struct Case {
    Kind kind;
    std::string_view text;
  };
  const Case cases[] = {
      {Kind::invalidDirectory, "invalid directory"},
      {Kind::launcherKept, "launcher kept because recovery record missing"},
      {Kind::restoreNeedsAdmin, "elevation required for restore"},
      {Kind::devBuild, "task manager replacement unavailable in development build"},
      {Kind::enableNeedsAdmin, "elevation required for enable"},
      {Kind::ownerMismatch, "service authorization account mismatch"},
      {Kind::conflict, "conflicting IFEO configuration"},
      {Kind::uiNotReady, "UI readiness check failed"},
      {Kind::uiTimeout, "UI readiness timed out"},
      {Kind::uiNoResponse, "UI did not acknowledge show request"},
      {Kind::wrongAccount, "unexpected account for standard UI launch"},
      {Kind::notAllowed, "action not allowed in current state"},
      {Kind::helperNotStarted, "maintenance helper failed to start"},
      {Kind::helperBusy, "maintenance helper timed out"},
      {Kind::invalidCaller, "invalid caller PID"},
      {Kind::invalidInstance, "invalid caller instance timestamp"},
      {Kind::noLauncher, "standalone launcher assets unavailable"},
      {Kind::recordMissing, "recovery record missing"},
      {Kind::notActive, "replacement is not active"},
      {Kind::noSystemDirectory, "system directory unavailable"},
      {Kind::callerExited, "caller process exited"},
      {Kind::callerAccount, "caller account mismatch"},
      {Kind::callerSession, "caller session mismatch"},
      {Kind::noStandardToken, "standard desktop shell token unavailable"},
      {Kind::noShell, "desktop shell window unavailable"},
      {Kind::probeTimeout, "probe timed out"},
      {Kind::probeNameTaken, "probe IFEO entry already exists"},
      {Kind::probeUnexpectedExit, "probe normal start exited non-zero"},
      {Kind::probeFallbackFailed, "probe fallback start exited non-zero"},
      {Kind::probeRecordInvalid, "probe recovery record invalid"},
      {Kind::valueTooLong, "registry value too long"},
      {Kind::modified, "IFEO configuration modified externally"},
      {Kind::recordTooLong, "recovery record too long"},
      {Kind::recordCorrupt, "recovery record corrupt"},
      {Kind::recordMismatch, "recovery record does not match installation"},
      {Kind::alreadyReplaced, "IFEO already has another replacement"},
      {Kind::changedBeforeEnable, "IFEO changed before write"},
      {Kind::changedAfterWrite, "IFEO changed after write"},
      {Kind::changedBeforeRestore, "IFEO changed before restore"},
      {Kind::verifyFailed, "post-restore verification failed"},
  };
  static_assert(std::size(cases) == 40);
  for (const Case& c : cases) EXPECT_EQ(TaskmgrError::of(c.kind).technical_text(), c.text) << kind_name(c.kind);
}

// Wrappers render in two forms. prepareFailed and its like put their own words before the nested
// text, while entryChangeFailed, refusedWithCause and probeKept show the nested text alone, so the
// cause and the cleanup error stay out of it. commitFailed ends with the recovery error, or with
// "restored original" when there is none.
TEST(TaskmgrErrorText, KindsWithData) {
  const TaskmgrError cause = os_error(32);  // "(in use; code=32 (0x00000020))"
  struct Case {
    TaskmgrError error;
    std::string_view text;
  };
  // Free messages are not copied into the text: io with "disk full" and 112 renders only the code,
  // and without a code just "I/O error". In the service text the wording changes but the number 5
  // stays. An exit code of 0 still prints eight digits, and the letters are lower case for
  // uiExited but upper case for helperExited, so 3221225477 reads 0xc0000005. A negative HRESULT
  // is shown by its 32-bit pattern: -2147024891 + 4294967296 = 2147942405, which is 0x80070005.
  const Case cases[] = {
      {TaskmgrError::wrapping(Kind::prepareFailed, cause), "prepare failed: (in use; code=32 (0x00000020))"},
      {TaskmgrError::wrapping(Kind::uiStartFailed, TaskmgrError::of(Kind::wrongAccount)),
       "UI start failed: unexpected account for standard UI launch"},
      {TaskmgrError::ui_exited(3221225477), "UI exited before ready (0xc0000005)"},
      {TaskmgrError::ui_exited(0), "UI exited before ready (0x00000000)"},
      {TaskmgrError::helper_exited(1), "maintenance helper exited with code 0x00000001"},
      {TaskmgrError::helper_exited(0xC000013A), "maintenance helper exited with code 0xC000013A"},
      {TaskmgrError::wrapping(Kind::programBusy, cause), "program busy: (in use; code=32 (0x00000020))"},
      {TaskmgrError::wrapping(Kind::detachFailed, os_error(5)),
       "debug detach failed: (access denied; code=5 (0x00000005))"},
      {TaskmgrError::wrapping(Kind::selfTestFailed, TaskmgrError::of(Kind::probeTimeout)),
       "self-test failed: probe timed out"},
      {TaskmgrError::wrapping(Kind::probeFilesFailed, TaskmgrError::io("disk full", 112)),
       "probe file preparation failed: (native failure; code=112 (0x00000070))"},
      {TaskmgrError::wrapping(Kind::probeStartFailed, TaskmgrError::of(Kind::probeUnexpectedExit)),
       "probe start failed: probe normal start exited non-zero"},
      {TaskmgrError::wrapping(Kind::probeLeftoverFailed, os_error(5)),
       "probe leftover cleanup failed: (access denied; code=5 (0x00000005))"},
      {TaskmgrError::wrapping(Kind::probeCleanupFailed, os_error(2)),
       "probe cleanup failed: (not found; code=2 (0x00000002))"},
      {TaskmgrError::probe_kept(TaskmgrError::of(Kind::probeTimeout), os_error(5)), "probe timed out"},
      {TaskmgrError::wrapping(Kind::entryChangeFailed, TaskmgrError::of(Kind::modified)),
       "IFEO configuration modified externally"},
      {TaskmgrError::registry_call_failed(RegistryCall::of(RegistryCall::Op::setValue), 5),
       "(access denied; code=5 (0x00000005))"},
      {TaskmgrError::registry_call_failed(RegistryCall::open(3), 0x80004005),
       "(native failure; code=2147500037 (0x80004005))"},
      {TaskmgrError::refused_with_cause(TaskmgrError::of(Kind::alreadyReplaced), RefusalCause::blocked),
       "IFEO already has another replacement"},
      {TaskmgrError::restore_incomplete(TaskmgrError::of(Kind::verifyFailed), TaskmgrError::of(Kind::modified)),
       "post-restore verification failed; restore: IFEO configuration modified externally"},
      {TaskmgrError::commit_failed(TaskmgrError::of(Kind::changedAfterWrite), os_error(5)),
       "IFEO changed after write; recovery: (access denied; code=5 (0x00000005))"},
      {TaskmgrError::commit_failed(TaskmgrError::of(Kind::changedAfterWrite), std::nullopt),
       "IFEO changed after write; restored original"},
      {TaskmgrError::service(ServiceIssue::of(ServiceIssue::Kind::busy)),
       "(service management already in progress)"},
      {TaskmgrError::service(ServiceIssue::text("Access is denied. (os error 5)")),
       "(access denied (os error 5))"},
      {TaskmgrError::io("The system cannot find the file specified.", 2), "(not found; code=2 (0x00000002))"},
      {TaskmgrError::io("anything", std::nullopt), "I/O error"},
      {TaskmgrError::io("", std::nullopt), "I/O error"},
      {TaskmgrError::hresult(-2147024891, "Access is denied."), "HRESULT 0x80070005"},
      {TaskmgrError::hresult(0x1, "not shown"), "HRESULT 0x00000001"},
      {TaskmgrError::hresult(-2147467259, ""), "HRESULT 0x80004005"},
      {TaskmgrError::text("Access is denied. (os error 5)"), "external error"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.technical_text(), c.text) << kind_name(c.error.kind());
}

TEST(TaskmgrErrorText, NestedErrorsRenderTheirOwnTexts) {
  // Wrappers that show only their error, three deep.
  const TaskmgrError wrapped = TaskmgrError::refused_with_cause(
      TaskmgrError::probe_kept(TaskmgrError::wrapping(Kind::entryChangeFailed, TaskmgrError::of(Kind::uiTimeout)),
                               TaskmgrError::of(Kind::verifyFailed)),
      RefusalCause::permissions);
  // The text comes through refusedWithCause, probeKept and entryChangeFailed down to uiTimeout.
  // The verifyFailed cleanup and the permissions cause leave no trace.
  EXPECT_EQ(wrapped.technical_text(), "UI readiness timed out");

  const TaskmgrError tree = TaskmgrError::wrapping(
      Kind::selfTestFailed,
      TaskmgrError::restore_incomplete(
          TaskmgrError::commit_failed(TaskmgrError::wrapping(Kind::programBusy, os_error(32)), std::nullopt),
          TaskmgrError::commit_failed(TaskmgrError::of(Kind::modified),
                                      TaskmgrError::registry_call_failed(RegistryCall::create(0x20006), 5))));
  // The pieces join in reading order without brackets. The first branch gives "program busy: ..."
  // and "; restored original", then "; restore: " leads in the second, which brings its own ";
  // recovery: " with the registry call's code. The create mask 0x20006 is not shown.
  EXPECT_EQ(tree.technical_text(),
            "self-test failed: program busy: (in use; code=32 (0x00000020)); restored original; "
            "restore: IFEO configuration modified externally; recovery: (access denied; code=5 (0x00000005))");
}

TEST(TaskmgrErrorFields, AccessorsAnswerForTheirKindsOnly) {
  const TaskmgrError service = os_error(5);
  // windows_code answers for a service failure of kind os, and for io when it has a code. The
  // registry failure below carries the same 5, but hands it out through code() instead.
  EXPECT_EQ(service.windows_code(), 5u);
  EXPECT_EQ(TaskmgrError::io("m", 32).windows_code(), 32u);
  EXPECT_EQ(TaskmgrError::io("m", std::nullopt).windows_code(), std::nullopt);
  EXPECT_EQ(TaskmgrError::service(ServiceIssue::of(ServiceIssue::Kind::canceled)).windows_code(), std::nullopt);
  EXPECT_EQ(TaskmgrError::registry_call_failed(RegistryCall::open(1), 5).windows_code(), std::nullopt);
  EXPECT_EQ(TaskmgrError::hresult(-2147024891, "").windows_code(), std::nullopt);

  // windows_failure keeps the code as it is, even a product code.
  EXPECT_EQ(os_error(1223).issue()->kind(), ServiceIssue::Kind::os);
  EXPECT_EQ(os_error(0x2000000C).technical_text(), "(native failure; code=536870924 (0x2000000c))");

  const TaskmgrError registry = TaskmgrError::registry_call_failed(RegistryCall::create(0x20006), 5);
  EXPECT_EQ(registry.api(), RegistryCall::create(0x20006));
  EXPECT_EQ(registry.code(), 5u);
  EXPECT_EQ(registry.nested_error(), nullptr);
  EXPECT_EQ(TaskmgrError::of(Kind::uiTimeout).code(), std::nullopt);
  EXPECT_EQ(TaskmgrError::ui_exited(7).code(), 7u);
  EXPECT_EQ(TaskmgrError::hresult(-1, "m").hresult_code(), -1);
  // message() returns a pointer, so a kind without a message can answer nullptr, which differs
  // from an empty message.
  EXPECT_EQ(*TaskmgrError::hresult(-1, "m").message(), "m");
  EXPECT_EQ(TaskmgrError::of(Kind::uiTimeout).message(), nullptr);

  const TaskmgrError kept = TaskmgrError::probe_kept(TaskmgrError::of(Kind::probeTimeout), os_error(5));
  // nested_error is the failure itself and cleanup the one that followed it; a swap of the two
  // would show in the kind and the code below. The ASSERTs come first because the pointers are
  // dereferenced next.
  ASSERT_NE(kept.nested_error(), nullptr);
  EXPECT_EQ(kept.nested_error()->kind(), Kind::probeTimeout);
  ASSERT_NE(kept.cleanup(), nullptr);
  EXPECT_EQ(kept.cleanup()->windows_code(), 5u);
  EXPECT_EQ(kept.recovery(), nullptr);
  EXPECT_EQ(TaskmgrError::refused_with_cause(os_error(5), RefusalCause::permissions).cause(),
            RefusalCause::permissions);
  // A nullopt recovery reads as a null pointer, just like the recovery of a kind that has none, so
  // the kind must be known to tell them apart.
  EXPECT_EQ(TaskmgrError::commit_failed(os_error(5), std::nullopt).recovery(), nullptr);
}

// -2147024891 is 0x80070005: facility 7 is Win32 and the low 16 bits are 5, so it becomes the
// plain Windows failure and its message is dropped. -2147467259 is 0x80004005 with facility 0, so
// it stays an HRESULT and keeps the message.
TEST(TaskmgrErrorFields, HresultsOfTheWin32FacilityBecomeWindowsFailures) {
  EXPECT_EQ(TaskmgrError::from_hresult(-2147024891, "Access is denied."), os_error(5));
  EXPECT_EQ(TaskmgrError::from_hresult(-2147467259, "Unspecified error"),
            TaskmgrError::hresult(-2147467259, "Unspecified error"));
}

TEST(TaskmgrErrorValue, CopiesOwnTheirNestedErrors) {
  TaskmgrError original = TaskmgrError::restore_incomplete(TaskmgrError::of(Kind::verifyFailed), os_error(5));
  TaskmgrError copy = original;
  EXPECT_EQ(copy, original);
  // Replacing the original must leave the copy's two nested errors alone, so the copy still
  // renders its whole tree afterwards.
  original = TaskmgrError::of(Kind::uiTimeout);
  EXPECT_EQ(copy.technical_text(),
            "post-restore verification failed; restore: (access denied; code=5 (0x00000005))");
  TaskmgrError moved = std::move(copy);
  EXPECT_EQ(moved.recovery()->windows_code(), 5u);
  // copy was moved from, so its value is not read until this assignment gives it a new one.
  // Assigning to it in that state has to work.
  copy = moved;
  EXPECT_EQ(copy, moved);
  // Equality reaches into the nested errors (5 against 6) and covers what the text leaves out: the
  // two io errors render alike but differ in their message. An absent recovery is not equal to a
  // present one.
  EXPECT_NE(copy, TaskmgrError::restore_incomplete(TaskmgrError::of(Kind::verifyFailed), os_error(6)));
  EXPECT_NE(TaskmgrError::io("a", 2), TaskmgrError::io("b", 2));
  EXPECT_NE(TaskmgrError::commit_failed(os_error(5), std::nullopt),
            TaskmgrError::commit_failed(os_error(5), TaskmgrError::of(Kind::modified)));
}

// Far deeper than any reader produces; recursion over this would need a
// stack many times the default.
TEST(TaskmgrErrorValue, DeepNestingIsRenderedCopiedComparedAndFreed) {
  // Divisible by 3, so each of the three wrappers below is used 20000 times. The chain runs
  // through the error of two of them and through the recovery of the third, so both links have to
  // be followed to full depth.
  constexpr int depth = 60000;
  // Each restoreIncomplete puts its error first, each commitFailed its
  // recovery last.
  TaskmgrError chain = TaskmgrError::of(Kind::uiTimeout);
  // Collect what the wrappers add before and after the innermost text. A new wrapper's text
  // belongs in front of the head, yet appending gives the same string because the pieces are
  // identical.
  std::string head;
  std::string tail;
  for (int i = 0; i < depth; ++i) {
    // The first three rounds show the pattern: i = 0 adds no text, i = 1 appends a recovery to the
    // tail, and i = 2 adds a restore to the head.
    if (i % 3 == 0) {
      // Moving passes the chain on as it is. Copying it in each round would make the building
      // quadratic in the depth.
      chain = TaskmgrError::wrapping(Kind::entryChangeFailed, std::move(chain));
    } else if (i % 3 == 1) {
      chain = TaskmgrError::commit_failed(std::move(chain), TaskmgrError::of(Kind::modified));
      tail += "; recovery: IFEO configuration modified externally";
    } else {
      chain = TaskmgrError::restore_incomplete(TaskmgrError::of(Kind::modified), std::move(chain));
      head += "IFEO configuration modified externally; restore: ";
    }
  }
  const std::string expected = head + "UI readiness timed out" + tail;
  const std::string text = chain.technical_text();
  // EXPECT_TRUE with a short excerpt, since EXPECT_EQ would print both strings on a failure: 20000
  // pieces of 49 characters and 20000 of 50 make nearly two million in each.
  EXPECT_TRUE(text == expected) << text.substr(0, 200);
  // Two full chains are alive from here on, and both are freed when the test ends. A destructor
  // that recursed could crash there, after the last check has passed.
  TaskmgrError copy = chain;
  EXPECT_EQ(copy, chain);
  EXPECT_EQ(copy.technical_text(), text);
}

// Reading the JSON form.

std::expected<TaskmgrError, json::Fault> read(std::string_view text) {
  // The depth limit is given here because NestingAsDeepAsTheParserAllows is built to reach exactly
  // 127 levels.
  const auto node = json::parse_strict(text, 127);
  EXPECT_TRUE(node.has_value()) << text;
  // A text that does not parse has already failed the test above. The fault returned here only
  // keeps the empty node from being dereferenced and says nothing about the text.
  if (!node) return std::unexpected(json::Fault::not_an_object);
  return read_taskmgr_error(*node);
}

// Each kind is read from an object that holds nothing but its name. uiTimeout reads back as the
// plain kind, while io stops at its missing message. A fault other than field_missing, such as
// unknown_kind, fails the test.
TEST(ReadTaskmgrError, EveryKindWithoutData) {
  for (std::size_t i = 0; i < TaskmgrError::kind_count; ++i) {
    const auto kind = static_cast<Kind>(i);
    const auto read_back = read("{\"kind\": \"" + std::string(kind_name(kind)) + "\"}");
    // Kinds with data need their fields; the rest stand alone.
    if (read_back) {
      EXPECT_EQ(*read_back, TaskmgrError::of(kind)) << kind_name(kind);
    } else {
      EXPECT_EQ(read_back.error(), json::Fault::field_missing) << kind_name(kind);
    }
  }
}

TEST(ReadTaskmgrError, EveryKindWithData) {
  struct Case {
    std::string_view text;
    TaskmgrError error;
  };
  const TaskmgrError timeout = TaskmgrError::of(Kind::uiTimeout);
  // uiStartFailed names its kind last, so the order of members is free. Unsigned codes are tried
  // at 0 and 4294967295, the signed HRESULT at both ends of its range. The optional fields, io's
  // code and commitFailed's recovery, may be absent or null with the same result. In the C++
  // column the lowest HRESULT is written -2147483647 - 1 because 2147483648 does not fit an int.
  const Case cases[] = {
      {R"({"kind": "prepareFailed", "error": {"kind": "uiTimeout"}})",
       TaskmgrError::wrapping(Kind::prepareFailed, timeout)},
      {R"({"error": {"kind": "uiTimeout"}, "kind": "uiStartFailed"})",
       TaskmgrError::wrapping(Kind::uiStartFailed, timeout)},
      {R"({"kind": "uiExited", "code": 3221225477})", TaskmgrError::ui_exited(3221225477)},
      {R"({"kind": "uiExited", "code": 0})", TaskmgrError::ui_exited(0)},
      {R"({"kind": "helperExited", "code": 4294967295})", TaskmgrError::helper_exited(4294967295)},
      {R"({"kind": "programBusy", "error": {"kind": "service", "issue": {"kind": "os", "code": 32}}})",
       TaskmgrError::wrapping(Kind::programBusy, os_error(32))},
      {R"({"kind": "detachFailed", "error": {"kind": "uiTimeout"}})",
       TaskmgrError::wrapping(Kind::detachFailed, timeout)},
      {R"({"kind": "selfTestFailed", "error": {"kind": "uiTimeout"}})",
       TaskmgrError::wrapping(Kind::selfTestFailed, timeout)},
      {R"({"kind": "probeFilesFailed", "error": {"kind": "uiTimeout"}})",
       TaskmgrError::wrapping(Kind::probeFilesFailed, timeout)},
      {R"({"kind": "probeStartFailed", "error": {"kind": "uiTimeout"}})",
       TaskmgrError::wrapping(Kind::probeStartFailed, timeout)},
      {R"({"kind": "probeLeftoverFailed", "error": {"kind": "uiTimeout"}})",
       TaskmgrError::wrapping(Kind::probeLeftoverFailed, timeout)},
      {R"({"kind": "probeCleanupFailed", "error": {"kind": "uiTimeout"}})",
       TaskmgrError::wrapping(Kind::probeCleanupFailed, timeout)},
      {R"({"kind": "probeKept", "error": {"kind": "uiTimeout"}, "cleanup": {"kind": "modified"}})",
       TaskmgrError::probe_kept(timeout, TaskmgrError::of(Kind::modified))},
      {R"({"kind": "entryChangeFailed", "error": {"kind": "uiTimeout"}})",
       TaskmgrError::wrapping(Kind::entryChangeFailed, timeout)},
      {R"({"kind": "registryCallFailed", "api": {"open": 3}, "code": 5})",
       TaskmgrError::registry_call_failed(RegistryCall::open(3), 5)},
      {R"({"kind": "registryCallFailed", "api": {"create": 4294967295}, "code": 0})",
       TaskmgrError::registry_call_failed(RegistryCall::create(0xFFFFFFFF), 0)},
      {R"({"kind": "registryCallFailed", "api": "setValue", "code": 5})",
       TaskmgrError::registry_call_failed(RegistryCall::of(RegistryCall::Op::setValue), 5)},
      {R"({"kind": "refusedWithCause", "error": {"kind": "uiTimeout"}, "cause": "blocked"})",
       TaskmgrError::refused_with_cause(timeout, RefusalCause::blocked)},
      {R"({"kind": "refusedWithCause", "error": {"kind": "uiTimeout"}, "cause": "permissions"})",
       TaskmgrError::refused_with_cause(timeout, RefusalCause::permissions)},
      {R"({"kind": "restoreIncomplete", "error": {"kind": "verifyFailed"}, "recovery": {"kind": "modified"}})",
       TaskmgrError::restore_incomplete(TaskmgrError::of(Kind::verifyFailed), TaskmgrError::of(Kind::modified))},
      {R"({"kind": "commitFailed", "error": {"kind": "uiTimeout"}, "recovery": {"kind": "modified"}})",
       TaskmgrError::commit_failed(timeout, TaskmgrError::of(Kind::modified))},
      {R"({"kind": "commitFailed", "error": {"kind": "uiTimeout"}})", TaskmgrError::commit_failed(timeout, std::nullopt)},
      {R"({"kind": "commitFailed", "error": {"kind": "uiTimeout"}, "recovery": null})",
       TaskmgrError::commit_failed(timeout, std::nullopt)},
      {R"({"kind": "service", "issue": {"kind": "damaged", "damage": "image", "other_owner": false}})",
       TaskmgrError::service(ServiceIssue::damaged({diagnostics::DamageKind::image, false, std::nullopt}))},
      {R"({"kind": "io", "message": "gone", "code": 2})", TaskmgrError::io("gone", 2)},
      {R"({"kind": "io", "message": "gone"})", TaskmgrError::io("gone", std::nullopt)},
      {R"({"kind": "io", "message": "gone", "code": null})", TaskmgrError::io("gone", std::nullopt)},
      {R"({"kind": "hresult", "message": "denied", "code": -2147024891})",
       TaskmgrError::hresult(-2147024891, "denied")},
      {R"({"kind": "hresult", "message": "", "code": 2147483647})", TaskmgrError::hresult(2147483647, "")},
      {R"({"kind": "hresult", "message": "", "code": -2147483648})", TaskmgrError::hresult(-2147483647 - 1, "")},
      {R"({"kind": "text", "message": "from elsewhere"})", TaskmgrError::text("from elsewhere")},
  };
  for (const Case& c : cases) {
    const auto error = read(c.text);
    ASSERT_TRUE(error.has_value()) << c.text << ": " << json::fault_name(error.error());
    EXPECT_EQ(*error, c.error) << c.text;
  }
}

// Joins the two halves: an error that was read has to render the same text as one built by a
// factory. The results are dereferenced without a check, so the rows keep to forms that the tests
// above have shown to be accepted.
TEST(ReadTaskmgrError, TextsOfReadErrors) {
  EXPECT_EQ(read(R"({"kind": "hresult", "message": "x", "code": -2147024891})")->technical_text(),
            "HRESULT 0x80070005");
  EXPECT_EQ(read(R"({"kind": "commitFailed", "error": {"kind": "modified"}, "recovery": null})")->technical_text(),
            "IFEO configuration modified externally; restored original");
  EXPECT_EQ(read(R"({"kind": "io", "message": "x", "code": 2})")->technical_text(),
            "(not found; code=2 (0x00000002))");
  EXPECT_EQ(read(R"({"kind": "verifyFailed"})")->technical_text(), "post-restore verification failed");
}

// A member that the kind does not use is skipped without a look at its value: the unknown kind
// under error, the number as cleanup and the unlisted cause would each be a fault where the field
// is used. The same holds inside the issue, whose message is a number here.
TEST(ReadTaskmgrError, IgnoresMembersTheKindDoesNotList) {
  struct Case {
    std::string_view text;
    TaskmgrError error;
  };
  const Case cases[] = {
      {R"({"kind": "uiTimeout", "error": {"kind": "NoSuchKind"}, "code": "x", "detail": [1, 2]})",
       TaskmgrError::of(Kind::uiTimeout)},
      {R"({"kind": "commitFailed", "error": {"kind": "modified"}, "cleanup": 5, "cause": "other"})",
       TaskmgrError::commit_failed(TaskmgrError::of(Kind::modified), std::nullopt)},
      {R"({"kind": "service", "issue": {"kind": "os", "code": 5, "message": 1}, "message": 7})", os_error(5)},
      {R"({"kind": "text", "message": "m", "code": -1})", TaskmgrError::text("m")},
  };
  for (const Case& c : cases) {
    const auto error = read(c.text);
    ASSERT_TRUE(error.has_value()) << c.text << ": " << json::fault_name(error.error());
    EXPECT_EQ(*error, c.error) << c.text;
  }
}

// The checks build on each other: the value must be an object, its kind must be present, a string
// and a known name, and then come the fields of that kind. Names are matched exactly, with no
// trimming and no change of case, and 11, the numeric value of uiTimeout, is no substitute. For a
// required field null is a wrong_type, although an optional one accepts it.
TEST(ReadTaskmgrError, RefusesWhatIsOutsideTheForm) {
  struct Case {
    std::string_view text;
    json::Fault fault;
  };
  // Number faults have two grades: a value that is no number is wrong_type, while a number that
  // does not fit is out_of_range, and that includes 2.0 and 1e2, which are whole in value but not
  // written as integers. An HRESULT must come in signed form, so 2147942405 is refused where
  // -2147024891 is read. For registry calls, open and create need an object with a single mask and
  // the other names must stand bare; a mixed-up form is unknown_value, as is an object with two
  // members or none.
  const Case cases[] = {
      {"[]", json::Fault::not_an_object},
      {"null", json::Fault::not_an_object},
      {R"("uiTimeout")", json::Fault::not_an_object},
      {"{}", json::Fault::kind_missing},
      {R"({"Kind": "uiTimeout"})", json::Fault::kind_missing},
      {R"({"kind": 11})", json::Fault::wrong_type},
      {R"({"kind": {"name": "uiTimeout"}})", json::Fault::wrong_type},
      {R"({"kind": "UiTimeout"})", json::Fault::unknown_kind},
      {R"({"kind": "uitimeout"})", json::Fault::unknown_kind},
      {R"({"kind": "uiTimeout "})", json::Fault::unknown_kind},
      {R"({"kind": ""})", json::Fault::unknown_kind},
      // Required fields.
      {R"({"kind": "prepareFailed"})", json::Fault::field_missing},
      {R"({"kind": "prepareFailed", "error": null})", json::Fault::wrong_type},
      {R"({"kind": "prepareFailed", "error": "uiTimeout"})", json::Fault::wrong_type},
      {R"({"kind": "probeKept", "error": {"kind": "uiTimeout"}})", json::Fault::field_missing},
      {R"({"kind": "restoreIncomplete", "error": {"kind": "uiTimeout"}})", json::Fault::field_missing},
      {R"({"kind": "restoreIncomplete", "error": {"kind": "uiTimeout"}, "recovery": null})", json::Fault::wrong_type},
      {R"({"kind": "commitFailed", "recovery": {"kind": "uiTimeout"}})", json::Fault::field_missing},
      {R"({"kind": "commitFailed", "error": {"kind": "uiTimeout"}, "recovery": []})", json::Fault::wrong_type},
      {R"({"kind": "refusedWithCause", "error": {"kind": "uiTimeout"}})", json::Fault::field_missing},
      {R"({"kind": "service"})", json::Fault::field_missing},
      {R"({"kind": "service", "issue": "os"})", json::Fault::wrong_type},
      {R"({"kind": "io", "code": 2})", json::Fault::field_missing},
      {R"({"kind": "io", "message": null})", json::Fault::wrong_type},
      {R"({"kind": "hresult", "message": "m"})", json::Fault::field_missing},
      {R"({"kind": "hresult", "code": 1})", json::Fault::field_missing},
      {R"({"kind": "text"})", json::Fault::field_missing},
      {R"({"kind": "uiExited"})", json::Fault::field_missing},
      {R"({"kind": "registryCallFailed", "code": 5})", json::Fault::field_missing},
      {R"({"kind": "registryCallFailed", "api": "flush"})", json::Fault::field_missing},
      // Numbers.
      {R"({"kind": "hresult", "message": "m", "code": 2147942405})", json::Fault::out_of_range},
      {R"({"kind": "hresult", "message": "m", "code": 2147483648})", json::Fault::out_of_range},
      {R"({"kind": "hresult", "message": "m", "code": -2147483649})", json::Fault::out_of_range},
      {R"({"kind": "hresult", "message": "m", "code": "0x80070005"})", json::Fault::wrong_type},
      {R"({"kind": "uiExited", "code": -1})", json::Fault::out_of_range},
      {R"({"kind": "uiExited", "code": 4294967296})", json::Fault::out_of_range},
      {R"({"kind": "uiExited", "code": 1.5})", json::Fault::out_of_range},
      {R"({"kind": "uiExited", "code": 2.0})", json::Fault::out_of_range},
      {R"({"kind": "uiExited", "code": 18446744073709551616})", json::Fault::out_of_range},
      {R"({"kind": "uiExited", "code": 1e2})", json::Fault::out_of_range},
      {R"({"kind": "uiExited", "code": true})", json::Fault::wrong_type},
      {R"({"kind": "helperExited", "code": null})", json::Fault::wrong_type},
      {R"({"kind": "io", "message": "m", "code": -2})", json::Fault::out_of_range},
      {R"({"kind": "io", "message": "m", "code": "2"})", json::Fault::wrong_type},
      {R"({"kind": "registryCallFailed", "api": "flush", "code": 4294967296})", json::Fault::out_of_range},
      // Registry calls.
      {R"({"kind": "registryCallFailed", "api": "open", "code": 5})", json::Fault::unknown_value},
      {R"({"kind": "registryCallFailed", "api": "create", "code": 5})", json::Fault::unknown_value},
      {R"({"kind": "registryCallFailed", "api": "SetValue", "code": 5})", json::Fault::unknown_value},
      {R"({"kind": "registryCallFailed", "api": {"setValue": 3}, "code": 5})", json::Fault::unknown_value},
      {R"({"kind": "registryCallFailed", "api": {"open": 3, "create": 3}, "code": 5})", json::Fault::unknown_value},
      {R"({"kind": "registryCallFailed", "api": {}, "code": 5})", json::Fault::unknown_value},
      {R"({"kind": "registryCallFailed", "api": {"Open": 3}, "code": 5})", json::Fault::unknown_value},
      {R"({"kind": "registryCallFailed", "api": {"open": "3"}, "code": 5})", json::Fault::wrong_type},
      {R"({"kind": "registryCallFailed", "api": {"open": -1}, "code": 5})", json::Fault::out_of_range},
      {R"({"kind": "registryCallFailed", "api": {"open": null}, "code": 5})", json::Fault::wrong_type},
      {R"({"kind": "registryCallFailed", "api": ["open", 3], "code": 5})", json::Fault::wrong_type},
      {R"({"kind": "registryCallFailed", "api": 0, "code": 5})", json::Fault::wrong_type},
      // Causes.
      {R"({"kind": "refusedWithCause", "error": {"kind": "uiTimeout"}, "cause": "Blocked"})", json::Fault::unknown_value},
      {R"({"kind": "refusedWithCause", "error": {"kind": "uiTimeout"}, "cause": "policy"})", json::Fault::unknown_value},
      {R"({"kind": "refusedWithCause", "error": {"kind": "uiTimeout"}, "cause": 0})", json::Fault::wrong_type},
      // A fault deep inside fails the whole.
      {R"({"kind": "prepareFailed", "error": {"kind": "programBusy", "error": {"kind": "UiTimeout"}}})",
       json::Fault::unknown_kind},
      {R"({"kind": "probeKept", "error": {"kind": "uiTimeout"}, "cleanup": {"kind": "io"}})", json::Fault::field_missing},
      {R"({"kind": "service", "issue": {"kind": "damaged", "damage": "all", "other_owner": true}})",
       json::Fault::unknown_value},
      {R"({"kind": "service", "issue": {"kind": "unsafePath", "reason": "symlink"}})", json::Fault::unknown_value},
      {R"({"kind": "service", "issue": {"kind": "Os", "code": 5}})", json::Fault::unknown_kind},
  };
  for (const Case& c : cases) {
    const auto error = read(c.text);
    // error() may be called only on a result without a value, so a row that was read after all
    // ends the test here.
    ASSERT_FALSE(error.has_value()) << c.text;
    EXPECT_EQ(error.error(), c.fault) << c.text << ": " << json::fault_name(error.error());
  }
}

TEST(ReadTaskmgrError, NestingAsDeepAsTheParserAllows) {
  std::string text;
  // 126 wrappers and the innermost object make 127 nested objects, the limit that read passes to
  // the parser, so a change of either number needs the other to follow.
  constexpr int levels = 126;
  // Each round opens an object and leaves it open after its error member's name. The innermost one
  // closes itself, and the 126 braces added afterwards close the rest.
  for (int i = 0; i < levels; ++i) text += R"({"kind": "programBusy", "error": )";
  text += R"({"kind": "uiTimeout"})";
  text += std::string(levels, '}');
  const auto error = read(text);
  ASSERT_TRUE(error.has_value());
  std::string expected;
  for (int i = 0; i < levels; ++i) expected += "program busy: ";
  EXPECT_EQ(error->technical_text(), expected + "UI readiness timed out");
}

}  // namespace
}  // namespace nevik::taskmgr
