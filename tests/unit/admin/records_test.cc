/*
 * Checks how launch.json and grant.json are located, inspected and parsed on a simulated Windows
 * machine. The first tests feed tables to the pure rules for layout, version, image name and grant
 * text. The later ones use the Records fixture: a test puts files, links, security descriptors or
 * failures into `sim`, calls the code through `system`, then checks the result and the opens and
 * reads that `sim` logged. Files and logs persist through a test, so the order of steps inside one
 * matters.
 */
#include "admin/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_fixture.h"
#include "installed_machine.h"
#include "sim_fixture.h"
#include "text/utf.h"

namespace nevik::admin {
namespace {

// The same SID ends legacy_dir and owns the badly secured directories below, so it has to change
// in all of those places together.
constexpr std::u16string_view account = u"S-1-5-21-1111-2222-3333-1001";
const std::u16string& current_dir = fixture::runtime_dir;
constexpr std::u16string_view legacy_dir =
    u"C:\\Program Files\\Nevik Runtime\\1.2.3\\S-1-5-21-1111-2222-3333-1001";
// Holds an image and a source. Both record files share this shape, so tests store the same text
// under either name.
constexpr std::string_view good_record = fixture::launch_record;

std::u16string in(std::u16string_view dir, std::u16string_view name) {
  return std::u16string(dir) + u"\\" + std::u16string(name);
}

// A record padded with trailing white space to exactly `size` bytes.
std::string record_of_size(std::size_t size) {
  // A size below the record's own length would cut the JSON instead of padding it; callers pass
  // 65536 or more.
  std::string text(good_record);
  text.resize(size, ' ');
  return text;
}

// A grant outweighs a launch record. Legacy wins if it has a grant that current lacks, or if it
// has a launch record and current has neither file; everything else, ties included, goes to
// current.
TEST(LayoutChoice, TheLegacyLayoutOnlyWhileItHoldsWhatTheCurrentLacks) {
  struct Case {
    RecordPresence current, legacy;
    Layout chosen;
  };
  const Case cases[] = {
      {{true, false}, {true, false}, Layout::current},   // both launch.json only
      {{false, false}, {true, false}, Layout::legacy},   // current empty
      {{true, false}, {true, true}, Layout::legacy},     // the grant lives in legacy
      {{true, true}, {true, true}, Layout::current},     // both have a grant
      {{false, true}, {true, true}, Layout::current},    // current grant alone counts
      {{false, false}, {false, false}, Layout::current}, // nothing anywhere
      {{false, false}, {false, true}, Layout::legacy},   // legacy grant alone
      {{true, false}, {false, false}, Layout::current},
  };
  for (const Case& c : cases) {
    // The flags print as digits, launch before grant, so the third row would report "current 10
    // legacy 11".
    EXPECT_EQ(choose_layout(c.current, c.legacy), c.chosen)
        << "current " << c.current.launch << c.current.grant << " legacy " << c.legacy.launch
        << c.legacy.grant;
  }
}

TEST(VersionRule, LettersDigitsDotsAndDashesWithoutEmptyParts) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"1.2.3", true},          {u"1.2.3-beta.4", true},  {u"A", true},
      {std::u16string(128, u'7'), true},                   {std::u16string(129, u'7'), false},
      {u"", false},              {u"1..2", false},         {u".1", false},
      {u"1.", false},            {u"1_2", false},          {u"1/2", false},
      {u"1\\2", false},          {u"1 2", false},          {u"\u00e91", false},
  };
  for (const auto& [version, valid] : cases) {
    EXPECT_EQ(is_valid_version(version), valid) << text::to_utf8(version);
  }
}

// In the long form the prefix and suffix must match exactly and only the GUID's digits may vary in
// case: 12 + 36 + 4 = 52 characters. The row with braces keeps that length and every dash in
// place, so only the check for hexadecimal digits can refuse it.
TEST(ImageNameRule, ShortNameInAnyCaseLongNameWithOnlyTheGuidFree) {
  const std::pair<std::u16string_view, bool> cases[] = {
      {u"nevik-admin.exe", true},
      {u"NEVIK-ADMIN.EXE", true},
      {u"nevik-admin-0123abcd-4567-89ab-cdef-0123456789ab.exe", true},
      {u"nevik-admin-0123ABCD-4567-89AB-CDEF-0123456789AB.exe", true},
      {u"Nevik-admin-0123abcd-4567-89ab-cdef-0123456789ab.exe", false},  // prefix case
      {u"nevik-admin-0123abcd-4567-89ab-cdef-0123456789ab.EXE", false},  // suffix case
      {u"nevik-admin-0123abcd-4567-89ab-cdef-0123456789a.exe", false},   // 51 characters
      {u"nevik-admin-0123abcd+4567-89ab-cdef-0123456789ab.exe", false},  // no dash at 8
      {u"nevik-admin-0123abcg-4567-89ab-cdef-0123456789ab.exe", false},  // not hexadecimal
      {u"nevik-admin-{123abcd-4567-89ab-cdef-0123456789a}.exe", false},
      {u"sub\\nevik-admin.exe", false},
      {u"..\\nevik-admin.exe", false},
      {u"nevik-admin.exe ", false},
      {u"nevik-taskmgr-ui.exe", false},
      {u"", false},
  };
  for (const auto& [image, accepted] : cases) {
    EXPECT_EQ(is_admin_image_name(image), accepted) << text::to_utf8(image);
  }
}

TEST(GrantReader, AcceptsTheObjectInAnyOrderAndTheArrayForm) {
  const Grant expected{u"nevik-admin.exe", u"C:\\p\\n.exe"};
  // The raw literals hold JSON escapes, the ordinary one doubles them again for C++; all yield
  // C:\p\n.exe. Unescaping twice would turn the \n in that path into a line break. The array form
  // is positional: image, then source.
  for (const std::string_view text : {
           R"({"image":"nevik-admin.exe","source":"C:\\p\\n.exe"})",
           " {\n \"source\" : \"C:\\\\p\\\\n.exe\" ,\t\"image\":\"nevik-admin.exe\" }\r\n",
           R"(["nevik-admin.exe","C:\\p\\n.exe"])",
       }) {
    const auto grant = parse_grant(text);
    ASSERT_TRUE(grant.has_value()) << text;
    EXPECT_EQ(*grant, expected) << text;
  }
}

TEST(GrantReader, RefusesEveryOtherShape) {
  using json::Fault;
  // A repeated member and anything after the first value count as malformed, not as a field error.
  // A bare string is not_an_object even though an array is accepted, and an array must have
  // exactly two strings.
  const std::pair<std::string_view, Fault> cases[] = {
      {R"({"image":"a.exe","source":"s","version":"1.2.3"})", Fault::unknown_member},
      {R"({"image":"a.exe"})", Fault::field_missing},
      {R"({"source":"s"})", Fault::field_missing},
      {R"({"image":"a.exe","image":"b.exe","source":"s"})", Fault::malformed},
      {R"({"image":1,"source":"s"})", Fault::wrong_type},
      {R"({"image":"a.exe","source":null})", Fault::wrong_type},
      {R"(["s","a.exe","x"])", Fault::wrong_length},
      {R"(["a.exe"])", Fault::wrong_length},
      {R"(["a.exe",["s"]])", Fault::wrong_type},
      {R"({"image":"a.exe","source":"s"} x)", Fault::malformed},
      {R"({"image":"a.exe","source":"s"}{})", Fault::malformed},
      {R"("nevik-admin.exe")", Fault::not_an_object},
      {"", Fault::malformed},
  };
  for (const auto& [text, fault] : cases) {
    const auto grant = parse_grant(text);
    ASSERT_FALSE(grant.has_value()) << text;
    EXPECT_EQ(grant.error(), fault) << text;
  }
}

// Tests arrange the machine through `sim` and call the code through `system`. The log of opens
// grows for a whole test, so a check on one call first notes the log's size and looks only at what
// follows.
class Records : public testing::SimTest {
 protected:
  // Putting the same path again replaces its content, which lets a test go from an accepted record
  // to a refused one.
  void put(std::u16string_view dir, std::u16string_view name, std::string content) {
    sim.put_file(in(dir, name), std::move(content));
  }
  // Makes the reading open of `path` (the inspection's: READ_CONTROL,
  // FILE_READ_ATTRIBUTES, FILE_READ_DATA) fail with `code` in the next run
  // of `read`; a first run tells which CreateFileW that is.
  template <typename Read>
  void fail_reading_open(const std::u16string& path, os::Win32Code code, Read read) {
    // Entries before this index belong to earlier calls and must not be counted.
    const std::size_t before = sim.file_opens().size();
    (void)read();
    const auto& opens = sim.file_opens();
    for (std::size_t i = before; i < opens.size(); ++i) {
      // The mask tells the reading open from the metadata opens that the layout choice makes on
      // the same path.
      if (opens[i].path == path && opens[i].access == 0x00020081u) {
        // The count is one-based and starts from now: with before = 10 and a match at i = 14, the
        // fifth CreateFileW fails. It hits the right open only if the caller's next step is the
        // same read on an unchanged machine.
        sim.fail(sim::Call::create_file, code, static_cast<int>(i - before + 1));
        return;
      }
    }
    // Without this, a read that no longer opens the file this way would arm nothing, and the
    // caller's next check would fail for no visible reason.
    ADD_FAILURE() << "no reading open of " << text::to_utf8(path);
  }
  std::expected<std::u16string, NativeCode> resolve() {
    return resolve_runtime_directory(system, u"1.2.3", account);
  }
};

TEST_F(Records, ResolvesTheCurrentOrTheLegacyDirectoryByTheirRecords) {
  // Each put adds one file, and each flips the answer: legacy alone has a record, then both have a
  // launch record, then only legacy has a grant, then both do. The content "{}" lacks both fields,
  // so the choice rests on the files' presence and not on what they hold.
  put(legacy_dir, u"launch.json", "{}");
  EXPECT_EQ(resolve(), std::u16string(legacy_dir));
  put(current_dir, u"launch.json", "{}");
  EXPECT_EQ(resolve(), std::u16string(current_dir));
  put(legacy_dir, u"grant.json", "{}");
  EXPECT_EQ(resolve(), std::u16string(legacy_dir));
  put(current_dir, u"grant.json", "{}");
  EXPECT_EQ(resolve(), std::u16string(current_dir));
}

TEST_F(Records, ARecordIsFoundThroughALink) {
  sim.put_file(u"C:\\Program Files\\Nevik Privileged\\elsewhere.json", "{}");
  sim.make_directories(std::u16string(current_dir));
  sim.make_link(in(current_dir, u"launch.json"), u"C:\\Program Files\\Nevik Privileged\\elsewhere.json");
  // With a record here too, a link that counted as absent would send the answer to legacy_dir.
  // Finding is more lenient than reading: a link at a record's name is refused when the record is
  // read.
  put(legacy_dir, u"launch.json", "{}");
  EXPECT_EQ(resolve(), std::u16string(current_dir));
}

TEST_F(Records, BadKeysAreRefusedWith87BeforeAnyFileIsTouched) {
  // Each row spoils one key and keeps the other good. The account must be an S-1-5-21 SID, which
  // rules out S-1-5-18, and its numbers may not have leading zeros, as in "01". Only the first
  // pair names its type, because nothing can be deduced from the bare braces of the others.
  for (const auto& [version, who] : {std::pair<std::u16string_view, std::u16string_view>{
                                         u"1..2", account},
                                     {u"1.2.3", u"S-1-5-18"},
                                     {u"1.2.3", u"S-1-5-21-01-2-3-4"},
                                     {std::u16string_view(u"1.2_3"), account}}) {
    const auto dir = resolve_runtime_directory(system, version, who);
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error(), 87u);
  }
  // Both keys become parts of a path, so they have to be refused before any path is built from
  // them and opened.
  EXPECT_TRUE(sim.file_opens().empty());
}

TEST_F(Records, AFailingFolderLookupGivesItsCode) {
  // The lookup fails with an HRESULT that wraps a Win32 code: the low 16 bits of 0x80070005 are 5,
  // and that is the code expected back.
  sim.set_known_folder_failure(os::Guid{0x905E63B6, 0xC1BF, 0x494E,
                                        {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}},
                               static_cast<os::HResult>(0x80070005));
  const auto dir = resolve();
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error(), 5u);
}

TEST_F(Records, ReadsALaunchRecordOfExactly65536BytesAndRefuses65537) {
  // Trailing white space is valid JSON but counts towards the size, so the two records differ only
  // in one space and only the limit can separate them.
  put(current_dir, u"launch.json", record_of_size(65536));
  const auto read = read_launch_record(system, current_dir);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->image, u"nevik-admin.exe");
  EXPECT_EQ(read->source, u"C:\\Users\\u\\AppData\\Local\\Nevik\\nevik.exe");

  put(current_dir, u"launch.json", record_of_size(65537));
  const auto refused = read_launch_record(system, current_dir);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), 13u);
}

TEST_F(Records, AnOversizedRecordIsNeverReadWhole) {
  put(current_dir, u"launch.json", record_of_size(8 << 20));
  const auto refused = read_launch_record(system, current_dir);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), 13u);
  // One byte beyond the limit is enough to know that a record is too long, so at most 65536 + 1
  // bytes of these 8 MiB may be read.
  EXPECT_LE(sim.bytes_read(), 65537u);
}

// The bytes parsed are those of the file inspected: the record is opened
// once, as the inspection opens, and read through that handle.
TEST_F(Records, ReadsEachRecordThroughItsOwnInspectionHandle) {
  // With both records in the current directory the layout choice settles there, so read_grant,
  // which picks the directory itself, opens the same paths as read_launch_record, which is handed
  // one.
  put(current_dir, u"launch.json", std::string(good_record));
  put(current_dir, u"grant.json", std::string(good_record));
  for (const std::u16string_view name : {u"launch.json", u"grant.json"}) {
    SCOPED_TRACE(text::to_utf8(name));
    const std::size_t before = sim.file_opens().size();
    if (name == u"launch.json") {
      ASSERT_TRUE(read_launch_record(system, current_dir).has_value());
    } else {
      const auto found = read_grant(system, u"1.2.3", account);
      // The outer value tells success from failure, the inner one a grant from no grant; both must
      // be present.
      ASSERT_TRUE(found.has_value() && found->has_value());
    }
    std::vector<os::FileOpen> opens;
    for (std::size_t i = before; i < sim.file_opens().size(); ++i) {
      // Directories on the way are opened for inspection too; comparing the path leaves only the
      // opens of the record itself.
      if (sim.file_opens()[i].path == in(current_dir, name)) opens.push_back(sim.file_opens()[i]);
    }
    // The layout choice asks for the record's metadata first, links followed.
    ASSERT_FALSE(opens.empty());
    // The reading open comes last, after any metadata opens.
    const os::FileOpen open = opens.back();
    EXPECT_EQ(open.access, 0x00020081u);  // READ_CONTROL, FILE_READ_ATTRIBUTES, FILE_READ_DATA
    // FILE_SHARE_DELETE is left out, so nobody can delete or rename the record while it is being
    // inspected and read.
    EXPECT_EQ(open.share, 0x3u);          // FILE_SHARE_READ, FILE_SHARE_WRITE
    EXPECT_EQ(open.disposition, 3u);      // OPEN_EXISTING
    // OPEN_REPARSE_POINT opens a link itself and not its target; without it the inspection would
    // never see the link.
    EXPECT_EQ(open.flags_and_attributes, 0x02200000u);   // BACKUP_SEMANTICS, OPEN_REPARSE_POINT
    int data_opens = 0;  // GENERIC_READ or FILE_READ_DATA
    // 0x00020081 & 0x80000001 is 1, so the reading open counts once; an open for metadata alone
    // has neither bit and adds nothing.
    for (const os::FileOpen& o : opens) data_opens += (o.access & 0x80000001u) != 0 ? 1 : 0;
    EXPECT_EQ(data_opens, 1);  // never opened again by name to be read
  }
}

// A record file is itself an entry of the privileged folder: a link at its
// name, an owner other than the system's, or write access for Users refuses
// it with the inspection's code, and nothing of it is read. The link's
// target and each refused file hold a good record.
TEST_F(Records, ARecordFileThatFailsItsInspectionIsRefusedUnread) {
  const std::u16string& user_owned = testing::installed::user_owned;
  // Owner and the first two entries are in order, so the only ground for refusal is the Users
  // entry, whose mask includes FILE_WRITE_DATA and DELETE.
  const std::u16string users_write = u"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;BU)";
  enum class Fault { link, owner, writable };
  struct Case {
    const char* name;
    std::u16string_view directory;
    std::u16string_view record;
    Fault fault;
    NativeCode code;
  };
  const Case cases[] = {
      {"launch.json, a link", current_dir, u"launch.json", Fault::link, 0x2000002A},
      {"launch.json, the user's", current_dir, u"launch.json", Fault::owner, 0x20000029},
      {"launch.json, Users may write", current_dir, u"launch.json", Fault::writable, 0x20000028},
      {"grant.json, a link", current_dir, u"grant.json", Fault::link, 0x2000002A},
      {"grant.json, the user's", current_dir, u"grant.json", Fault::owner, 0x20000029},
      {"grant.json, Users may write", current_dir, u"grant.json", Fault::writable, 0x20000028},
      // The privileged folder is the root: the legacy layout's entry.
      {"legacy grant.json, a link", legacy_dir, u"grant.json", Fault::link, 0x20000032},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case keeps one case's links and descriptors out of the next and
    // starts the journal empty for the count of reads below.
    testing::FreshSim local;
    auto& s = local.sim;
    const std::u16string path = in(c.directory, c.record);
    if (c.fault == Fault::link) {
      const std::u16string target = in(c.directory, u"elsewhere.json");
      s.put_file(target, std::string(good_record));
      s.make_link(path, target);
    } else {
      s.put_file(path, std::string(good_record));
      // Only the file's own descriptor changes. The directory stays acceptable, so the refusal has
      // to come from inspecting the file.
      s.set_security(path, c.fault == Fault::owner ? user_owned : users_write);
    }
    // Brings both readers to one result type, so that the checks below serve every case.
    const auto read = [&]() -> std::expected<Grant, NativeCode> {
      if (c.record == u"launch.json") return read_launch_record(local.system, c.directory);
      const auto found = read_grant(local.system, u"1.2.3", account);
      if (!found) return std::unexpected(found.error());
      // Code 0 passes the check for a refusal but matches no row's code, so a grant file mistaken
      // for a missing one still fails the test.
      if (!*found) return std::unexpected(0u);  // "no grant": never right here
      return (*found)->grant;
    };
    const auto refused = read();
    EXPECT_FALSE(refused.has_value());
    if (refused) continue;
    EXPECT_EQ(refused.error(), c.code) << std::hex << refused.error();
    EXPECT_EQ(s.journal().count(sim::Call::read_file), 0);
  }
}

TEST_F(Records, LaunchRecordFailures) {
  // The directory exists and only the file is missing, which gives 2, ERROR_FILE_NOT_FOUND.
  sim.make_directories(std::u16string(current_dir));
  const auto missing = read_launch_record(system, current_dir);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), 2u);

  // The parser's separate faults all become 13, ERROR_INVALID_DATA, here. The second text is a
  // well-formed object; its image is refused because it carries a path.
  for (const std::string_view text :
       {R"({"image":"nevik-admin.exe","source":"s","version":"1"})",
        R"({"image":"..\\nevik-admin.exe","source":"s"})", R"({"image":"nevik-admin.exe"})"}) {
    put(current_dir, u"launch.json", std::string(text));
    const auto refused = read_launch_record(system, current_dir);
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(refused.error(), 13u) << text;
  }

  put(current_dir, u"launch.json", std::string(good_record));
  // The armed failure is spent by one ReadFile, so each failing read needs its own.
  sim.fail(sim::Call::read_file, 1117);
  const auto failed = read_launch_record(system, current_dir);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), 1117u);

  // A read that fails without naming a cause still fails, as ERROR_GEN_FAILURE.
  sim.fail(sim::Call::read_file, 0);
  const auto uncoded = read_launch_record(system, current_dir);
  ASSERT_FALSE(uncoded.has_value());
  EXPECT_EQ(uncoded.error(), 31u);

  // An existing record that cannot be opened fails with the open's own code.
  const std::u16string path = in(current_dir, u"launch.json");
  fail_reading_open(path, 5, [&] { return read_launch_record(system, current_dir); });
  EXPECT_EQ(read_launch_record(system, current_dir), std::unexpected(5u));
  sim.hold_file(path, 0, 1000);  // another process, sharing nothing
  EXPECT_EQ(read_launch_record(system, current_dir), std::unexpected(32u));
  // Lets the simulated time of the hold run out, so that the file is free again.
  sim.run_for(1000);
}

TEST_F(Records, AnUnsafeRuntimeDirectoryIsRefusedWithTheInspectionsCode) {
  put(current_dir, u"launch.json", std::string(good_record));
  // Both the owner and the entry for Everyone are bad here; the code expected below is the one for
  // the owner.
  sim.set_security(std::u16string(current_dir), u"O:S-1-5-21-1111-2222-3333-1001D:(A;;FA;;;WD)");
  const auto refused = read_launch_record(system, current_dir);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error() & 0xFFFFFF00u, 0x20000000u) << std::hex << refused.error();
  EXPECT_NE(refused.error(), 0x20000001u);
  // An entry of the privileged folder with an untrusted owner.
  EXPECT_EQ(refused.error(), 0x20000029u) << std::hex << refused.error();
}

TEST_F(Records, NoGrantWithoutTheDirectoryOrItsGrantFile) {
  // Nothing has been created yet, so the directory itself is missing; the second half has the
  // directory and a launch record but no grant. Both are successes with an empty value, not
  // errors.
  auto none = read_grant(system, u"1.2.3", account);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());

  put(current_dir, u"launch.json", std::string(good_record));
  none = read_grant(system, u"1.2.3", account);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());
}

// Only a missing grant.json is no grant: one that exists but cannot be
// opened or read is the failure's code. (has_admin_grant, the caller, takes
// both for "no grant", so only this shows the difference.)
TEST_F(Records, AGrantThatExistsButCannotBeReadIsItsFailureNotNoGrant) {
  put(current_dir, u"grant.json", std::string(good_record));
  const std::u16string path = in(current_dir, u"grant.json");
  // The same call has to be repeatable, since fail_reading_open runs it once to count the opens
  // and the check then runs it again.
  const auto grant = [&] { return read_grant(system, u"1.2.3", account); };
  ASSERT_TRUE(grant().has_value());

  fail_reading_open(path, 5, grant);
  EXPECT_EQ(grant(), std::unexpected(5u));  // ERROR_ACCESS_DENIED

  sim.hold_file(path, 0, 1000);  // another process, sharing nothing
  EXPECT_EQ(grant(), std::unexpected(32u));  // ERROR_SHARING_VIOLATION
  // The hold must end first, or the next calls would stop at the open and never reach the failing
  // ReadFile.
  sim.run_for(1000);

  sim.fail(sim::Call::read_file, 1117);  // ERROR_IO_DEVICE
  EXPECT_EQ(grant(), std::unexpected(1117u));
  sim.fail(sim::Call::read_file, 0);
  EXPECT_EQ(grant(), std::unexpected(31u));

  // A folder of that name exists for the layout choice, passes the
  // inspection (its folder's descriptor) and cannot be read:
  // ERROR_INVALID_FUNCTION.
  sim.as_administrator([&] { ASSERT_EQ(error_of(sim.delete_file(path)), 0u); });
  // The folder can take the name only once the file is gone.
  sim.make_directories(path);
  EXPECT_EQ(grant(), std::unexpected(1u));
}

TEST_F(Records, FindsTheGrantInTheChosenDirectory) {
  put(current_dir, u"launch.json", std::string(good_record));
  // The grant lies only in legacy while current has a launch record, so legacy is chosen. The
  // result names that directory, because the caller passed only a version and an account.
  put(legacy_dir, u"grant.json",
      R"(["nevik-admin-0123abcd-4567-89ab-cdef-0123456789ab.exe","C:\\src\\nevik.exe"])");
  const auto found = read_grant(system, u"1.2.3", account);
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->directory, legacy_dir);
  EXPECT_EQ((*found)->grant.image, u"nevik-admin-0123abcd-4567-89ab-cdef-0123456789ab.exe");
  EXPECT_EQ((*found)->grant.source, u"C:\\src\\nevik.exe");
}

TEST_F(Records, GrantFailures) {
  // Grants have the same limit of 65536 bytes as launch records.
  put(current_dir, u"grant.json", record_of_size(65537));
  auto refused = read_grant(system, u"1.2.3", account);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), 13u);

  // The version folder above the account's directory is inspected too.
  put(current_dir, u"grant.json", std::string(good_record));
  // Grant file and account directory are left as they were, so only the inspection of this parent
  // folder can refuse the read.
  sim.set_security(u"C:\\Program Files\\Nevik Privileged\\runtime\\1.2.3",
                   u"O:S-1-5-21-1111-2222-3333-1001D:(A;;FA;;;WD)");
  refused = read_grant(system, u"1.2.3", account);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error() & 0xFFFFFF00u, 0x20000000u) << std::hex << refused.error();
  EXPECT_EQ(refused.error(), 0x20000029u) << std::hex << refused.error();
}

}  // namespace
}  // namespace nevik::admin
