/*
 * Checks how the recovery record, a small JSON file in the installed folder, is written and read
 * back on a simulated Windows, whose journal of calls is inspected afterwards. A read takes the
 * size through a first open, inspects and reads the file through a second, then judges form,
 * content and owner. A write inspects the folder, takes a GUID for a staging name, creates that
 * file with the record's descriptor, writes and flushes it, and moves it over the old record. The
 * closing test fails these calls in turn and expects the old record to survive.
 */
#include "taskmgr/recovery_record.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>

#include "contract/registry_printers.h"
#include "installed_machine.h"
#include "sim_fixture.h"
#include "taskmgr/account_check.h"
#include "taskmgr/journal_samples.h"
#include "text/utf.h"

namespace nevik::taskmgr {

namespace {

using diagnostics::ServiceIssue;
using diagnostics::UnsafeReason;
using Kind = TaskmgrError::Kind;

using testing::installed::folder;
using testing::installed::record;

using testing::active_journal;
using testing::read_fixture;

// Builds the expected refusal of a path. The path in it is the folder in both uses: entry is true
// when the record inside is at fault and false when the folder itself is.
TaskmgrError unsafe(UnsafeReason reason, bool entry, std::uint32_t code) {
  return TaskmgrError::service(ServiceIssue::unsafe_path(ServiceIssue::UnsafePath{
      reason, entry, "C:\\Program Files\\Nevik Privileged", code}));
}

class RecoveryRecord : public testing::ElevatedSimTest {
 protected:
  void SetUp() override { testing::installed::make_folder(sim); }

  std::expected<std::optional<Journal>, TaskmgrError> read() {
    return read_recovery_record(system, folder);
  }
  // The outcome of a read that should succeed: the record, or none.
  std::optional<Journal> read_journal() {
    auto result = read();
    EXPECT_TRUE(result.has_value()) << result.error().technical_text();
    // After a failed read this gives the same nullopt as a missing record; the failure recorded
    // above is what tells the two apart.
    return result ? *result : std::nullopt;
  }
  // The error of a read that should fail.
  TaskmgrError read_error() {
    auto result = read();
    EXPECT_FALSE(result.has_value());
    // An EXPECT does not stop the test, so an unexpected success still has to return some error.
    return result ? TaskmgrError::of(Kind::text) : result.error();
  }
};

// ---- Reading ----

TEST_F(RecoveryRecord, TheWrittenRecordIsTheGoldenTextAndReadsBackEqual) {
  // Fixes the GUID so that the staging name can be predicted: the first three numbers become
  // 0123abcd-4567-89ef, the first two of the eight bytes give 0123 and the other six 456789abcdef.
  sim.queue_guids({os::Guid{0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}});
  ASSERT_TRUE(write_recovery_record(system, folder, active_journal()).has_value());

  EXPECT_EQ(sim.file_content(record), read_fixture("journal-active.json"));
  EXPECT_EQ(read_journal(), active_journal());

  const auto conversions = sim.journal().of<sim::SddlConversion>(sim::Call::descriptor_from_sddl);
  ASSERT_EQ(conversions.size(), 1u);
  // Administrators are owner and group, and P keeps the folder's inheritable entries out. SYSTEM
  // and Administrators get full access, Users read and execute.
  EXPECT_EQ(conversions[0].sddl, u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)");
  EXPECT_EQ(conversions[0].revision, 1u);
  EXPECT_EQ(sim.security_of(record),
            sim::Descriptor::parse(u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)"));

  const std::u16string stage =
      u"C:\\Program Files\\Nevik Privileged\\taskmgr-stage-0123abcd-4567-89ef-0123-456789abcdef.tmp";
  const auto secured = sim.journal().of<sim::SecuredCreate>(sim::Call::create_file);
  ASSERT_EQ(secured.size(), 1u);
  const sim::SecuredCreate created = secured[0];
  EXPECT_EQ(created.open.path, stage);
  EXPECT_EQ(created.open.access, 0x40000000u);              // GENERIC_WRITE
  EXPECT_EQ(created.open.share, 0x1u);                      // FILE_SHARE_READ
  // CREATE_NEW fails when the name is taken, so the writer cannot end up writing into a file that
  // is already there.
  EXPECT_EQ(created.open.disposition, 1u);                  // CREATE_NEW
  EXPECT_EQ(created.open.flags_and_attributes, 0x80u);      // FILE_ATTRIBUTE_NORMAL
  EXPECT_FALSE(created.inherit_handle);
  const auto moves = sim.journal().of<sim::MoveRecord>(sim::Call::move_file);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].from, stage);
  EXPECT_EQ(moves[0].to, record);
  EXPECT_EQ(moves[0].flags, 0x9u);  // MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
  EXPECT_EQ(sim.guids_created().size(), 1u);
}

// The first open asks for attributes alone; the second handle is both inspected and read. With one
// handle for both, the bytes come from the very file whose security was checked.
TEST_F(RecoveryRecord, IsReadThroughTheInspectedHandleAfterItsSizeWasTakenFromTheFileItself) {
  sim.put_file(record, journal_text(active_journal()));
  ASSERT_TRUE(read().has_value());
  ASSERT_EQ(sim.file_opens().size(), 2u);
  const os::FileOpen probe = sim.file_opens()[0];
  EXPECT_EQ(probe.path, record);
  EXPECT_EQ(probe.access, 0x80u);                   // FILE_READ_ATTRIBUTES
  EXPECT_EQ(probe.disposition, 3u);                 // OPEN_EXISTING
  EXPECT_EQ(probe.flags_and_attributes, 0x00200000u);  // FILE_FLAG_OPEN_REPARSE_POINT
  const os::FileOpen inspected = sim.file_opens()[1];
  EXPECT_EQ(inspected.path, record);
  EXPECT_EQ(inspected.access, 0x00020081u);
  // Delete access is not shared, so the record cannot be renamed or removed while this handle is
  // open.
  EXPECT_EQ(inspected.share, 0x3u);
  const auto read_sizes = sim.journal().of<std::size_t>(sim::Call::read_file);
  ASSERT_FALSE(read_sizes.empty());
  // One byte more than the 65536-byte limit is requested, so a file over the limit shows itself by
  // filling the request.
  EXPECT_EQ(read_sizes.front(), 65537u);
}

TEST_F(RecoveryRecord, AMissingRecordIsNoRecord) {
  EXPECT_EQ(read_journal(), std::nullopt);
  const auto missing_folder = read_recovery_record(system, u"C:\\Program Files\\Missing");
  ASSERT_TRUE(missing_folder.has_value());
  EXPECT_EQ(*missing_folder, std::nullopt);
  sim.put_file(record, journal_text(active_journal()));
  // These codes count as absence even though the record is there. An armed failure is used up by
  // one read, which is why code 5 below can be followed by the failure of a different call.
  for (const std::uint32_t code : {2u, 3u, 15u, 53u, 67u}) {
    sim.fail(sim::Call::create_file, code);
    EXPECT_EQ(read_journal(), std::nullopt) << code;
  }
  sim.fail(sim::Call::create_file, 5);
  EXPECT_EQ(read_error(), TaskmgrError::io("Access is denied.", 5u));
  sim.fail(sim::Call::file_information, 6);
  EXPECT_EQ(read_error().code(), 6u);
  // Held by another process that shares nothing: the size is read, the
  // inspection's open is refused.
  sim.hold_file(record, 0, 1000);
  // Windows applies no sharing check to an open for attributes alone, so the probe gets past the
  // holder, and code 32 comes from the second open.
  EXPECT_EQ(read_error().technical_text(), "(in use; code=32 (0x00000020))");
  sim.run_for(1000);
}

TEST_F(RecoveryRecord, SizeLimitIs65536BytesAndALargerFileIsNeverRead) {
  std::string text = journal_text(active_journal());
  // Spaces after the closing brace are valid JSON, so the padded text is still a good record at
  // exactly the limit.
  text.resize(65536, ' ');
  sim.put_file(record, text);
  EXPECT_TRUE(read().has_value());

  // Parsed, this text would be corrupt; recordTooLong shows that the size is judged first.
  sim.put_file(record, std::string(65537, 'x'));
  const auto read_sizes = [&] { return sim.journal().of<std::size_t>(sim::Call::read_file); };
  const std::size_t reads = read_sizes().size();
  EXPECT_EQ(read_error(), TaskmgrError::of(Kind::recordTooLong));
  EXPECT_EQ(read_sizes().size(), reads);
}

TEST_F(RecoveryRecord, AFileThatGrewAfterTheSizeCheckIsTooLongAndNotReadWhole) {
  const std::string text = journal_text(active_journal());
  sim.put_file(record, text);
  // The callback runs while the security is queried, after the probe has taken the small size. The
  // grown text is still valid JSON, so it is refused for its length alone.
  sim.on_call(sim::Call::security_info, [&] { sim.put_file(record, text + std::string(70000, ' ')); });
  EXPECT_EQ(read_error(), TaskmgrError::of(Kind::recordTooLong));
  const auto sizes = sim.journal().of<std::size_t>(sim::Call::read_file);
  // The sizes are the amounts requested, not delivered. Bounding their sum catches a reader that
  // loops over the grown file.
  EXPECT_LE(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}), 65537u);
}

TEST_F(RecoveryRecord, AnUnsafeRecordOrALinkAtItsNameIsAServiceIssueOfTheFolder) {
  sim.put_file(record, journal_text(active_journal()));
  sim.set_security(record, u"O:S-1-5-21-1004336348-1177238915-682003330-1001D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)");
  EXPECT_EQ(read_error(), unsafe(UnsafeReason::owner, true, 0x20000029));

  sim.set_security(record, u"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;BU)");
  EXPECT_EQ(read_error(), unsafe(UnsafeReason::writable, true, 0x20000028));

  ASSERT_EQ(error_of(system.files.delete_file(record)), 0u);
  sim.put_file(u"C:\\Users\\nevik\\record.json", journal_text(active_journal()));
  // The link leads to a valid record, so a reader that followed it would succeed; the link itself
  // is what gets refused.
  sim.make_link(record, u"C:\\Users\\nevik\\record.json");
  EXPECT_EQ(read_error(), unsafe(UnsafeReason::reparsePoint, true, 0x2000002A));
}

TEST_F(RecoveryRecord, AFailedReadIsAnIoError) {
  sim.put_file(record, journal_text(active_journal()));
  sim.fail(sim::Call::read_file, 23);
  EXPECT_EQ(read_error(), TaskmgrError::io("", 23u));
}

TEST_F(RecoveryRecord, ATextThatIsNotAStrictRecordIsCorrupt) {
  const std::string good = journal_text(active_journal());
  const std::string before_phase = good.substr(0, good.rfind("\"phase\""));
  // The first five are an unknown member, a repeated one, a phase in the wrong case, text after
  // the end and a byte order mark. A lenient JSON parser could let several of them through.
  const std::string cases[] = {
      good.substr(0, good.size() - 1) + ",\n  \"extra\": 1\n}",
      before_phase + "\"phase\": \"active\",\n  \"phase\": \"active\"\n}",
      before_phase + "\"phase\": \"Active\"\n}",
      good + " x",
      "\xEF\xBB\xBF" + good,
      "",
      "not json",
  };
  for (const std::string& text : cases) {
    sim.put_file(record, text);
    EXPECT_EQ(read_error(), TaskmgrError::of(Kind::recordCorrupt)) << text.substr(0, 80);
  }
}

TEST_F(RecoveryRecord, ARecordOfAnotherInstallationOrVersionIsAMismatch) {
  const auto changed = [](auto change) {
    Journal journal = active_journal();
    change(journal);
    return journal;
  };
  // These texts parse, but their values do not fit this folder: the replacement must equal the
  // value expected for it in kind and bytes, no debugger or filter may have been there before, and
  // the image must be a bare file name of the accepted form.
  const Journal cases[] = {
      changed([](Journal& j) { j.version = 2; }),
      changed([](Journal& j) { j.version = 0; }),
      changed([](Journal& j) { j.before.filtered = true; }),
      changed([](Journal& j) { j.before.debugger = Value{1, {0, 0}}; }),
      changed([](Journal& j) { j.replacement = expected_debugger_value(u"C:\\Program Files\\Other"); }),
      changed([](Journal& j) { j.replacement.kind = 2; }),
      changed([](Journal& j) { j.replacement.bytes.pop_back(); }),
      changed([](Journal& j) { j.image = "nevik-taskmgr-ui-" + std::string(35, 'a') + ".exe"; }),
      changed([](Journal& j) { j.image = "C:\\nevik-taskmgr-ui.exe"; }),
      // The first failed rule decides: a wrong version before an invalid owner.
      changed([](Journal& j) {
        j.version = 2;
        // Alone, this owner gives Windows failure 87, as the test of invalid owners shows; the
        // mismatch proves that the version is looked at first.
        j.owner = "S-1-5-18";
      }),
      changed([](Journal& j) {
        j.image = "other.exe";
        j.owner = "nobody";
      }),
  };
  for (const Journal& journal : cases) {
    sim.put_file(record, journal_text(journal));
    EXPECT_EQ(read_error(), TaskmgrError::of(Kind::recordMismatch)) << journal_text(journal);
  }
}

TEST_F(RecoveryRecord, ValidNamesOwnersAndTheArrayFormAreAccepted) {
  const auto accepted = [&](Journal journal) {
    sim.put_file(record, journal_text(journal));
    const auto result = read();
    return result.has_value() && *result == journal;
  };
  Journal upper = active_journal();
  upper.image = "NEVIK-TASKMGR-UI.EXE";
  EXPECT_TRUE(accepted(upper));
  Journal hyphens = active_journal();
  // 36 hyphens, as many characters as a GUID's text has, pass, so the layout of a GUID is not
  // required. A suffix of 35 letters is refused in the test of mismatches.
  hyphens.image = "nevik-taskmgr-ui-" + std::string(36, '-') + ".exe";
  EXPECT_TRUE(accepted(hyphens));
  Journal azure = active_journal();
  azure.owner = "S-1-12-1-1234567890-1234567890-1234567890-1234567890";
  azure.phase = Phase::restoring;
  EXPECT_TRUE(accepted(azure));

  // The array form: the six member values in member order.
  const std::string array = R"([1, "S-1-5-21-1004336348-1177238915-682003330-512",
      "nevik-taskmgr-ui.exe", [null, false], )" +
                            std::string("[1, [") + [] {
                              // Lists the expected bytes in decimal with commas between them, so
                              // bytes 1 and 2 would give 1,2.
                              std::string bytes;
                              for (const std::uint8_t b : expected_debugger_value(folder).bytes) {
                                if (!bytes.empty()) bytes += ",";
                                bytes += std::to_string(b);
                              }
                              return bytes;
                            }() + "]], \"active\"]";
  sim.put_file(record, array);
  EXPECT_EQ(read_journal(), active_journal());
}

TEST_F(RecoveryRecord, AnInvalidOwnerIsAServiceIssueWithTheChecksCode) {
  Journal journal = active_journal();
  journal.owner = "S-1-5-18";
  sim.put_file(record, journal_text(journal));
  EXPECT_EQ(read_error(), TaskmgrError::windows_failure(87));
  journal.owner = "S-1-5-21-01004336348-1177238915-682003330-512";
  sim.put_file(record, journal_text(journal));
  EXPECT_EQ(read_error(), TaskmgrError::windows_failure(87));
}

TEST_F(RecoveryRecord, AccountSidsMustBeTheCanonicalFormOfAnAccount) {
  struct Case {
    std::string sid;
    std::uint32_t code;  // 0: accepted
  };
  // A text is converted to a SID and back, and has to come out unchanged. That catches a leading
  // zero, a lower-case s and the alias BA, although Windows can convert them. The explicit length
  // 15 counts the 14 visible characters and the NUL, which would otherwise be cut off.
  const Case cases[] = {
      {"S-1-5-21-1004336348-1177238915-682003330-1001", 0},
      {"S-1-12-1-1234567890-1234567890-1234567890-1234567890", 0},
      {"S-1-5-18", 87},                                          // LocalSystem
      {"S-1-5-32-544", 87},                                      // a group, not an account
      {"S-1-5-21-1004336348-1177238915-0682003330-1001", 87},    // a leading zero
      {"s-1-5-21-1004336348-1177238915-682003330-1001", 87},     // lower-case s
      {"S-1-5-21", 87},                                          // eight bytes
      {"BA", 87},                                                // an alias
      {std::string("S-1-5-21-1-2-3\0", 15), 87},
      {"S-1-5-21-" + std::string(175, '1'), 1337},              // 184 bytes: Windows decides
      {"S-1-5-21-" + std::string(176, '1'), 87},                // 185 bytes
      {"not a SID", 1337},
      {"", 1337},
  };
  // Two of the 13 cases, the one with the NUL and the one of 185 bytes, are refused without a
  // conversion, which leaves the 11 calls counted below. The longest text let through has 184
  // bytes: nine for the prefix and 175 digits.
  for (const Case& c : cases) {
    const auto result = check_account_sid(system, c.sid);
    EXPECT_EQ(result ? 0u : result.error(), c.code) << c.sid;
  }
  // Too long or holding a NUL: refused before Windows sees the text.
  EXPECT_EQ(sim.journal().count(sim::Call::string_to_sid), 11);

  sim.fail(sim::Call::string_to_sid, 8);
  EXPECT_EQ(check_account_sid(system, cases[0].sid), std::unexpected(8u));
  sim.fail(sim::Call::sid_to_string, 14);
  EXPECT_EQ(check_account_sid(system, cases[0].sid), std::unexpected(14u));
}

// ---- Writing ----

// The record replaced is a new file with the record's descriptor: whatever
// the old one's security had become stays with the old file.
TEST_F(RecoveryRecord, WritingTwiceLeavesOneRecordWithItsDescriptorAndNoStagingFile) {
  Journal journal = active_journal();
  ASSERT_TRUE(write_recovery_record(system, folder, journal).has_value());
  sim.set_security(record, u"O:S-1-5-21-1111-2222-3333-1001D:(A;;FA;;;WD)");
  journal.phase = Phase::restoring;
  ASSERT_TRUE(write_recovery_record(system, folder, journal).has_value());
  EXPECT_EQ(sim.folder_entries(folder),
            std::vector<std::u16string>{u"taskmgr-recovery.json"});
  EXPECT_EQ(sim.file_content(record), journal_text(journal));
  EXPECT_EQ(sim.security_of(record),
            sim::Descriptor::parse(u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)"));
  EXPECT_EQ(sim.guids_created().size(), 2u);
  const auto secured = sim.journal().of<sim::SecuredCreate>(sim::Call::create_file);
  ASSERT_EQ(secured.size(), 2u);
  EXPECT_NE(secured[0].open.path, secured[1].open.path);
}

TEST_F(RecoveryRecord, TheFolderIsHeldUntilTheRecordIsInPlace) {
  // Starts as 0, the code of a successful rename, so the test also fails if the callback never
  // runs.
  std::uint32_t renamed = 0;
  sim.on_call(sim::Call::move_file, [&] {
    // Tries to move the folder away in the middle of the write. Code 32 shows that the writer
    // still has it open, so the folder inspected is also the one written to.
    renamed = error_of(system.files.move_file(folder, u"C:\\Program Files\\Elsewhere", 0));
  });
  ASSERT_TRUE(write_recovery_record(system, folder, active_journal()).has_value());
  EXPECT_EQ(renamed, 32u);
  // Released afterwards.
  EXPECT_EQ(error_of(system.files.move_file(folder, u"C:\\Program Files\\Elsewhere", 0)), 0u);
}

TEST_F(RecoveryRecord, AMissingFolderFailsAtTheCreateWithPathNotFound) {
  const std::u16string missing = u"C:\\Program Files\\Missing";
  Journal journal = active_journal();
  // The inspection does not end the write over a missing folder; code 3 comes from creating the
  // staging file. The attempt is in the journal although it failed.
  EXPECT_EQ(write_recovery_record(system, missing, journal), std::unexpected(TaskmgrError::windows_failure(3)));
  const auto secured = sim.journal().of<sim::SecuredCreate>(sim::Call::create_file);
  ASSERT_EQ(secured.size(), 1u);
  EXPECT_TRUE(secured[0].open.path.starts_with(missing + u"\\taskmgr-stage-"));
}

TEST_F(RecoveryRecord, AnUnsafeFolderIsRefusedBeforeAnythingIsCreated) {
  // The entry for AU, authenticated users, lets them change the folder. The empty lists below show
  // that the inspection comes before both the GUID and the create.
  sim.set_security(folder, u"O:BAD:(A;;FA;;;SY)(A;OICI;0x1301bf;;;AU)");
  EXPECT_EQ(write_recovery_record(system, folder, active_journal()),
            std::unexpected(unsafe(UnsafeReason::writable, false, 0x20000024)));
  EXPECT_TRUE(sim.guids_created().empty());
  EXPECT_TRUE(sim.journal().of<sim::SecuredCreate>(sim::Call::create_file).empty());
}

TEST_F(RecoveryRecord, AGuidFailureIsAWindowsFailureOrAnHresult) {
  // 0x80070005 carries the Windows code 5 in its low 16 bits and is unwrapped to it. 0x80004005
  // below is not of that family, so it is kept whole as an HRESULT with its text.
  sim.fail(sim::Call::create_guid, 0x80070005);
  EXPECT_EQ(write_recovery_record(system, folder, active_journal()),
            std::unexpected(TaskmgrError::windows_failure(5)));
  sim.fail(sim::Call::create_guid, 0x80004005);
  EXPECT_EQ(write_recovery_record(system, folder, active_journal()),
            std::unexpected(TaskmgrError::hresult(static_cast<std::int32_t>(0x80004005), "Unspecified error")));
}

TEST_F(RecoveryRecord, ARecordHeldOpenStaysAndTheStagingFileGoes) {
  sim.put_file(record, "old record");
  // The holder shares everything, even deletion, yet replacing an open target is denied with code
  // 5. The writer then has to remove its staging file, or the folder would list two names.
  sim.hold_file(record, os::share::read | os::share::write | os::share::del, 1000);
  EXPECT_EQ(write_recovery_record(system, folder, active_journal()),
            std::unexpected(TaskmgrError::windows_failure(5)));
  EXPECT_EQ(sim.file_content(record), "old record");
  EXPECT_EQ(sim.folder_entries(folder),
            std::vector<std::u16string>{u"taskmgr-recovery.json"});
  sim.run_for(1000);
}

// Every platform call the writer makes, failing in turn: each run ends in the
// error of its step, leaves the old record as it was, no temporary file and
// no open object.
TEST(RecoveryRecordFaults, EveryFailingCallLeavesTheOldRecord) {
  const std::string old_record = "{\"old\": true}";
  const auto prepare = [&](sim::SimWindows& s) {
    s.set_token(os::elevation_type::full, true);  // the recovery program's token
    testing::installed::make_folder(s);
    // These three entries give the three ACE calls in the total at the end; another descriptor
    // here could change that count.
    s.set_security(folder,
                   u"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    s.put_file(record, old_record);
  };
  testing::FreshSim baseline;
  prepare(baseline.sim);
  ASSERT_TRUE(write_recovery_record(baseline.system, folder, active_journal()).has_value());

  int runs = 0;
  // Walks through the kinds of call the simulation knows; one that the successful run did not make
  // has the count 0 and is skipped. A new call in the writer is thus tested without a new case,
  // but alters the total of runs.
  for (int k = 0; k < sim::call_kinds; ++k) {
    const auto call = static_cast<sim::Call>(k);
    for (int nth = 1; nth <= baseline.sim.journal().count(call); ++nth) {
      SCOPED_TRACE(::testing::Message() << "call " << k << " #" << nth);
      testing::FreshSim s;
      prepare(s.sim);
      // Creating a GUID reports an HRESULT where the other calls give plain codes, so access
      // denied is passed in its wrapped form and still expected as 5.
      const bool hresult = call == sim::Call::create_guid;
      s.sim.fail(call, hresult ? 0x80070005 : 5, nth);
      const auto result = write_recovery_record(s.system, folder, active_journal());
      ASSERT_FALSE(result.has_value());
      const bool io = call == sim::Call::write_file || call == sim::Call::flush_file_buffers;
      EXPECT_EQ(result.error(), io ? TaskmgrError::io("Access is denied.", 5u) : TaskmgrError::windows_failure(5));
      EXPECT_EQ(s.sim.file_content(record), old_record);
      EXPECT_EQ(s.sim.folder_entries(folder),
                std::vector<std::u16string>{u"taskmgr-recovery.json"});
      // The folder's inspection accounts for 10 runs (1 + 1 + 1 + 1 + 1 + 3 + 2) and the six steps
      // after it for one each, 16 in total.
      ++runs;
    }
  }
  // The folder's inspection (open, information, security, owner, ACE count,
  // three ACEs, two trustees), the GUID, the descriptor, the create, the
  // write, the flush and the move.
  EXPECT_EQ(runs, 16);
}

}  // namespace
}  // namespace nevik::taskmgr
