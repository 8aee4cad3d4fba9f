/*
 * Checks the inspection that decides whether a file or folder can be changed by anyone but the
 * trusted principals. inspect_path opens the object, refuses a reparse point, then judges the
 * owner and after it the DACL, and returns either the open handle or an error code. The
 * PathInspection tests run it on a simulated file system whose descriptors they alter; the
 * PathInspectionRules tests call the rules directly, without a simulator. How long the handle
 * lives matters, as it is what blocks deleting and renaming.
 */
#include "util/path_trust.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "text/utf.h"

namespace nevik::util {
namespace {

using diagnostics::UnsafeItem;
using diagnostics::UnsafeReason;

constexpr std::u16string_view program_files = u"C:\\Program Files";
constexpr std::u16string_view root = u"C:\\Program Files\\Nevik Privileged";
// A sibling of root. It is known by its place beside the root: with C:\Nevik Privileged as root,
// C:\Nevik Runtime is the legacy folder.
constexpr std::u16string_view legacy = u"C:\\Program Files\\Nevik Runtime";

// Owners and DACLs as descriptor strings. The safe folder: Administrators
// own it, SYSTEM and Administrators have full control, Users read and
// execute.
constexpr std::u16string_view safe = u"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// An account outside the trusted principals; owning an object is enough to make that object
// unsafe.
constexpr std::u16string_view user_sid = u"S-1-5-21-1004336348-1177238915-682003330-1001";

// Plain concatenation: the second part has to bring its own backslash.
std::u16string with(std::u16string_view base, std::u16string_view more) {
  return std::u16string(base) + std::u16string(more);
}

class PathInspection : public testing::SimTest {
 protected:
  // Gives every folder and the one file a descriptor that passes, so a test that spoils one of
  // them knows where its failure comes from.
  void SetUp() override {
    sim.make_directories(std::u16string(root) + u"\\runtime");
    sim.make_directories(std::u16string(legacy) + u"\\1.0");
    for (const std::u16string_view path :
         {program_files, root, std::u16string_view(u"C:\\Program Files\\Nevik Privileged\\runtime"),
          legacy, std::u16string_view(u"C:\\Program Files\\Nevik Runtime\\1.0")}) {
      sim.set_security(std::u16string(path), safe);
    }
    sim.put_file(with(root, u"\\taskmgr-recovery.json"), "{}");
    sim.set_security(with(root, u"\\taskmgr-recovery.json"), safe);
  }

  // The code of a failed inspection, or 0 when it passed (its handle then
  // closed).
  std::uint32_t inspect(std::u16string_view path, std::u16string_view with_root = root) {
    // The handle lives only until the return, so a test that needs the object held has to call
    // inspect_path itself.
    auto handle = inspect_path(system, path, with_root);
    return handle ? 0u : handle.error();
  }
};

// The exact values matter: the 0x1 in the access is what makes the share mode bind.
// TheHeldHandleKeepsOthersFromDeletingRenamingOrReplacing ends with an open that lacks it and
// holds nothing.
TEST_F(PathInspection, OpensTheObjectItselfSharingReadAndWriteButNotDelete) {
  auto handle = inspect_path(system, root, root);
  ASSERT_TRUE(handle.has_value()) << handle.error();
  ASSERT_EQ(sim.file_opens().size(), 1u);
  const os::FileOpen open = sim.file_opens()[0];
  EXPECT_EQ(open.path, root);
  // READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_READ_DATA (FILE_LIST_DIRECTORY).
  EXPECT_EQ(open.access, 0x00020081u);
  EXPECT_EQ(open.share, 0x3u);                   // FILE_SHARE_READ | FILE_SHARE_WRITE
  EXPECT_EQ(open.disposition, 3u);               // OPEN_EXISTING
  EXPECT_EQ(open.flags_and_attributes, 0x02200000u);  // BACKUP_SEMANTICS | OPEN_REPARSE_POINT
  const auto queries = sim.journal().of<sim::SecurityQuery>(sim::Call::security_info);
  // Owner and DACL come from a single query, so they describe the same moment.
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].object_type, 1u);  // SE_FILE_OBJECT
  EXPECT_EQ(queries[0].information, 0x5u);  // OWNER | DACL
}

TEST_F(PathInspection, OwnersAndDaclsDecide) {
  struct Case {
    const char* what;
    std::u16string path;
    std::u16string sddl;
    std::uint32_t code;  // 0: passes
  };
  const std::u16string entry = with(root, u"\\taskmgr-recovery.json");
  // The DACL in this text would pass, so only the owner can fail. The same descriptor gives
  // 0x20000029 on an entry, 0x20000021 on Program Files and 0x2000002D on the legacy folder: the
  // place picks the code.
  const std::u16string user_owned = u"O:" + std::u16string(user_sid) +
                                    u"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";
  // An allowing ACE fails when its mask meets write_rights and its trustee is not trusted. For the
  // inherited modify, 0x1301bf & 0x520D0156 is 0x10116, not zero, and Users are not trusted, so
  // the root is reported writable, 0x20000024. The read mask 0x1200a9 shares no bit with
  // write_rights and passes for any trustee.
  const Case cases[] = {
      {"safe folder", std::u16string(root), std::u16string(safe), 0},
      {"owned by SYSTEM", std::u16string(root), u"O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;BU)", 0},
      {"owned by TrustedInstaller", std::u16string(root),
       u"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;SY)"
       u"(A;;0x1200a9;;;BU)",
       0},
      {"inherited modify for Users", std::u16string(root), std::u16string(safe) + u"(A;OICIID;0x1301bf;;;BU)",
       0x20000024},
      {"inherit-only full control for CREATOR OWNER", std::u16string(root),
       std::u16string(safe) + u"(A;OICIIO;GA;;;CO)", 0},
      // A deny of every right would refuse the inspection's own open (5)
      // before its rule is reached: these deny writing only.
      {"deny for Everyone", std::u16string(root), u"O:BAD:(D;;0x116;;;WD)(A;;FA;;;SY)(A;;0x1200a9;;;BU)",
       0},
      {"deny first does not excuse a later writable ACE", std::u16string(root),
       u"O:BAD:(D;;0x116;;;BU)(A;;FW;;;BU)(A;;0x1200a9;;;BU)", 0x20000024},
      {"owned by the installing user", entry, user_owned, 0x20000029},
      {"null DACL", std::u16string(root), u"O:BAD:NO_ACCESS_CONTROL", 0x20000027},
      // Nobody but the owner may read it, and the owner only its
      // descriptor: the inspection's own open is refused first.
      {"empty DACL", std::u16string(root), u"O:BAD:", 5},
      {"object ACE", entry, u"O:BAD:(A;;0x1200a9;;;BU)(OA;;FR;;;BU)(A;;FA;;;SY)", 0x2000002B},
      {"inherit-only object ACE is skipped", entry,
       u"O:BAD:(A;;0x1200a9;;;BU)(OA;IO;FA;;;BU)(A;;FA;;;SY)", 0},
      {"audit ACE in the DACL", entry, u"O:BAD:(A;;0x1200a9;;;BU)(AU;;FA;;;WD)", 0x2000002B},
      {"the first ACE that fails decides", entry, u"O:BAD:(A;;FW;;;BU)(A;;0x1200a9;;;BU)(OA;;FR;;;BU)",
       0x20000028},
      {"owner before DACL", entry, u"O:BUD:NO_ACCESS_CONTROL", 0x20000029},
      {"writable for the trusted principals", entry,
       u"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)"
       u"(A;;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;0x1200a9;;;BU)",
       0},
      {"Program Files writable for Users", std::u16string(program_files),
       std::u16string(safe) + u"(A;;0x2;;;BU)", 0x20000020},
      {"Program Files owned by a user", std::u16string(program_files), user_owned, 0x20000021},
      {"legacy runtime folder owned by a user", std::u16string(legacy), user_owned, 0x2000002D},
      {"legacy runtime entry writable", with(legacy, u"\\1.0"),
       std::u16string(safe) + u"(A;;GW;;;AU)", 0x20000030},
      {"legacy runtime entry without DACL", with(legacy, u"\\1.0"), u"O:BAD:NO_ACCESS_CONTROL",
       0x20000033},
  };
  for (const Case& c : cases) {
    sim.set_security(c.path, c.sddl);
    EXPECT_EQ(inspect(c.path), c.code) << c.what;
    // Back to the passing descriptor, so that a case leaves nothing behind for the next.
    sim.set_security(c.path, safe);
  }
}

TEST_F(PathInspection, EveryWriteRightCountsAndNoReadRightDoes) {
  // One bit each; together they make 0x520D0156, the value of write_rights that
  // AceVerdictsFollowDaclOrder expects. A right added to or taken from the constant has to change
  // here too.
  const std::uint32_t writing[] = {0x2,     0x4,     0x10,      0x40,       0x100,     0x10000,
                                   0x40000, 0x80000, 0x2000000, 0x10000000, 0x40000000};
  const std::uint32_t reading[] = {0x1, 0x8, 0x20, 0x80, 0x20000, 0x100000, 0x1200a9,
                                   0x20000000, 0x80000000};
  const std::u16string entry = with(root, u"\\taskmgr-recovery.json");
  for (const std::uint32_t mask : writing) {
    // The longest text, with a mask of eight digits, has 44 characters and fits.
    char sddl[64];
    std::snprintf(sddl, sizeof(sddl), "O:BAD:(A;;0x%x;;;BU)(A;;0x1200a9;;;BU)", mask);
    sim.set_security(entry, text::to_utf16(sddl));
    EXPECT_EQ(inspect(entry), 0x20000028u) << sddl;
    // Asked directly as well, so a failure shows whether the mask or the walk through the DACL is
    // at fault.
    EXPECT_TRUE(grants_write(mask)) << std::hex << mask;
  }
  for (const std::uint32_t mask : reading) {
    char sddl[64];
    // Each with the read that the inspection's own open needs beside it.
    std::snprintf(sddl, sizeof(sddl), "O:BAD:(A;;0x%x;;;BU)(A;;0x1200a9;;;BU)", mask);
    sim.set_security(entry, text::to_utf16(sddl));
    EXPECT_EQ(inspect(entry), 0u) << sddl;
    EXPECT_FALSE(grants_write(mask)) << std::hex << mask;
  }
}

TEST_F(PathInspection, AJunctionIsRefusedBeforeItsOwnerIsRead) {
  sim.make_directories(u"C:\\Users\\nevik\\Elsewhere");
  sim.make_link(with(root, u"\\link"), u"C:\\Users\\nevik\\Elsewhere");
  // This owner and this null DACL would each fail by themselves, with 0x20000029 or 0x2000002B.
  // Getting 0x2000002A shows that the reparse point is judged first.
  sim.set_security(with(root, u"\\link"), u"O:BUD:NO_ACCESS_CONTROL");
  EXPECT_EQ(inspect(with(root, u"\\link")), 0x2000002Au);

  // The root itself replaced by a junction.
  sim.set_known_folder(os::known_folder::program_files, u"D:\\Program Files");
  sim.make_link(u"D:\\Program Files\\Nevik Privileged", u"C:\\Users\\nevik\\Elsewhere");
  EXPECT_EQ(inspect(u"D:\\Program Files\\Nevik Privileged", u"D:\\Program Files\\Nevik Privileged"),
            0x20000026u);
  // Covers both inspections above: neither got as far as asking for an owner or a DACL.
  EXPECT_TRUE(sim.journal().of<sim::SecurityQuery>(sim::Call::security_info).empty());
}

TEST_F(PathInspection, PlacesOutsideTheInstallationGiveTheBareUnsafeCode) {
  sim.make_directories(u"C:\\Elsewhere");
  sim.set_security(u"C:\\Elsewhere", u"O:BUD:(A;;0x1200a9;;;BU)");
  // Users own the folder, so it is unsafe, but it has no place relative to root and its code names
  // neither item nor reason.
  EXPECT_EQ(inspect(u"C:\\Elsewhere"), 0x20000001u);
  sim.set_security(u"C:\\Program Files\\Nevik Privileged\\runtime", u"O:BUD:(A;;0x1200a9;;;BU)");
  EXPECT_EQ(inspect(u"C:\\Program Files\\Nevik Privileged\\runtime", u"C:\\"), 0x20000029u);
}

TEST_F(PathInspection, AMissingPathGivesTheOpensError) {
  // 2 when only the last component is missing, 3 when a folder on the way to it is.
  EXPECT_EQ(inspect(with(root, u"\\missing.json")), 2u);
  EXPECT_EQ(inspect(with(root, u"\\missing\\x.json")), 3u);
}

TEST_F(PathInspection, AFailedCheckGivesItsErrorAndClosesTheHandle) {
  // SYSTEM first (no trustee read: no write right), then the write ACE of
  // Administrators, whose trustee is the second SID converted.
  sim.set_security(std::u16string(root), u"O:BAD:(A;;0x1200a9;;;BU)(A;;FA;;;BA)");
  struct Case {
    sim::Call call;
    int nth;
  };
  // In the order in which an inspection makes the calls, except that both ACE reads come before
  // the second SID. The first SID converted is the owner's. The Users ACE grants no write right
  // and needs no trustee, so the second is that of Administrators in the second ACE.
  for (const Case& c : {Case{sim::Call::create_file, 1}, Case{sim::Call::file_information, 1},
                        Case{sim::Call::security_info, 1}, Case{sim::Call::sid_to_string, 1},
                        Case{sim::Call::ace_count, 1}, Case{sim::Call::get_ace, 1},
                        Case{sim::Call::get_ace, 2}, Case{sim::Call::sid_to_string, 2}}) {
    sim.fail(c.call, 1234, c.nth);
    EXPECT_EQ(inspect(root), 1234u) << static_cast<int>(c.call) << " #" << c.nth;
    // Checked after each failure, as every early return has to close what was opened before it.
    EXPECT_EQ(sim.open_object_count(), 0u) << sim.describe_open_objects();
  }
  // Passes once no failure is set, so the descriptor was sound and each 1234 came from the
  // injected failure.
  EXPECT_EQ(inspect(root), 0u);
}

TEST_F(PathInspection, AnUnsafeResultClosesTheHandle) {
  sim.set_security(std::u16string(root), u"O:BUD:(A;;0x1200a9;;;BU)");
  EXPECT_EQ(inspect(root), 0x20000025u);
  EXPECT_EQ(sim.open_object_count(), 0u);
  // The handle is closed: nothing of ours keeps the file from being deleted.
  sim.set_security(with(root, u"\\taskmgr-recovery.json"), u"O:BUD:(A;;FA;;;BU)");
  // Users have full control of this file, so the DACL cannot refuse the delete below. A handle
  // left open by this inspection would, with 32, as it does not share deleting.
  EXPECT_EQ(inspect(with(root, u"\\taskmgr-recovery.json")), 0x20000029u);
  EXPECT_EQ(error_of(system.files.delete_file(with(root, u"\\taskmgr-recovery.json"))), 0u);
}

TEST_F(PathInspection, TheHeldHandleKeepsOthersFromDeletingRenamingOrReplacing) {
  const std::u16string record = with(root, u"\\taskmgr-recovery.json");
  sim.put_file(with(root, u"\\other.json"), "other");
  {
    // Held until the end of this block; the steps after the block rely on it being closed.
    auto held = inspect_path(system, record, root);
    ASSERT_TRUE(held.has_value());
    // An administrator's process, which the DACLs would let do all of it.
    sim.as_administrator([&] {
      // 32 is a sharing violation: the held handle does not share deleting, and a rename needs
      // delete access just as a delete does.
      EXPECT_EQ(error_of(system.files.delete_file(record)), 32u);
      EXPECT_EQ(error_of(system.files.move_file(record, with(root, u"\\moved.json"), 0)), 32u);
      // An open target is never replaced.
      EXPECT_EQ(error_of(system.files.move_file(with(root, u"\\other.json"), record, 1)), 5u);
    });
    // Reading and writing its content stay possible.
    auto reader = system.files.create_file(
        os::FileOpen{record, os::access::generic_read, os::share::read | os::share::write,
                     os::disposition::open_existing, 0});
    // Sharing is checked both ways: the reader has to share reading too, because the held handle
    // has read access itself.
    EXPECT_TRUE(reader.has_value());
    auto folder = inspect_path(system, root, root);
    ASSERT_TRUE(folder.has_value());
    sim.as_administrator([&] {
      EXPECT_EQ(error_of(system.files.move_file(root, u"C:\\Program Files\\Moved", 0)), 32u);
    });
  }
  // The access as first written (READ_CONTROL | FILE_READ_ATTRIBUTES) holds
  // nothing: such an open takes no part in sharing.
  auto weak = system.files.create_file(os::FileOpen{
      record, os::access::read_control | os::access::file_read_attributes,
      os::share::read | os::share::write, os::disposition::open_existing, inspection_flags});
  ASSERT_TRUE(weak.has_value());
  // Only the weak handle is open now, and the move succeeds in spite of it. It takes the record
  // away from its path, so it has to stay the last step.
  sim.as_administrator([&] {
    EXPECT_EQ(error_of(system.files.move_file(record, with(root, u"\\moved.json"), 0)), 0u);
  });
}

TEST(PathInspectionRules, AceVerdictsFollowDaclOrder) {
  struct Case {
    std::uint8_t type;
    std::uint8_t flags;
    std::uint32_t mask;
    AceVerdict verdict;
  };
  // Inherit-only comes first: flag 0x08 skips even an object ACE. Other than that, type 1 is
  // skipped and types 2, 5 and 9 are refused whatever their mask, even 0. The mask counts only for
  // type 0, where a write right leads to the trustee check and anything else passes.
  const Case cases[] = {
      {0, 0, 0x1200a9, AceVerdict::pass},
      {0, 0x10, 0x2, AceVerdict::check_trustee},      // inherited: still counts
      {0, 0x08, 0x10000000, AceVerdict::skip},        // inherit-only
      {0, 0x03, 0x10000000, AceVerdict::check_trustee},
      {1, 0, 0x1F01FF, AceVerdict::skip},             // denying
      {5, 0, 0x1, AceVerdict::refuse},                // object ACE
      {5, 0x08, 0x1F01FF, AceVerdict::skip},
      {2, 0, 0, AceVerdict::refuse},                  // audit
      {9, 0, 0, AceVerdict::refuse},                  // callback
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_ace(c.type, c.flags, c.mask), c.verdict)
        << int{c.type} << "/" << int{c.flags} << "/" << c.mask;
  }
  EXPECT_TRUE(is_trusted_principal(u"S-1-5-18"));
  EXPECT_TRUE(is_trusted_principal(u"S-1-5-32-544"));
  EXPECT_TRUE(is_trusted_principal(u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"));
  // The SID text is compared exactly, case included, so a lower-case s is not trusted.
  EXPECT_FALSE(is_trusted_principal(u"s-1-5-18"));
  EXPECT_FALSE(is_trusted_principal(u"S-1-5-32-545"));
  EXPECT_FALSE(is_trusted_principal(u"S-1-5-19"));
  // Pins the whole set of bits: a right added or dropped fails here even if no case above uses it.
  EXPECT_EQ(write_rights, 0x520D0156u);
}

TEST(PathInspectionRules, ItemsByPlaceAndTheCodeFormula) {
  struct Case {
    std::u16string_view path;
    std::u16string_view with_root;
    UnsafeReason reason;
    std::uint32_t code;
  };
  // The code is 0x20000020 + 4 * place + reason. Places count from 0: parent, root, entry, legacy
  // folder, legacy entry; reasons: writable, owner, reparse point, permissions. For a.exe in the
  // legacy folder that is 4 * 4 + 3 = 19, or 0x13, giving 0x20000033. A path with no place gives
  // 0x20000001 whatever the reason. Case and slash direction do not matter in finding the place.
  const Case cases[] = {
      {program_files, root, UnsafeReason::writable, 0x20000020},
      {u"c:\\program files\\", root, UnsafeReason::owner, 0x20000021},
      {root, root, UnsafeReason::reparsePoint, 0x20000026},
      {u"C:\\Program Files\\Nevik Privileged\\x\\y", root, UnsafeReason::permissions, 0x2000002B},
      {legacy, root, UnsafeReason::writable, 0x2000002C},
      {u"C:/Program Files/Nevik Runtime/1.0/a.exe", root, UnsafeReason::permissions, 0x20000033},
      {u"C:\\Program Files\\Other", root, UnsafeReason::owner, 0x20000001},
      {u"C:\\", root, UnsafeReason::owner, 0x20000001},
      {u"D:\\Program Files\\Nevik Privileged", root, UnsafeReason::owner, 0x20000001},
      // A root without a parent has no legacy folder and no parent item.
      {u"C:\\", u"C:\\", UnsafeReason::owner, 0x20000025},
      {u"C:\\Nevik Runtime", u"C:\\", UnsafeReason::owner, 0x20000029},
      {u"C:\\Nevik Runtime", u"C:\\Nevik Privileged", UnsafeReason::owner, 0x2000002D},
      {u"C:\\", u"C:\\Nevik Privileged", UnsafeReason::owner, 0x20000021},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unsafe_code(c.path, c.with_root, c.reason), c.code)
        << text::to_utf8(c.path) << " in " << text::to_utf8(c.with_root);
  }
  // The item alone, without a reason: the legacy folder itself, as opposed to an entry in it.
  EXPECT_EQ(unsafe_item(legacy, root), UnsafeItem::legacyRuntimeDirectory);
}

}  // namespace
}  // namespace nevik::util
