// What a held file handle tells about its object: its information and its
// final path, on both platforms.

#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

// Both tests write a scratch file with known content, reopen it asking only for
// FILE_READ_ATTRIBUTES, and compare what the handle reports with what was written. The first also
// queries the scratch folder, to show that a directory handle answers the same call. The second
// compares the handle's final path with the path used to open it.
TEST_F(SeamContract, FileInformationByHandleGivesAttributesSizeAndOneLink) {
  const std::u16string path = scratch(u"info.txt");
  put(path, "twelve bytes");
  os::Handle file = open(path, os::access::file_read_attributes, os::share::read | os::share::write,
                         os::disposition::open_existing);
  ASSERT_TRUE(file);
  const auto info = sys.files.file_information(file);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->attributes, 0x20u);  // FILE_ATTRIBUTE_ARCHIVE of a new file
  EXPECT_EQ(info->size, 12u);
  EXPECT_EQ(info->link_count, 1u);
  EXPECT_NE(info->last_write_time, 0u);

  const std::u16string folder = host->scratch_folder();
  os::Handle directory = open(folder, os::access::file_read_attributes,
                              os::share::read | os::share::write, os::disposition::open_existing,
                              os::file_flag::backup_semantics);
  ASSERT_TRUE(directory);
  const auto folder_info = sys.files.file_information(directory);
  ASSERT_TRUE(folder_info.has_value()) << folder_info.error();
  EXPECT_EQ(folder_info->attributes & os::file_attribute::directory, os::file_attribute::directory);
  // Both handles are still open here, so the index of one object cannot have been reused for the
  // other.
  EXPECT_NE(folder_info->file_index, info->file_index);
}

TEST_F(SeamContract, FinalPathIsTheDosPathWithTheLongPrefix) {
  const std::u16string path = scratch(u"final.txt");
  put(path, "x");
  os::Handle file = open(path, os::access::file_read_attributes, os::share::read | os::share::write,
                         os::disposition::open_existing);
  ASSERT_TRUE(file);
  const auto final_path = sys.files.final_path(file, 0);  // FILE_NAME_NORMALIZED | VOLUME_NAME_DOS
  ASSERT_TRUE(final_path.has_value()) << final_path.error();
  const std::u16string prefix = u"\\\\?\\";
  // This has to stop the test on a mismatch: the later substr(4) throws when the path is shorter
  // than four characters.
  ASSERT_EQ(final_path->substr(0, 4), prefix) << text::to_utf8(*final_path);
  // The rest names the same file; letter case follows the disk.
  std::u16string rest = final_path->substr(4);
  std::u16string expected = path;
  // Only A to Z are folded, by adding 32 (65 becomes 97); other letters have to match exactly.
  for (auto* s : {&rest, &expected}) {
    for (char16_t& c : *s) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
  }
  EXPECT_EQ(rest, expected) << text::to_utf8(*final_path);
}

}  // namespace
}  // namespace nevik::contract
