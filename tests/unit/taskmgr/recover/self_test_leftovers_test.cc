/*
 * These tests run clean_self_test_leftovers on a simulated machine and judge it by its returned
 * error, the files that remain and the journal of system calls. The cleanup looks up a record in
 * the privileged folder, checks its size, reads it as UTF-8 and takes it as the bare name of a
 * program in that folder. It then deletes the program and after it the record. A missing record
 * ends the run in success, and a missing program still lets the record go. Other failures come
 * back wrapped and leave the record in place, so that a later run can try again.
 */
#include "taskmgr/entrypoints/recover/self_test_leftovers.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "contract/registry_printers.h"
#include "installed_machine.h"
#include "sim_fixture.h"
#include "text/path_compare.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

using testing::installed::folder;
using testing::installed::user_owned;
// Path of the record, a small file whose content is the bare name of the program to delete.
const std::u16string& record = testing::installed::probe_record;
// Path of the program under its fixed name; the cleanup gets to it when the record holds
// "nevik-taskmgr-probe.exe".
const std::u16string& fixed_program = testing::installed::probe_program;

// Builds the complete expected error, an outer probeLeftoverFailed around its cause, so that a
// comparison covers the cause, its message and its code as well as the outer kind.
TaskmgrError leftover(TaskmgrError cause) {
  return TaskmgrError::wrapping(Kind::probeLeftoverFailed, std::move(cause));
}

// SetUp makes only the folder. Each test puts the record and the program it needs, so a test that
// puts neither starts with no leftovers.
class SelfTestLeftovers : public testing::ElevatedSimTest {
 protected:
  void SetUp() override { testing::installed::make_folder(sim); }

  std::expected<void, TaskmgrError> clean() { return clean_self_test_leftovers(system, folder); }
  // The error of a cleanup that should fail.
  TaskmgrError clean_error() {
    // An unexpected success is reported without ending the test. The Kind::text error then stands
    // in as the return value, because calling error() on a result that holds a value is undefined
    // behaviour.
    auto result = clean();
    EXPECT_FALSE(result.has_value());
    return result ? TaskmgrError::of(Kind::text) : result.error();
  }
};

// A program with the fixed name is not a leftover by itself; only the record makes it one. The
// empty list of opens shows that the missing record is noticed without trying to open it.
TEST_F(SelfTestLeftovers, NoProbeRecordMeansNoLeftoversAndNothingIsTouched) {
  sim.put_file(fixed_program, "program");
  EXPECT_TRUE(clean().has_value());
  EXPECT_TRUE(sim.exists(fixed_program));
  EXPECT_TRUE(sim.journal().of<std::u16string>(sim::Call::delete_file).empty());
  EXPECT_TRUE(sim.file_opens().empty());
}

// Only a missing record or folder means there are no leftovers, and only a
// missing program is gone; any other failure of either metadata query (the
// record's first, then the program's) leaves both files where they are.
TEST_F(SelfTestLeftovers, OnlyAMissingRecordOrProgramIsGone) {
  const std::optional<TaskmgrError> none;
  const TaskmgrError denied = leftover(TaskmgrError::io("Access is denied.", 5u));
  const TaskmgrError in_use = leftover(TaskmgrError::io(
      "The process cannot access the file because it is being used by another process.", 32u));
  // Both files exist in each case and only the query is made to fail. That is why the record stays
  // for codes 2 and 3 on query 1: the cleanup believes there is none and succeeds without touching
  // it.
  const struct {
    int query;  // 1: the record's, 2: the program's
    os::Win32Code code;
    std::optional<TaskmgrError> error;
    bool record_stays;
  } cases[] = {
      {1, 2, none, true},
      {1, 3, none, true},
      {1, 5, denied, true},
      {1, 32, in_use, true},
      {1, 1450, leftover(TaskmgrError::io("", 1450u)), true},
      {2, 2, none, false},  // the program is gone: its record goes
      {2, 3, none, false},
      {2, 5, denied, true},
      {2, 32, in_use, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "query " << c.query << ", code " << c.code);
    // A new machine for each case keeps the journal and the count of queries from carrying over.
    // It bypasses the fixture, so the token and the folder are set up again here.
    testing::FreshSim local;
    local.sim.set_token(os::elevation_type::full, true);
    testing::installed::make_folder(local.sim);
    local.sim.put_file(record, "nevik-taskmgr-probe.exe");
    local.sim.put_file(fixed_program, "program");
    // The last argument picks the call that fails, counted from 1: with 2, the record's lookup
    // succeeds and the program's fails.
    local.sim.fail(sim::Call::file_attributes, c.code, c.query);
    const auto result = clean_self_test_leftovers(local.system, folder);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      // The streamed text is evaluated only if the expectation fails, so error() is not called on
      // a success.
      EXPECT_TRUE(result.has_value()) << result.error().technical_text();
    }
    EXPECT_EQ(local.sim.exists(record), c.record_stays);
    EXPECT_TRUE(local.sim.exists(fixed_program));  // never deleted when a query failed
    // A failed lookup of the record must stop everything behind it. With query 2 the record has
    // already been read, and may be deleted, so these checks would not hold there.
    if (c.query == 1) {
      EXPECT_TRUE(local.sim.file_opens().empty());
      EXPECT_TRUE(local.sim.journal().of<std::u16string>(sim::Call::delete_file).empty());
    }
  }
}

TEST_F(SelfTestLeftovers, TheProgramGoesFirstThenTheRecord) {
  sim.put_file(record, "nevik-taskmgr-probe.exe");
  sim.put_file(fixed_program, "program");
  EXPECT_TRUE(clean().has_value());
  // The order matters because the record is the only pointer to the program. If it went first and
  // the program's deletion then failed, the next run would find no record and leave the program
  // behind.
  EXPECT_EQ(sim.journal().of<std::u16string>(sim::Call::delete_file),
            (std::vector<std::u16string>{fixed_program, record}));
  EXPECT_FALSE(sim.exists(record));

  // The record is read through an open that shares everything and only
  // finds an existing file.
  const std::vector<os::FileOpen> opens = sim.file_opens();
  const os::FileOpen* read_open = nullptr;
  for (const os::FileOpen& open : opens) {
    // Opens of the record with other access rights are passed over; if several match, the last one
    // is examined.
    if (open.path == record && open.access == 0x80000000u) read_open = &open;  // GENERIC_READ
  }
  ASSERT_NE(read_open, nullptr);
  EXPECT_EQ(read_open->share, 0x7u);      // FILE_SHARE_READ | WRITE | DELETE
  EXPECT_EQ(read_open->disposition, 3u);  // OPEN_EXISTING
}

// This is the state left by a run that got no further than the first deletion. No deletion is
// attempted for the missing program, so the journal holds one path.
TEST_F(SelfTestLeftovers, AProgramAlreadyGoneLeavesOnlyTheRecordToDelete) {
  sim.put_file(record, "nevik-taskmgr-probe.exe");
  EXPECT_TRUE(clean().has_value());
  EXPECT_EQ(sim.journal().of<std::u16string>(sim::Call::delete_file),
            std::vector<std::u16string>{record});
}

TEST_F(SelfTestLeftovers, OnlyTheTwoExactNameShapesAreAccepted) {
  // The long name takes 36 characters, each a hex digit of either case or a dash, with no fixed
  // places for the dashes: two here, 36 or none in the names below.
  const std::string middle = "0123456789ABCDEF-abcdef-0123456789AB";  // 36
  ASSERT_EQ(middle.size(), 36u);
  const std::string accepted[] = {
      "nevik-taskmgr-probe.exe",
      "NevikTaskmgrProbe-" + middle + ".exe",
      "NevikTaskmgrProbe-" + std::string(36, '-') + ".exe",
      "NevikTaskmgrProbe-" + std::string(36, 'F') + ".exe",
  };
  for (const std::string& name : accepted) {
    SCOPED_TRACE(name);
    const std::u16string program = folder + u"\\" + text::to_utf16(name);
    sim.put_file(record, name);
    sim.put_file(program, "program");
    EXPECT_TRUE(clean().has_value());
    EXPECT_FALSE(sim.exists(program));
    EXPECT_FALSE(sim.exists(record));
  }

  // The match is exact, without trimming, case folding or a path part. substr(1) leaves 35
  // characters, so adding "g" or a backslash brings the length back to 36 and only that character
  // can cause the refusal. The last entry gives its length, 24, to keep the NUL behind the 23
  // characters; without it the string would be the accepted name.
  const std::string refused[] = {
      "nevik-taskmgr-probe.exe\n",
      " nevik-taskmgr-probe.exe",
      "NEVIK-TASKMGR-PROBE.EXE",
      "nevik-taskmgr-probe.EXE",
      "nevik-taskmgr-probe",
      "",
      "..\\nevik-taskmgr-probe.exe",
      "C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-probe.exe",
      "NevikTaskmgrProbe-" + middle.substr(1) + ".exe",
      "NevikTaskmgrProbe-" + middle + "0.exe",
      "NevikTaskmgrProbe-" + middle.substr(1) + "g.exe",
      "NevikTaskmgrProbe-" + middle.substr(1) + "\\.exe",
      "nevikTaskmgrProbe-" + middle + ".exe",
      "NevikTaskmgrProbe-" + middle + ".EXE",
      std::string("nevik-taskmgr-probe.exe\0", 24),
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    sim.put_file(record, name);
    sim.put_file(fixed_program, "program");
    const TaskmgrError error = clean_error();
    EXPECT_EQ(error, leftover(TaskmgrError::of(Kind::probeRecordInvalid)));
    EXPECT_EQ(error.technical_text(),
              "probe leftover cleanup failed: probe recovery record invalid");
    EXPECT_TRUE(sim.exists(record));
    EXPECT_TRUE(sim.exists(fixed_program));
  }
  // The journal spans the whole test: two deletions for each of the four accepted names make 8,
  // and the refused names must add none.
  EXPECT_EQ(sim.journal().of<std::u16string>(sim::Call::delete_file).size(),
            2 * std::size(accepted));
}

TEST_F(SelfTestLeftovers, ARecordOver128BytesIsInvalidWithoutBeingRead) {
  sim.put_file(record, std::string(128, 'a'));
  EXPECT_EQ(clean_error(), leftover(TaskmgrError::of(Kind::probeRecordInvalid)));
  // Both records end in the same error, so only the number of reads tells the size check from the
  // name check. The lambda asks the journal anew on each call.
  const auto read_sizes = [&] { return sim.journal().of<std::size_t>(sim::Call::read_file); };
  EXPECT_FALSE(read_sizes().empty());  // 128 bytes are read, then refused by name

  const std::size_t reads = read_sizes().size();
  sim.put_file(record, std::string(129, 'a'));
  EXPECT_EQ(clean_error(), leftover(TaskmgrError::of(Kind::probeRecordInvalid)));
  // An unchanged count shows that 129 bytes are refused on the file's size, before any read.
  EXPECT_EQ(read_sizes().size(), reads);
  EXPECT_TRUE(sim.exists(record));
}

TEST_F(SelfTestLeftovers, ARecordThatGrewAfterItsSizeCheckIsInvalidAndNotReadWhole) {
  sim.put_file(record, "nevik-taskmgr-probe.exe");
  sim.put_file(fixed_program, "program");
  // The content is swapped at the read, when the size check has already passed on the 23-byte
  // record.
  sim.on_call(sim::Call::read_file, [&] { sim.put_file(record, std::string(4096, 'a')); });
  EXPECT_EQ(clean_error(), leftover(TaskmgrError::of(Kind::probeRecordInvalid)));
  std::size_t read = 0;
  for (const std::size_t size : sim.journal().of<std::size_t>(sim::Call::read_file)) read += size;
  // One byte more than the limit of 128 is enough to notice the growth, and the remaining bytes of
  // the 4096 are never fetched.
  EXPECT_EQ(read, 129u);
  EXPECT_TRUE(sim.exists(fixed_program));
}

TEST_F(SelfTestLeftovers, ARecordThatIsNotUtf8IsAnIoErrorWithItsOwnMessage) {
  // The byte 0xFF cannot occur in UTF-8, so decoding fails before the name is compared, and the
  // cause is an I/O error instead of probeRecordInvalid.
  sim.put_file(record, "nevik-taskmgr-probe\xff.exe");
  const TaskmgrError error = clean_error();
  EXPECT_EQ(error.kind(), Kind::probeLeftoverFailed);
  ASSERT_NE(error.nested_error(), nullptr);
  EXPECT_EQ(*error.nested_error(),
            TaskmgrError::io("stream did not contain valid UTF-8", std::nullopt));
  // The text shows neither the message nor a code, which is why the cause is compared through
  // nested_error first.
  EXPECT_EQ(error.technical_text(), "probe leftover cleanup failed: I/O error");
}

TEST_F(SelfTestLeftovers, AnUnsafeRecordOrProgramIsAServiceIssueOfTheFolderAndStays) {
  // The issue carries the folder's path in both cases, although the entry that fails the check is
  // a file inside it.
  const auto unsafe_entry = [](diagnostics::UnsafeReason reason, std::uint32_t code) {
    return leftover(TaskmgrError::service(
        diagnostics::ServiceIssue::unsafe_path(diagnostics::ServiceIssue::UnsafePath{
            reason, true, "C:\\Program Files\\Nevik Privileged", code})));
  };
  sim.put_file(record, "nevik-taskmgr-probe.exe");
  sim.put_file(fixed_program, "program");
  sim.set_security(record, user_owned);
  const TaskmgrError error = clean_error();
  EXPECT_EQ(error, unsafe_entry(diagnostics::UnsafeReason::owner, 0x20000029));
  EXPECT_EQ(error.technical_text(),
            "probe leftover cleanup failed: (unsafe protected directory entry (owner); "
            "code=536870953 (0x20000029))");

  // The record now passes, being owned by the administrators with access only for them and the
  // system, so the check moves on to the program. There the ACE for BU gives ordinary users write
  // access, hence the reason writable.
  sim.set_security(record, u"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)");
  sim.set_security(fixed_program, u"O:BAD:(A;;FA;;;BA)(A;;FW;;;BU)");
  EXPECT_EQ(clean_error(), unsafe_entry(diagnostics::UnsafeReason::writable, 0x20000028));
  EXPECT_TRUE(sim.exists(record));
  EXPECT_TRUE(sim.exists(fixed_program));
  EXPECT_TRUE(sim.journal().of<std::u16string>(sim::Call::delete_file).empty());
}

TEST_F(SelfTestLeftovers, AFailedDeletionIsAnIoErrorWithTheSystemsCode) {
  sim.put_file(record, "nevik-taskmgr-probe.exe");
  sim.put_file(fixed_program, "program");
  // The test program still runs: its image is open without delete sharing.
  sim.hold_file(fixed_program, os::share::read, 60'000, os::access::generic_read);
  TaskmgrError error = clean_error();
  EXPECT_EQ(
      error,
      leftover(TaskmgrError::io(
          "The process cannot access the file because it is being used by another process.", 32u)));
  EXPECT_EQ(error.technical_text(),
            "probe leftover cleanup failed: (in use; code=32 (0x00000020))");
  EXPECT_TRUE(sim.exists(record));

  // Running the simulated clock for the full length of the hold releases the program, so its
  // deletion succeeds this time.
  sim.run_for(60'000);
  // With the program deleted and the record's deletion refused, the machine is left as in
  // AProgramAlreadyGoneLeavesOnlyTheRecordToDelete, from which another run can finish.
  sim.fail(sim::Call::delete_file, 5, 2);  // the record's deletion
  error = clean_error();
  EXPECT_EQ(error.technical_text(),
            "probe leftover cleanup failed: (access denied; code=5 (0x00000005))");
  EXPECT_FALSE(sim.exists(fixed_program));
  EXPECT_TRUE(sim.exists(record));
}

// Whatever the record holds, every deletion names a file directly inside
// the folder, and files elsewhere are never touched.
TEST_F(SelfTestLeftovers, DeletesNothingOutsideThePrivilegedFolderForAnyRecordContent) {
  // A record joined to the folder unchecked could reach some of these:
  // "..\nevik-taskmgr-probe.exe" leads to the first and "sub\nevik-taskmgr-probe.exe" to the last.
  const std::vector<std::u16string> elsewhere{
      u"C:\\Program Files\\nevik-taskmgr-probe.exe",
      u"C:\\nevik-taskmgr-probe.exe",
      u"C:\\Windows\\system32\\nevik-taskmgr-probe.exe",
      u"C:\\Program Files\\Nevik Privileged\\sub\\nevik-taskmgr-probe.exe",
  };
  const std::string pieces[] = {"nevik-taskmgr-probe.exe",
                                "NevikTaskmgrProbe-",
                                ".exe",
                                "..",
                                "\\",
                                "/",
                                "C:",
                                "sub",
                                "-",
                                "0",
                                "a",
                                "F",
                                " ",
                                "\n",
                                "*",
                                "?",
                                ":",
                                "\xC3\xA9",
                                std::string(1, '\0'),
                                "\\\\?\\",
                                "~1"};
  // The fixed seed repeats the same 3000 records in every run. The standard fixes the output of
  // mt19937, and the plain remainders below avoid distributions, whose results differ between
  // libraries.
  std::mt19937 random(20250307);
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    const int count = static_cast<int>(random() % 6) + 1;
    for (int i = 0; i < count; ++i) content += pieces[random() % std::size(pieces)];
    // Random pieces rarely form a long name, so every seventh round builds one from 36 copies of a
    // single character: "0", "a", "-" and "F" make it valid, the backslash and the dot do not.
    if (round % 7 == 0) {
      content = "NevikTaskmgrProbe-" + std::string(36, "0a-F\\."[random() % 6]) + ".exe";
    }
    // The files are put back each round, so the exists checks after the loop speak for the last
    // round. The journal keeps the deletions of all rounds and covers the others.
    for (const auto& path : elsewhere) sim.put_file(path, "keep");
    sim.put_file(record, content);
    (void)clean();
  }
  for (const auto& path : elsewhere) EXPECT_TRUE(sim.exists(path)) << text::to_utf8(path);
  const auto deleted = sim.journal().of<std::u16string>(sim::Call::delete_file);
  // Without at least one deletion the loop below would pass without checking anything.
  ASSERT_FALSE(deleted.empty());
  for (const std::u16string& path : deleted) {
    const auto parent = path.substr(0, path.rfind(u'\\'));
    EXPECT_EQ(text::path_relation(parent, folder), text::PathRelation::equal)
        << text::to_utf8(path);
  }
}

}  // namespace
}  // namespace nevik::taskmgr
