// NtCreateFile relative to a held folder, one component at a time, on both
// platforms; and a mount point set on a held folder, where the platform has
// reparse points.

#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

// FILE_LIST_DIRECTORY | SYNCHRONIZE; FILE_GENERIC_READ; FILE_APPEND_DATA |
// SYNCHRONIZE. A synchronous open names SYNCHRONIZE itself.
constexpr std::uint32_t list_access = 0x100001;
constexpr std::uint32_t read_access = 0x120089;
constexpr std::uint32_t append_access = 0x100004;
// FILE_SHARE_READ 1, FILE_SHARE_WRITE 2 and FILE_SHARE_DELETE 4.
constexpr std::uint32_t share_all = 0x7;
// FILE_DIRECTORY_FILE or FILE_NON_DIRECTORY_FILE, with
// FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT.
constexpr std::uint32_t folder_options = 0x200021;
constexpr std::uint32_t file_options = 0x200060;
// OBJ_CASE_INSENSITIVE | OBJ_DONT_REPARSE
constexpr std::uint32_t not_reparsed = 0x1040;

// Opens the base folder by path, then makes or opens single names below the resulting handle. The
// tests compare NTSTATUS values, not Win32 codes, because the relative call reports the former.
class RelativeOpenContract : public SeamContract {
 protected:
  // A folder of its own: the scratch folder may hold the host's programs.
  void SetUp() override {
    ASSERT_EQ(error_of(sys.files.create_directory(base)), os::error::success);
  }

  std::u16string below(std::u16string_view name) const {
    return base + u"\\" + std::u16string(name);
  }

  // A folder opens through the path-based call when backup semantics are asked for; without that
  // flag Windows refuses a handle to a directory.
  os::Handle hold_folder(const std::u16string& path, std::uint32_t access, std::uint32_t share) {
    return open(path, access, share, os::disposition::open_existing, os::file_flag::backup_semantics);
  }

  // Shares everything, so a sharing violation seen through this helper comes from a handle that
  // was already open. 0x80 is FILE_ATTRIBUTE_NORMAL, which matters when the call makes a file.
  std::expected<os::RelativeCreated, os::NtStatus> create(const os::Handle& folder,
                                                          std::u16string name, std::uint32_t access,
                                                          std::uint32_t disposition,
                                                          std::uint32_t options,
                                                          std::uint32_t attributes = not_reparsed) {
    return sys.files.create_file_relative(
        folder, os::RelativeCreate{std::move(name), access, 0x80, share_all, disposition, options,
                                   attributes});
  }

  // Folds success into 0, the value of STATUS_SUCCESS, so that one comparison covers both outcomes
  // and a call that unexpectedly succeeds shows up as 0.
  static std::uint32_t status(const std::expected<os::RelativeCreated, os::NtStatus>& result) {
    return result ? 0u : static_cast<std::uint32_t>(result.error());
  }

  const std::u16string base = scratch(u"Relative");
};

TEST_F(RelativeOpenContract, MakesAFolderAndAFileBelowAHeldFolderThenOpensThem) {
  // The root handle's own access does not matter.
  os::Handle root = hold_folder(base, os::access::file_read_attributes, share_all);
  ASSERT_TRUE(root);
  auto made = create(root, u"Made", list_access, 3, folder_options);  // FILE_OPEN_IF
  ASSERT_TRUE(made.has_value()) << std::hex << made.error();
  EXPECT_EQ(made->information, 2u);  // FILE_CREATED
  // The other spelling must find the same folder, since the attributes include
  // OBJ_CASE_INSENSITIVE. FILE_OPEN_IF therefore opens here instead of creating.
  auto again = create(root, u"made", list_access, 3, folder_options);
  ASSERT_TRUE(again.has_value()) << std::hex << again.error();
  EXPECT_EQ(again->information, 1u);  // FILE_OPENED
  // One entry, still spelled as first created: the second open neither added a folder nor renamed
  // it.
  EXPECT_EQ(host->folder_entries(base), std::vector<std::u16string>{u"Made"});

  // Each pass opens the log anew and closes it at the end of the body. The first pass creates the
  // file (2), the second finds it (1), and append access puts the second line after the first.
  for (const std::string_view line : {"first\n", "second\n"}) {
    auto log = create(made->handle, u"log.txt", append_access, 3, file_options);
    ASSERT_TRUE(log.has_value()) << std::hex << log.error();
    EXPECT_EQ(log->information, line == "first\n" ? 2u : 1u);
    const auto written = sys.files.write_file(log->handle, bytes(line));
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  EXPECT_EQ(host->file_content(below(u"Made\\log.txt")), "first\nsecond\n");
}

TEST_F(RelativeOpenContract, RefusesWhatWindowsRefuses) {
  os::Handle root = hold_folder(base, list_access, share_all);
  ASSERT_TRUE(root);
  auto folder = create(root, u"Made", list_access, 2, folder_options);  // FILE_CREATE
  ASSERT_TRUE(folder.has_value()) << std::hex << folder.error();
  put(below(u"Made\\present.txt"), "present");
  // Stays open with nothing shared until the test ends; the sharing violation further down depends
  // on it.
  os::Handle unshared = open(below(u"Made\\present.txt"), os::access::generic_read, 0,
                             os::disposition::open_existing);
  ASSERT_TRUE(unshared);
  struct Case {
    const char16_t* name;
    std::uint32_t disposition;
    std::uint32_t options;
    std::uint32_t status;
  };
  // Disposition 1 is FILE_OPEN and 2 is FILE_CREATE. A name has to be one component, so either
  // separator or \"..\" gives the invalid-name status, even where Made\\present.txt exists. A
  // missing name gives the same status whether a file or a folder was asked for.
  const Case cases[] = {
      {u"Made", 2, folder_options, 0xC0000035},              // STATUS_OBJECT_NAME_COLLISION
      {u"Made\\present.txt", 1, file_options, 0xC0000033},   // STATUS_OBJECT_NAME_INVALID
      {u"Made/present.txt", 1, file_options, 0xC0000033},
      {u"..", 1, folder_options, 0xC0000033},
      {u"", 1, folder_options, 0xC0000033},
      {u"absent.txt", 1, file_options, 0xC0000034},          // STATUS_OBJECT_NAME_NOT_FOUND
      {u"absent", 1, folder_options, 0xC0000034},
      {u"Made", 1, file_options, 0xC00000BA},                // STATUS_FILE_IS_A_DIRECTORY
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.name));
    EXPECT_EQ(status(create(root, c.name, list_access, c.disposition, c.options)), c.status);
  }
  // All three name the file held open without sharing, yet only the last reports that. The
  // collision and the wrong type are reported ahead of the share check, so the order of these
  // checks is part of what is tested.
  const Case in_made[] = {
      {u"present.txt", 2, file_options, 0xC0000035},
      {u"present.txt", 1, folder_options, 0xC0000103},  // STATUS_NOT_A_DIRECTORY
      {u"present.txt", 1, file_options, 0xC0000043},    // STATUS_SHARING_VIOLATION
  };
  for (const Case& c : in_made) {
    SCOPED_TRACE(std::to_string(c.options));
    EXPECT_EQ(status(create(folder->handle, c.name, read_access, c.disposition, c.options)),
              c.status);
  }
  // None of the refused calls may leave anything behind: both folders hold just what the setup put
  // there.
  EXPECT_EQ(host->folder_entries(base), std::vector<std::u16string>{u"Made"});
  EXPECT_EQ(host->folder_entries(below(u"Made")), std::vector<std::u16string>{u"present.txt"});
}

TEST_F(RelativeOpenContract, AMountPointSetOnAHeldFolderRedirectsPathsButNotTheHandle) {
  if (host->under_wine()) GTEST_SKIP() << "Wine 8.0 has no reparse points";
  os::Handle root = hold_folder(base, list_access, share_all);
  ASSERT_TRUE(root);
  auto target = create(root, u"Target", list_access, 2, folder_options);
  auto linked = create(root, u"Linked", list_access, 2, folder_options);
  ASSERT_TRUE(target.has_value() && linked.has_value());
  put(below(u"Target\\inside.txt"), "inside");
  // Held without write sharing: the junction's open does not meet share modes.
  os::Handle held = hold_folder(below(u"Linked"), list_access, os::share::read);
  ASSERT_TRUE(held);
  // The order is the point of the test: the handle is taken while Linked is still an ordinary
  // folder, and the folder becomes a junction underneath it.
  ASSERT_EQ(host->make_junction(below(u"Linked"), below(u"Target")), 0u);

  // 0x21 is folder_options without FILE_OPEN_REPARSE_POINT. Together with OBJ_DONT_REPARSE the
  // open may neither follow the junction nor open it as itself, so it ends in
  // STATUS_REPARSE_POINT_ENCOUNTERED.
  EXPECT_EQ(status(create(root, u"Linked", list_access, 1, 0x21)), 0xC000050Bu);
  // With FILE_OPEN_REPARSE_POINT the junction itself is opened. The extra access right is there
  // for the attribute query below, where 0x400 is FILE_ATTRIBUTE_REPARSE_POINT.
  auto itself = create(root, u"Linked", list_access | os::access::file_read_attributes,
                       1, folder_options);
  ASSERT_TRUE(itself.has_value()) << std::hex << itself.error();
  EXPECT_EQ(sys.files.file_information(itself->handle)->attributes & 0x400u, 0x400u);

  // The held handle still stands for Linked itself, which has no inside.txt. The open by full path
  // after it goes through the junction and reaches Target.
  EXPECT_EQ(status(create(held, u"inside.txt", read_access, 1, file_options)), 0xC0000034u);
  EXPECT_TRUE(open(below(u"Linked\\inside.txt"), os::access::generic_read, share_all,
                   os::disposition::open_existing));
}

}  // namespace
}  // namespace nevik::contract
