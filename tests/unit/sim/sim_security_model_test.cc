// The simulated machine's one security model, rule by rule as Windows has
// it: the access check, inheritance, SID text and the binary descriptor;
// and, where a rule shows only in an open, the same rule through the seam.

#include "os-sim/sim_security_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os-sim/sim_shipped_security.h"
#include "sim_fixture.h"
#include "text/utf.h"

namespace nevik::sim {
namespace {

// Tests the simulated security model in two layers. The direct tests turn SDDL text into a
// Descriptor, pair it with a token and compare what check_access grants, or what
// descriptor_for_new derives, with fixed expectations. SIDs and descriptors are also written, read
// back and compared with bytes laid out by hand. The fixture tests then repeat chosen rules
// through file, event and registry calls on a simulated machine, where the token must be set
// before the call it is meant to decide. Both layers use the same expected DACLs for Program
// Files.
const std::u16string user = text::to_utf16(sids::user);

// The tokens share one account. This one lacks Administrators, the elevated one holds the group
// enabled and runs at high integrity, and the limited one holds it for denials alone.
Token standard_user() { return signed_in_token(sids::user, false, os::elevation_type::default_type); }
Token elevated_administrator() { return signed_in_token(sids::user, true, os::elevation_type::full); }
// A split administrator's limited token: Administrators deny-only.
Token limited_administrator() {
  return signed_in_token(sids::user, false, os::elevation_type::limited);
}
// Takes the token by value, so the level changes on a copy and the other fields stay as
// signed_in_token set them.
Token at_integrity(Token token, std::uint32_t level) {
  token.integrity = level;
  return token;
}

// A request bit, not a right: it asks for whatever the check can grant and does not appear in the
// granted mask. Against a read entry the answer is 0x00120089, without this bit.
constexpr std::uint32_t maximum_allowed = 0x02000000;
constexpr std::optional<std::uint32_t> refused = std::nullopt;

// What the token is granted of `desired` on an object with the descriptor
// `sddl`; none when the check refuses.
std::optional<std::uint32_t> granted(std::u16string_view sddl, const Token& token,
                                     std::uint32_t desired,
                                     const os::GenericMapping& mapping = mapping::file) {
  const AccessResult result = check_access(Descriptor::of(sddl), token, desired, mapping);
  if (!result.allowed) {
    // A refusal must also report an empty mask. Checking it in the helper covers the refused rows
    // of the tables that go through it.
    EXPECT_EQ(result.granted, 0u);
    return refused;
  }
  return result.granted;
}

// Cases of the access check on files that differ only in data.
struct CheckCase {
  const char* name;
  std::u16string sddl;
  Token token;
  std::uint32_t desired;
  // The exact mask, not a minimum: a right granted beyond it fails the case as well.
  std::optional<std::uint32_t> granted;
};

void expect_checks(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(granted(c.sddl, c.token, c.desired), c.granted);
  }
}

// ---- The access check ----

TEST(SecurityModel, GenericRightsMapToEachObjectTypesOwnRights) {
  struct Case {
    const char* name;
    os::GenericMapping mapping;
    std::uint32_t read, write, execute, all;  // the type's GENERIC_MAPPING on Windows
  };
  const Case cases[] = {
      {"file", mapping::file, 0x00120089, 0x00120116, 0x001200A0, 0x001F01FF},
      {"key", mapping::key, 0x00020019, 0x00020006, 0x00020019, 0x000F003F},
      {"event", mapping::event, 0x00020001, 0x00020002, 0x00120000, 0x001F0003},
      {"process", mapping::process, 0x00020410, 0x00020BEA, 0x00121000, 0x001FFFFF},
      {"token", mapping::token, 0x00020008, 0x000200E0, 0x00020000, 0x000F01FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One generic right in three forms: its SDDL letters, the bit a caller asks with, and the
    // rights it maps to. For reading a file these are GR, 0x80000000 and 0x00120089.
    const struct {
      const char16_t* letters;
      std::uint32_t bit;
      std::uint32_t rights;
    } generic[] = {{u"GR", 0x80000000, c.read},
                   {u"GW", 0x40000000, c.write},
                   {u"GX", 0x20000000, c.execute},
                   {u"GA", 0x10000000, c.all}};
    for (const auto& g : generic) {
      SCOPED_TRACE(text::to_utf8(g.letters));
      // Owned by SYSTEM, so nothing comes from being the owner.
      const std::u16string sddl = u"O:SYG:SYD:(A;;" + std::u16string(g.letters) + u";;;WD)";
      // The entry grants exactly the mapped rights, and a generic right
      // asked for is asked as the same rights.
      EXPECT_EQ(granted(sddl, standard_user(), maximum_allowed, c.mapping), g.rights);
      EXPECT_EQ(granted(sddl, standard_user(), g.bit, c.mapping), g.rights);
    }
  }
}

// Entries are walked in order until the asked rights are settled. For 0x3 against allow 0x1, deny
// 0x2, allow 0x2, the first entry grants 0x1, the second denies the 0x2 still open, and the whole
// request is refused although the third would allow it. FW contains 0x2 but not 0x1, which is why
// a denied FW stops one request and lets the other through to FA.
TEST(SecurityModel, EntriesDecideInOrderForTheGroupsTheTokenHolds) {
  // FW is 0x120116, FA 0x1F01FF; 1 is FILE_READ_DATA, 2 FILE_WRITE_DATA.
  expect_checks({
      {"deny before allow wins", u"O:SYD:(D;;FW;;;WD)(A;;FA;;;WD)", standard_user(), 0x2, refused},
      {"and leaves what it does not name", u"O:SYD:(D;;FW;;;WD)(A;;FA;;;WD)", standard_user(), 0x1,
       0x1},
      {"allow before deny wins", u"O:SYD:(A;;FA;;;WD)(D;;FW;;;WD)", standard_user(), 0x2, 0x2},
      {"rights add up over entries", u"O:SYD:(A;;0x1;;;WD)(A;;0x2;;;BU)", standard_user(), 0x3,
       0x3},
      {"one denied right refuses all asked",
       u"O:SYD:(A;;0x1;;;WD)(D;;0x2;;;IU)(A;;0x2;;;BU)", standard_user(), 0x3, refused},
      {"inherit-only entries take no part", u"O:SYD:(A;OICIIO;FA;;;WD)", standard_user(), 0x1,
       refused},
      {"no entry for the token", u"O:SYD:(A;;FA;;;SY)(A;;FA;;;BA)", standard_user(), 0x1, refused},
      {"an enabled group is allowed", u"O:SYD:(A;;FA;;;BA)", elevated_administrator(), 0x2, 0x2},
      {"a deny-only group is not allowed", u"O:SYD:(A;;FA;;;BA)", limited_administrator(), 0x1,
       refused},
      {"a deny-only group is denied", u"O:SYD:(D;;FW;;;BA)(A;;FA;;;WD)", limited_administrator(),
       0x2, refused},
      {"a group the token lacks is not denied", u"O:SYD:(D;;FW;;;BA)(A;;FA;;;WD)", standard_user(),
       0x2, 0x2},
  });
}

TEST(SecurityModel, TheOwnerMayReadAndChangeTheDaclUnlessOwnerRightsSaysOtherwise) {
  const std::u16string owned = u"O:" + user + u"D:";
  // 0x00060000 is READ_CONTROL 0x20000 plus WRITE_DAC 0x40000, which the owner gets even where an
  // entry denies the account everything. An OW entry switches that off: FR is 0x120089, which
  // holds 0x20000 and 0x1 but not 0x40000, so one descriptor gives both a grant and a refusal. In
  // (D;;WD;;;OW) the letters WD are the right WRITE_DAC; in the last field of an entry they are
  // the SID of Everyone.
  expect_checks({
      {"READ_CONTROL and WRITE_DAC", owned, standard_user(), 0x00060000, 0x00060000},
      {"whatever the entries deny", owned + u"(D;;FA;;;" + user + u")", standard_user(), 0x00060000,
       0x00060000},
      {"not WRITE_OWNER", owned, standard_user(), 0x00080000, refused},
      {"not DELETE", owned, standard_user(), 0x00010000, refused},
      {"nothing for another owner", u"O:SYD:", standard_user(), 0x00020000, refused},
      {"an owning group the token holds", u"O:BAD:", elevated_administrator(), 0x00040000,
       0x00040000},
      {"not through a deny-only group", u"O:BAD:", limited_administrator(), 0x00020000, refused},
      // An OWNER RIGHTS entry replaces the implicit rights.
      {"OWNER RIGHTS grants no WRITE_DAC", owned + u"(A;;FR;;;OW)", standard_user(), 0x00040000,
       refused},
      {"OWNER RIGHTS grants its own rights", owned + u"(A;;FR;;;OW)", standard_user(), 0x00020001,
       0x00020001},
      {"OWNER RIGHTS denies in order", owned + u"(D;;WD;;;OW)(A;;FA;;;" + user + u")",
       standard_user(), 0x00040000, refused},
      {"OWNER RIGHTS is nobody but the owner", u"O:SYD:(A;;FA;;;OW)", standard_user(), 0x1,
       refused},
  });
}

// A missing list and an empty one are opposites: without a list nothing limits the access, while a
// list with no entries allows nothing. In the last row the rights come from ownership, since the
// elevated token holds Administrators, and not from the list.
TEST(SecurityModel, ANullDaclGrantsEverythingAnEmptyOneNothing) {
  expect_checks({
      {"null DACL", u"O:SYD:NO_ACCESS_CONTROL", standard_user(), 0x001F01FF, 0x001F01FF},
      {"no DACL at all", u"O:SY", standard_user(), 0x001F01FF, 0x001F01FF},
      {"empty DACL: not even attributes", u"O:SYD:", standard_user(), 0x80, refused},
      {"empty DACL: not for an administrator", u"O:SYD:P", elevated_administrator(), 0x00020000,
       refused},
      {"empty DACL: the owner's implicit rights", u"O:BAD:P", elevated_administrator(),
       0x00060000, 0x00060000},
  });
}

TEST(SecurityModel, TheMandatoryLabelKeepsALowerLevelFromWritingUp) {
  // This DACL allows everyone full access, so a refusal below can come from the label alone.
  // DELETE, 0x10000, lies outside the file mapping for writing, 0x120116, and must still count as
  // writing. The read request 0x120089 shares 0x120000 with that mapping and must still pass, so
  // the label cannot simply strip the mapped write rights.
  const std::u16string open = u"O:SYD:(A;;FA;;;WD)";
  expect_checks({
      {"medium writes no high object", open + u"S:(ML;;NW;;;HI)", standard_user(), 0x2, refused},
      {"nor appends", open + u"S:(ML;;NW;;;HI)", standard_user(), 0x4, refused},
      {"nor deletes", open + u"S:(ML;;NW;;;HI)", standard_user(), 0x00010000, refused},
      {"medium reads a high object", open + u"S:(ML;;NW;;;HI)", standard_user(), 0x00120089,
       0x00120089},
      {"no read up where set", open + u"S:(ML;;NWNR;;;HI)", standard_user(), 0x1, refused},
      {"high writes a high object", open + u"S:(ML;;NW;;;HI)", elevated_administrator(), 0x2, 0x2},
      // Without a label an object counts as medium, no write up.
      {"low writes no unlabelled object", open, at_integrity(standard_user(), integrity::low), 0x2,
       refused},
      {"low reads an unlabelled object", open, at_integrity(standard_user(), integrity::low), 0x1,
       0x1},
      {"medium writes an unlabelled object", open, standard_user(), 0x2, 0x2},
  });
}

// The owner's 0x60000 joined to FR 0x120089 gives 0x160089, as 0x20000 is in both. FA 0x1F01FF
// without the denied 0x120116 leaves 0x0D00E9. Ending up with no rights is a refusal, not a grant
// of zero. A right named beside the maximum bit must itself be granted: FR lacks 0x2, so that
// request fails as a whole.
TEST(SecurityModel, MaximumAllowedGrantsWhatTheEntriesAndTheOwnerGive) {
  expect_checks({
      {"read entry", u"O:SYD:(A;;FR;;;WD)", standard_user(), maximum_allowed, 0x00120089},
      {"read entry and owner", u"O:" + user + u"D:(A;;FR;;;WD)", standard_user(), maximum_allowed,
       0x00160089},
      // Denying FW takes its READ_CONTROL and SYNCHRONIZE too.
      {"denied first", u"O:SYD:(D;;FW;;;WD)(A;;FA;;;WD)", standard_user(), maximum_allowed,
       0x000D00E9},
      {"nothing to grant", u"O:SYD:", standard_user(), maximum_allowed, refused},
      {"with a right not granted", u"O:SYD:(A;;FR;;;WD)", standard_user(), maximum_allowed | 0x2,
       refused},
  });
}

TEST(SecurityModel, TakeOwnershipPrivilegeGivesWriteOwnerAlone) {
  Token taker = standard_user();
  // SYSTEM owns the object and its DACL is empty, so WRITE_OWNER, 0x80000, can come from nothing
  // but this privilege.
  taker.enabled_privileges = {u"SeTakeOwnershipPrivilege"};
  expect_checks({
      {"with the privilege", u"O:SYD:", taker, 0x00080000, 0x00080000},
      {"nothing else with it", u"O:SYD:", taker, 0x00020000, refused},
      {"without it", u"O:SYD:", standard_user(), 0x00080000, refused},
  });
}

// ---- Inheritance ----

// What a file and a folder made in Program Files as Windows ships it get
// from it: icacls shows TrustedInstaller's CIIO entry for folders only,
// SYSTEM's and Administrators' OICIIO GA as full control, Users' as read
// and execute, and CREATOR OWNER as the creator's default owner.
std::u16string program_files_file_dacl(std::u16string_view owner) {
  // The owner stands where the parent names CREATOR OWNER, which is resolved when the file is
  // made. No inheritance flags or generic rights remain, as a file passes nothing on.
  return u"D:(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;ID;FA;;;" + std::u16string(owner) +
         u")(A;ID;0x1200a9;;;AC)";
}
std::u16string program_files_folder_dacl(std::u16string_view owner) {
  const std::u16string ti = text::to_utf16(sids::trusted_installer);
  // An inheritable generic entry becomes two: one with mapped rights that acts on the folder, then
  // an inherit-only one that keeps the generic rights for later children. For Users, GR and GX map
  // to 0x120089 and 0x1200A0, together 0x1200a9, while the second entry still says GXGR. The
  // acting form of CREATOR OWNER names the owner, but the passed-on form still says CO, so what is
  // made deeper down gets its own creator.
  return u"D:(A;ID;FA;;;" + ti + u")(A;CIIOID;GA;;;" + ti +
         u")(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)"
         u"(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;ID;FA;;;" +
         std::u16string(owner) +
         u")(A;OICIIOID;GA;;;CO)(A;ID;0x1200a9;;;AC)(A;OICIIOID;GXGR;;;AC)";
}

void expect_inherited(const Descriptor& made, std::u16string_view owner,
                      std::u16string_view dacl) {
  EXPECT_EQ(made.owner, Sid::of(text::to_utf8(owner)));
  const Descriptor expected = Descriptor::of(dacl);
  EXPECT_TRUE(made.dacl_present);
  // Compares parsed entries, not text, and their order counts: a right set of entries in another
  // sequence fails.
  EXPECT_EQ(made.dacl, expected.dacl) << made.sddl();
  // A protected DACL would shut out the parent's entries, so the flag must be clear on something
  // that inherited them.
  EXPECT_FALSE(made.dacl_protected);
  EXPECT_EQ(made.label, std::nullopt);
}

TEST(SecurityModel, WhatIsMadeInProgramFilesInheritsAsWindowsShowsIt) {
  const Descriptor program_files = Descriptor::of(shipped::program_files);
  struct Case {
    const char* name;
    Token creator;
    std::u16string owner;
  };
  // The owner depends on the token: the Administrators group for the elevated administrator, the
  // account itself for the standard user. descriptor_for_new derives a descriptor without deciding
  // whether the creator may write to the folder, so the standard user can be a row here.
  const Case cases[] = {
      {"elevated administrator", elevated_administrator(), u"S-1-5-32-544"},
      {"standard user", standard_user(), user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("file");
      expect_inherited(descriptor_for_new(nullptr, &program_files, false, c.creator, mapping::file),
                       c.owner, program_files_file_dacl(c.owner));
    }
    {
      SCOPED_TRACE("folder");
      expect_inherited(descriptor_for_new(nullptr, &program_files, true, c.creator, mapping::file),
                       c.owner, program_files_folder_dacl(c.owner));
    }
  }
}

// Gives these tests a simulated machine. GoogleTest does not let TEST and TEST_F share a suite, so
// they need a name apart from SecurityModel.
class SecurityThroughTheSeam : public testing::SimTest {};

TEST_F(SecurityThroughTheSeam, AnElevatedAdministratorsFileAndFolderInProgramFilesInherit) {
  // Has to come before the creates: the token decides both whether the folder admits them and who
  // owns what is made.
  sim.set_token(os::elevation_type::full, true);
  const std::u16string folder = u"C:\\Program Files\\Made";
  const std::u16string file = u"C:\\Program Files\\made.txt";
  ASSERT_EQ(error_of(system.files.create_directory(folder)), 0u);
  {
    // The block closes this handle, which shares nothing, before the descriptors are read.
    auto created = system.files.create_file(
        os::FileOpen{file, os::access::generic_write, 0, os::disposition::create_new, 0x80});
    ASSERT_TRUE(created.has_value()) << created.error();
  }
  const auto folder_security = sim.security_of(folder);
  const auto file_security = sim.security_of(file);
  ASSERT_TRUE(folder_security && file_security);
  {
    SCOPED_TRACE("folder");
    expect_inherited(*folder_security, u"S-1-5-32-544", program_files_folder_dacl(u"S-1-5-32-544"));
  }
  {
    SCOPED_TRACE("file");
    expect_inherited(*file_security, u"S-1-5-32-544", program_files_file_dacl(u"S-1-5-32-544"));
  }
}

// ---- SIDs and descriptors in their two forms ----

TEST(SecurityModel, SidTextReadsAsWindowsReadsItAndIsWrittenCanonically) {
  struct Case {
    const char16_t* text;
    const char16_t* canonical;  // none: not a SID
  };
  // The largest authority written in decimal is 4294967295, one below 2^32. Leading zeros are
  // dropped and do not mean octal: 00032 reads as 32. The last refused row has sixteen
  // sub-authorities, one more than a SID can hold.
  const Case cases[] = {
      {u"S-1-5-32-544", u"S-1-5-32-544"},
      {u"BA", u"S-1-5-32-544"},
      {u"SY", u"S-1-5-18"},
      {u"WD", u"S-1-1-0"},
      {u"OW", u"S-1-3-4"},
      {u"CO", u"S-1-3-0"},
      {u"BU", u"S-1-5-32-545"},
      {u"AU", u"S-1-5-11"},
      {u"AC", u"S-1-15-2-1"},
      {u"s-1-5-18", u"S-1-5-18"},
      {u"S-1-005-00032-0544", u"S-1-5-32-544"},
      {u"S-1-0x000000000005-18", u"S-1-5-18"},
      {u"S-1-4294967295-1", u"S-1-4294967295-1"},
      // An authority of 2^32 or more is written in hexadecimal, as
      // RtlConvertSidToUnicodeString writes it.
      {u"S-1-0x123456789ABC-7", u"S-1-0x123456789abc-7"},
      {u"", nullptr},
      {u"S-1", nullptr},
      {u"S-2-5-18", nullptr},
      {u"S-1-5-18x", nullptr},
      {u"XX", nullptr},
      {u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.text));
    const auto sid = Sid::parse(c.text);
    if (c.canonical == nullptr) {
      EXPECT_EQ(sid, std::nullopt);
      continue;
    }
    ASSERT_TRUE(sid.has_value());
    EXPECT_EQ(sid->text(), c.canonical);
    // The written text must read back as the same SID, also where the input was an alias or
    // hexadecimal.
    EXPECT_EQ(Sid::parse(sid->text()), sid);
  }
  // The binary form: revision 1, two sub-authorities, authority 5 (big
  // endian), then 32 and 544 (little endian).
  EXPECT_EQ(Sid::of("S-1-5-32-544").bytes,
            (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}));
  // The authority fills its six bytes highest first, while the sub-authority 7 is stored lowest
  // first.
  EXPECT_EQ(Sid::of("S-1-0x123456789ABC-7").bytes,
            (std::vector<std::uint8_t>{1, 1, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 7, 0, 0, 0}));
}

// Owner 0x1, group 0x2, DACL 0x4 and mandatory label 0x10. The audit part, 0x8, is not among them.
constexpr std::uint32_t owner_group_dacl_label = 0x17;

TEST(SecurityModel, DescriptorsSurviveTheSelfRelativeFormWhole) {
  const char16_t* cases[] = {
      u"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(D;;FW;;;WD)(A;CIIO;GA;;;CO)(A;;0x1200a9;;;BU)"
      u"S:(ML;;NWNR;;;HI)",
      u"O:SYD:",
      u"D:NO_ACCESS_CONTROL",
      u"O:S-1-5-21-1111-2222-3333-1001",
      u"G:BUS:(ML;;NW;;;LW)",
  };
  // The rows differ in which parts they have. An empty DACL and a null one must come back as they
  // went in, since the first refuses what the second grants.
  for (const char16_t* sddl : cases) {
    SCOPED_TRACE(text::to_utf8(sddl));
    const Descriptor parsed = Descriptor::of(sddl);
    const std::vector<std::uint8_t> bytes = parsed.encode(owner_group_dacl_label);
    EXPECT_EQ(Descriptor::decode(bytes), parsed);
    // Cut short anywhere, it is no descriptor.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      EXPECT_EQ(Descriptor::decode(std::span(bytes).first(size)), std::nullopt) << size;
    }
  }
  // Only the parts asked for are handed out.
  const Descriptor dacl_only =
      *Descriptor::decode(Descriptor::of(cases[0]).encode(os::security_information::dacl));
  // The source has an owner, a group and a label, so their absence here comes from the mask passed
  // to encode.
  EXPECT_EQ(dacl_only.owner, std::nullopt);
  EXPECT_EQ(dacl_only.group, std::nullopt);
  EXPECT_EQ(dacl_only.label, std::nullopt);
  EXPECT_EQ(dacl_only.dacl, Descriptor::of(cases[0]).dacl);
}

// An encoder and a decoder that shared a mistake would still agree in a round trip; bytes written
// by hand expose it. The sizes add up to 60: header 20, owner SID 12 and DACL 28, which is an
// 8-byte list header and the 20-byte entry.
TEST(SecurityModel, ASelfRelativeDescriptorLaidOutByHandReads) {
  // "O:SYD:P(A;;FA;;;WD)": revision 1, control SE_SELF_RELATIVE |
  // SE_DACL_PROTECTED | SE_DACL_PRESENT, the owner at 20, no group or SACL,
  // the DACL at 32 (revision 2, 28 bytes, one 20-byte allowing entry).
  const std::vector<std::uint8_t> bytes{
      1, 0, 0x04, 0x90, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,  //
      1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,                                 //
      2, 0, 28, 0, 1, 0, 0, 0,                                             //
      0, 0, 20, 0, 0xFF, 0x01, 0x1F, 0x00, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(Descriptor::decode(bytes), Descriptor::of(u"O:SYD:P(A;;FA;;;WD)"));
  const std::vector<std::uint8_t> encoded =
      Descriptor::of(u"O:SYD:P(A;;FA;;;WD)").encode(os::security_information::owner |
                                                     os::security_information::dacl);
  ASSERT_GE(encoded.size(), 4u);
  EXPECT_EQ(encoded[0], 1u);
  // The control word is stored low byte first, so 0x04 and 0x90 make 0x9004. The format finds its
  // parts by offset and leaves their order open; the checks here are on revision, control word and
  // total size, not on the bytes one by one.
  EXPECT_EQ(encoded[2] | (encoded[3] << 8), 0x9004);
  EXPECT_EQ(encoded.size(), bytes.size());
}

// ---- Through the seam ----

TEST_F(SecurityThroughTheSeam, AFileWithAnEmptyDaclRefusesAnOpenForWriting) {
  const std::u16string path = u"C:\\Data\\locked.txt";
  sim.make_directories(u"C:\\Data");
  sim.put_file(path, "x");
  // SYSTEM is the owner, so neither token below gains the owner's implicit rights, and the
  // protected list has no entry to allow anything.
  sim.set_security(path, u"O:SYD:P");
  for (const bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "elevated administrator" : "standard user");
    // Replaced before the opens, so that they are judged by this row's token. Elevation by itself
    // gives no way past an empty list.
    sim.set_token(elevated ? os::elevation_type::full : os::elevation_type::default_type, elevated);
    const auto write = system.files.create_file(
        os::FileOpen{path, os::access::generic_write, 7, os::disposition::open_existing, 0});
    ASSERT_FALSE(write.has_value());
    EXPECT_EQ(write.error(), 5u);
    // The folder's FILE_LIST_DIRECTORY still gives FILE_READ_ATTRIBUTES.
    EXPECT_TRUE(system.files
                    .create_file(os::FileOpen{path, os::access::file_read_attributes, 7,
                                              os::disposition::open_existing, 0})
                    .has_value());
  }
}

TEST_F(SecurityThroughTheSeam, AnEventAndAKeyOfOneOwnerAndDaclGiveTheSameAnswers) {
  // Owned by the user; the DACL grants SYSTEM alone.
  const std::u16string sddl = u"O:" + user + u"D:P(A;;GA;;;SY)";
  const std::u16string event_name = u"Local\\Nevik.Probe";
  const std::u16string key = u"SOFTWARE\\Nevik\\Probe";
  sim.set_registry_key_security(key, sddl);
  auto descriptor = system.file_security.descriptor_from_sddl(sddl, os::sddl_revision_1);
  ASSERT_TRUE(descriptor.has_value());
  // The handle has to stay open through the loop: a named event lasts while some handle to it is
  // open, and the opens below find it by name.
  auto event = system.sync.create_event_with_security(event_name, true, false, *descriptor, false);
  ASSERT_TRUE(event.has_value()) << event.error();
  struct Case {
    const char* name;
    std::uint32_t event_access;
    std::uint32_t key_access;
    bool granted;
  };
  // The two columns differ where a right belongs to one object type, yet the rule tested is the
  // same. The user gets READ_CONTROL and WRITE_DAC as owner; the rest would need an entry, and the
  // one entry names SYSTEM.
  const Case cases[] = {
      {"READ_CONTROL, the owner's", 0x00020000, 0x00020000, true},
      {"WRITE_DAC, the owner's", 0x00040000, 0x00040000, true},
      {"the object's own right", 0x0002 /* EVENT_MODIFY_STATE */, 0x0002 /* KEY_SET_VALUE */,
       false},
      {"SYNCHRONIZE or KEY_QUERY_VALUE", 0x00100000, 0x0001, false},
      {"WRITE_OWNER", 0x00080000, 0x00080000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened_event = system.sync.open_event(event_name, c.event_access, false);
    const auto opened_key =
        system.registry.open_key(os::RootKey::local_machine, key, 0, c.key_access);
    EXPECT_EQ(opened_event.has_value(), c.granted);
    EXPECT_EQ(opened_key.has_value(), c.granted);
    // The code is checked as well as the failure: 5 is access denied, whereas a name that was not
    // found would also fail, but with another error.
    if (!opened_event) {
      EXPECT_EQ(opened_event.error(), 5u);
    }
    if (!opened_key) {
      EXPECT_EQ(opened_key.error(), 5u);
    }
  }
}

}  // namespace
}  // namespace nevik::sim
