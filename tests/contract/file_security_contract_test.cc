// File security, reading, flushing and replacing by rename, GUIDs and system
// messages, on both platforms.

#include "contract/contract_fixture.h"

#include <array>
#include <optional>
#include <vector>

namespace nevik::contract {
namespace {

// The descriptor tests turn an SDDL string into a file and read its owner and DACL back as plain
// values. created_with builds the descriptor, creates the file, closes it and reopens it with
// READ_CONTROL; security_of then fills a SecuritySeen, whose AceSeen entries compare with == and
// print themselves when a check fails. The other tests call the fixture's seams directly for SID
// strings, sharing, renames, reads, flushes, GUIDs and messages. Refusals are mostly pinned to the
// exact Win32 code.
struct AceSeen {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  std::optional<std::u16string> trustee;
  friend bool operator==(const AceSeen&, const AceSeen&) = default;
};

// GoogleTest prints a failed comparison through this. The int casts matter because a uint8_t would
// be written as a character. An inherit-only ACE prints as {0, 0x8, 0x10000000, S-1-3-0}, and a
// missing trustee as a dash.
std::ostream& operator<<(std::ostream& out, const AceSeen& ace) {
  return out << "{" << int{ace.type} << ", 0x" << std::hex << int{ace.flags} << ", 0x" << ace.mask
             << std::dec << ", " << (ace.trustee ? text::to_utf8(*ace.trustee) : "-") << "}";
}

// No value in dacl stands for a null DACL, which restricts nobody; an empty vector stands for a
// DACL without entries, which grants nothing. A failed read also leaves both fields unset, but
// records a test failure as well.
struct SecuritySeen {
  std::optional<std::u16string> owner;
  std::optional<std::vector<AceSeen>> dacl;
};

class FileSecurityContract : public SeamContract {
 protected:
  // The owner and DACL of an open object, as strings and values.
  SecuritySeen security_of(const os::Handle& object) {
    SecuritySeen seen;
    auto security = sys.file_security.security_info(
        object, os::se_object::file, os::security_information::owner | os::security_information::dacl);
    // The helper returns a value, so it cannot use ASSERT_TRUE, which returns void; it records the
    // failure and then leaves by hand.
    EXPECT_TRUE(security.has_value()) << error_of(security);
    if (!security) return seen;
    // A SID that cannot be converted shows up as a question mark, so it is not mistaken for an
    // absent owner.
    if (security->owner) seen.owner = sys.file_security.sid_to_string(*security->owner).value_or(u"?");
    if (!security->dacl) return seen;
    // The vector is made before the first entry is read, so that a DACL with no entries ends up
    // empty rather than unset.
    seen.dacl.emplace();
    const auto count = sys.file_security.ace_count(*security->dacl);
    EXPECT_TRUE(count.has_value());
    // Testing count first keeps the loop from dereferencing a failed result.
    for (std::uint32_t i = 0; count && i < *count; ++i) {
      const auto ace = sys.file_security.ace(*security->dacl, i);
      EXPECT_TRUE(ace.has_value());
      if (!ace) break;
      AceSeen one{ace->type, ace->flags, ace->mask, std::nullopt};
      if (ace->trustee) one.trustee = sys.file_security.sid_to_string(*ace->trustee).value_or(u"?");
      seen.dacl->push_back(one);
    }
    return seen;
  }

  // A new file with the descriptor of `sddl`, opened again to read its
  // security.
  SecuritySeen created_with(const std::u16string& name, std::u16string_view sddl) {
    const std::u16string path = scratch(name);
    {
      auto descriptor = sys.file_security.descriptor_from_sddl(sddl, os::sddl_revision_1);
      EXPECT_TRUE(descriptor.has_value()) << text::to_utf8(sddl) << ": " << error_of(descriptor);
      if (!descriptor) return {};
      // The name must be unused in the scratch folder: create_new fails on an existing file, and a
      // descriptor takes effect only when the file is really created.
      auto file = sys.file_security.create_file_with_security(
          os::FileOpen{path, os::access::generic_write, os::share::read, os::disposition::create_new,
                       os::file_attribute::normal},
          *descriptor, false);
      EXPECT_TRUE(file.has_value()) << error_of(file);
    }
    os::Handle file = open(path, os::access::read_control, os::share::read | os::share::write,
                           os::disposition::open_existing);
    return file ? security_of(file) : SecuritySeen{};
  }
};

TEST_F(FileSecurityContract, SidStringsConvertBothWaysInTheCanonicalForm) {
  struct Case {
    std::u16string_view text;
    std::optional<std::u16string_view> canonical;  // none: the conversion fails
  };
  // Text and canonical form are kept apart because the input may be an SDDL alias: BA is accepted,
  // but converting the SID back gives S-1-5-32-544.
  const Case cases[] = {
      {u"S-1-5-18", u"S-1-5-18"},
      {u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
       u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      {u"SY", u"S-1-5-18"},
      {u"BA", u"S-1-5-32-544"},
      {u"S-1-5-21-1-2-3-01001", u"S-1-5-21-1-2-3-1001"},  // leading zeros are read
      {u"s-1-5-18", u"S-1-5-18"},                          // so is a lower-case s
      {u"S-1-12-1-1234567890-1234567890-1234567890-1234567890",
       u"S-1-12-1-1234567890-1234567890-1234567890-1234567890"},
      {u"not a SID", std::nullopt},
      {u"S-1-5-", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.text));
    auto sid = sys.file_security.string_to_sid(c.text);
    if (!c.canonical) {
      EXPECT_EQ(error_of(sid), 1337u);  // ERROR_INVALID_SID
      continue;
    }
    ASSERT_TRUE(sid.has_value()) << sid.error();
    EXPECT_EQ(sys.file_security.sid_to_string(os::sid_ref(*sid)), std::u16string(*c.canonical));
  }
}

TEST_F(FileSecurityContract, AFileCreatedWithADescriptorHoldsItsAces) {
  const SecuritySeen seen =
      created_with(u"secured.txt", u"D:P(A;;FA;;;SY)(A;;0x1200a9;;;BU)(D;;0x2;;;WD)(A;IO;GA;;;CO)");
  // The owner is the creator's: no "O:" was given.
  ASSERT_TRUE(seen.owner.has_value());
  EXPECT_TRUE(seen.owner->starts_with(u"S-1-5-")) << text::to_utf8(*seen.owner);
  ASSERT_TRUE(seen.dacl.has_value());
  // The owner checks stand before this because they hold under Wine too. The skip leaves the test,
  // so the CREATE_NEW check below does not run there either.
  if (host->under_wine()) {
    GTEST_SKIP() << "Wine keeps no file DACL: it reads back one made from the Unix permissions "
                    "(here SYSTEM 0x1f01ff and the user 0x1e00a9)";
  }
  // The order is that of the string: the deny entry stays third although canonical order would put
  // it first. FA becomes 0x1F01FF. The last entry is inherit-only (flag 0x08), so its GENERIC_ALL
  // stays 0x10000000 instead of being mapped to file rights. The P in the string keeps inheritable
  // entries of the folder out, without which the list could not be compared exactly.
  const std::vector<AceSeen> expected{
      {0, 0x00, 0x001F01FF, u"S-1-5-18"},
      {0, 0x00, 0x001200A9, u"S-1-5-32-545"},
      {1, 0x00, 0x00000002, u"S-1-1-0"},
      {0, 0x08, 0x10000000, u"S-1-3-0"},
  };
  EXPECT_EQ(*seen.dacl, expected);

  // CREATE_NEW does not open what it would create.
  auto descriptor = sys.file_security.descriptor_from_sddl(u"D:P(A;;FA;;;SY)", os::sddl_revision_1);
  ASSERT_TRUE(descriptor.has_value());
  auto again = sys.file_security.create_file_with_security(
      os::FileOpen{scratch(u"secured.txt"), os::access::generic_write, os::share::read,
                   os::disposition::create_new, os::file_attribute::normal},
      *descriptor, false);
  // 80 is ERROR_FILE_EXISTS: the name is the one created at the start of this test.
  EXPECT_EQ(error_of(again), 80u);
}

TEST_F(FileSecurityContract, NullEmptyAndObjectDacls) {
  if (host->under_wine()) {
    // The conversion error is pinned before the skip, so a change in Wine's behaviour here is
    // noticed.
    EXPECT_EQ(error_of(sys.file_security.descriptor_from_sddl(u"D:P(OA;;FA;;;WD)", 1)), 1705u);
    GTEST_SKIP() << "Wine keeps no file DACL: a null DACL reads back as a DACL and an empty one "
                    "as null; an object ACE without object type fails to convert (1705, "
                    "RPC_S_INVALID_STRING_UUID)";
  }
  const SecuritySeen null_dacl = created_with(u"null.txt", u"D:NO_ACCESS_CONTROL");
  EXPECT_FALSE(null_dacl.dacl.has_value());
  // This DACL grants nobody anything, yet created_with can still reopen the file, because Windows
  // gives an owner READ_CONTROL implicitly.
  const SecuritySeen empty = created_with(u"empty.txt", u"D:P");
  ASSERT_TRUE(empty.dacl.has_value());
  EXPECT_TRUE(empty.dacl->empty());
  const SecuritySeen object = created_with(u"object.txt", u"D:P(OA;;FA;;;WD)");
  ASSERT_TRUE(object.dacl.has_value());
  // The size is asserted because indexing an empty vector below would be undefined.
  ASSERT_EQ(object.dacl->size(), 1u);
  EXPECT_EQ((*object.dacl)[0].type, 5u);  // ACCESS_ALLOWED_OBJECT_ACE_TYPE
  EXPECT_EQ((*object.dacl)[0].mask, 0x001F01FFu);
}

TEST_F(FileSecurityContract, DescriptorStringsAndSecurityNeedWhatWindowsAsks) {
  // Only the revision is wrong here; 1305 is ERROR_UNKNOWN_REVISION. The next string has an
  // unknown ACE type, and for that any failure will do.
  EXPECT_EQ(error_of(sys.file_security.descriptor_from_sddl(u"D:P(A;;FA;;;SY)", 2)), 1305u);
  EXPECT_NE(error_of(sys.file_security.descriptor_from_sddl(u"D:(Q;;FA;;;SY)", 1)), 0u);
  const std::u16string path = scratch(u"plain.txt");
  put(path, "x");
  // GetSecurityInfo reads through a handle with READ_CONTROL only.
  os::Handle attributes_only = open(path, os::access::file_read_attributes,
                                    os::share::read | os::share::write, os::disposition::open_existing);
  // Owning the file does not help: a handle carries only the rights granted at its open, so the
  // call gives ERROR_ACCESS_DENIED (5).
  EXPECT_EQ(error_of(sys.file_security.security_info(attributes_only, os::se_object::file,
                                                     os::security_information::owner)),
            5u);
}

TEST_F(FileSecurityContract, OnlyOpensForDataOrDeleteTakePartInSharing) {
  const std::u16string path = scratch(u"shared.txt");
  put(path, "content");
  {
    // Held without any sharing, the file still opens for its attributes and
    // security, never for its data.
    os::Handle exclusive = open(path, os::access::generic_read, 0, os::disposition::open_existing);
    auto attributes = sys.files.create_file(os::FileOpen{
        path, os::access::read_control | os::access::file_read_attributes, 0,
        os::disposition::open_existing, 0});
    EXPECT_TRUE(attributes.has_value()) << error_of(attributes);
    // This open shares reading and writing itself, so the sharing violation (32) comes from the
    // first holder's share mode of 0. That holder closes at the end of the block, before the
    // deletion below.
    auto data = sys.files.create_file(os::FileOpen{path, os::access::file_read_data,
                                                   os::share::read | os::share::write,
                                                   os::disposition::open_existing, 0});
    EXPECT_EQ(error_of(data), 32u);
  }
  // A holder with READ_CONTROL and FILE_READ_ATTRIBUTES keeps nobody from
  // deleting the file.
  os::Handle weak = open(path, os::access::read_control | os::access::file_read_attributes,
                         os::share::read | os::share::write, os::disposition::open_existing,
                         os::file_flag::backup_semantics | os::file_flag::open_reparse_point);
  // The handle does not share deletion, yet the other process succeeds, since a handle without
  // data or delete access is left out of the sharing check.
  EXPECT_EQ(host->in_other_process(ContractHost::Action::delete_file, path), 0u);
  // A deleted file can keep its name until the last handle closes, so the handle goes before the
  // lookup that expects ERROR_FILE_NOT_FOUND.
  weak.reset();
  EXPECT_EQ(error_of(sys.files.file_attributes(path)), 2u);
}

TEST_F(FileSecurityContract, MoveFileExReplacesOnlyWhenAsked) {
  const std::u16string from = scratch(u"new.txt");
  const std::u16string to = scratch(u"record.txt");
  put(from, "new");
  put(to, "old");
  // 183 is ERROR_ALREADY_EXISTS. The refused move leaves both files in place, and the next call
  // needs them.
  EXPECT_EQ(error_of(sys.files.move_file(from, to, 0)), 183u);
  EXPECT_EQ(error_of(sys.files.move_file(
                from, to, os::move_file::replace_existing | os::move_file::write_through)),
            0u);
  EXPECT_EQ(host->file_content(to), "new");
  EXPECT_EQ(error_of(sys.files.file_attributes(from)), 2u);
  // The source went away with the successful move, so even a replacing move now gives 2. The next
  // one fails with 3 because the target's folder does not exist, and leaves the record where it
  // was.
  EXPECT_EQ(error_of(sys.files.move_file(from, to, os::move_file::replace_existing)), 2u);
  EXPECT_EQ(error_of(sys.files.move_file(to, scratch(u"missing\\record.txt"), 0)), 3u);

  // A target that is open is not replaced, even when it shares deletion.
  put(from, "newer");
  os::Handle reader = open(to, os::access::generic_read,
                           os::share::read | os::share::write | os::share::del,
                           os::disposition::open_existing);
  // The refusal is ERROR_ACCESS_DENIED (5), not a sharing violation (32). The content check
  // afterwards shows the old target intact: "new", not "newer".
  EXPECT_EQ(error_of(sys.files.move_file(from, to, os::move_file::replace_existing)), 5u);
  reader.reset();
  EXPECT_EQ(host->file_content(to), "new");
}

TEST_F(FileSecurityContract, ReadFileReadsInPiecesAndFlushNeedsWriteAccess) {
  const std::u16string path = scratch(u"read.txt");
  put(path, "0123456789");
  os::Handle file = open(path, os::access::generic_read, os::share::read, os::disposition::open_existing);
  std::array<std::byte, 100> buffer{};
  // Every read overwrites the buffer from its start, so this is given the byte count of the latest
  // read; bytes beyond it may be left over from an earlier one.
  const auto as_text = [&](std::size_t n) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), n);
  };
  auto first = sys.files.read_file(file, std::span(buffer).first(4));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(as_text(*first), "0123");
  // The handle keeps its position: after four bytes, a request for 100 returns the remaining six.
  // At the end a read succeeds with 0 bytes instead of failing.
  auto rest = sys.files.read_file(file, buffer);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(as_text(*rest), "456789");
  EXPECT_EQ(sys.files.read_file(file, buffer), 0u);
  EXPECT_EQ(error_of(sys.files.flush_file_buffers(file)), 5u);

  os::Handle attributes = open(path, os::access::file_read_attributes, os::share::read,
                               os::disposition::open_existing);
  // Attribute access does not include reading data, so this read is refused with 5, like the flush
  // through the read-only handle above.
  EXPECT_EQ(error_of(sys.files.read_file(attributes, buffer)), 5u);
  os::Handle writer = open(scratch(u"written.txt"), os::access::generic_write, 0,
                           os::disposition::create_new);
  EXPECT_EQ(error_of(sys.files.flush_file_buffers(writer)), 0u);
}

TEST_F(FileSecurityContract, GuidsAreFreshRandomGuids) {
  const auto a = sys.com.create_guid();
  const auto b = sys.com.create_guid();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  for (const os::Guid& guid : {*a, *b}) {
    // The version is the top four bits of data3, so 0x4A3F shifted by 12 gives 4. The variant is
    // the top two bits of data4[0], which must be 10, so that byte lies between 0x80 and 0xBF.
    EXPECT_EQ(guid.data3 >> 12, 4);             // version 4: random
    EXPECT_EQ(guid.data4[0] & 0xC0, 0x80);      // the RFC 4122 variant
  }
}

TEST_F(FileSecurityContract, SystemMessagesExistForWin32ErrorsOnly) {
  const auto denied = sys.messages.system_message(5);
  ASSERT_TRUE(denied.has_value()) << denied.error();
  // Only the presence of a text is checked, since its wording can depend on the system's language.
  EXPECT_FALSE(denied->empty());
  // Bit 29 is set in this code. Windows reserves that bit for codes defined by applications, so
  // the system has no text for it.
  EXPECT_EQ(error_of(sys.messages.system_message(0x20000123)), 317u);  // ERROR_MR_MID_NOT_FOUND
}

}  // namespace
}  // namespace nevik::contract
