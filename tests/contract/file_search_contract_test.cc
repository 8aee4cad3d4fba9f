// Listing a folder, as the restore's cleanup of the window program's copies
// does it: FindFirstFileExW with the basic information level and
// FindNextFileW until ERROR_NO_MORE_FILES, on both platforms.

#include "contract/contract_fixture.h"

#include <algorithm>
#include <vector>

#include "text/utf.h"

namespace nevik::contract {
namespace {

class FileSearchContract : public SeamContract {
 protected:
  struct Listing {
    std::vector<os::FoundFile> entries;  // sorted by name
    os::Win32Code ended = 0;             // the failure that ended it
  };

  // Every entry that matches `pattern`, and the code that ended the search.
  // `each` runs after each entry, with the search still open.
  Listing list(const std::u16string& pattern,
               const std::function<void(const os::FoundFile&)>& each = {}) {
    Listing listing;
    auto search = sys.files.find_first_file(pattern, os::find_info::basic, os::find_flag::none);
    if (!search) {
      listing.ended = search.error();
      return listing;
    }
    std::optional<os::FoundFile> entry = search->first;
    for (int guard = 0; entry && guard < 1000; ++guard) {
      listing.entries.push_back(*entry);
      if (each) each(*entry);
      auto next = sys.files.find_next_file(search->search);
      if (!next) listing.ended = next.error();
      entry = next ? std::optional<os::FoundFile>(*next) : std::nullopt;
    }
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return listing;
  }

  static std::vector<std::u16string> names(const Listing& listing) {
    std::vector<std::u16string> out;
    for (const auto& entry : listing.entries) out.push_back(entry.name);
    return out;
  }
};

TEST_F(FileSearchContract, ListsEveryEntryOnceAsSpeltWithTheDotsAndEndsWith18) {
  const std::u16string folder = scratch(u"list");
  ASSERT_EQ(error_of(sys.files.create_directory(folder)), 0u);
  put(folder + u"\\a.txt", "a");
  put(folder + u"\\NEVIK-TASKMGR-UI.OLD.EXE", "b");
  ASSERT_EQ(error_of(sys.files.create_directory(folder + u"\\sub")), 0u);

  const Listing listing = list(folder + u"\\*");
  EXPECT_EQ(listing.ended, 18u);  // ERROR_NO_MORE_FILES
  EXPECT_EQ(names(listing), (std::vector<std::u16string>{u".", u"..", u"NEVIK-TASKMGR-UI.OLD.EXE",
                                                         u"a.txt", u"sub"}));
  for (const os::FoundFile& entry : listing.entries) {
    const bool folder_entry = entry.name == u"." || entry.name == u".." || entry.name == u"sub";
    EXPECT_EQ((entry.attributes & os::file_attribute::directory) != 0, folder_entry)
        << text::to_utf8(entry.name) << ": " << entry.attributes;
  }
}

TEST_F(FileSearchContract, AnEmptyFolderHoldsOnlyTheDots) {
  const std::u16string folder = scratch(u"empty");
  ASSERT_EQ(error_of(sys.files.create_directory(folder)), 0u);
  const Listing listing = list(folder + u"\\*");
  EXPECT_EQ(names(listing), (std::vector<std::u16string>{u".", u".."}));
  EXPECT_EQ(listing.ended, 18u);
}

TEST_F(FileSearchContract, NoMatchAMissingFolderAndAFileAsFolderFail) {
  const std::u16string folder = scratch(u"few");
  ASSERT_EQ(error_of(sys.files.create_directory(folder)), 0u);
  put(folder + u"\\a.txt", "a");
  EXPECT_EQ(list(folder + u"\\zz*").ended, 2u);       // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(list(scratch(u"missing\\*")).ended, 3u);  // ERROR_PATH_NOT_FOUND
  // A file as the folder fails too; the code differs (Wine: 123), and
  // nothing relies on it.
  EXPECT_NE(list(folder + u"\\a.txt\\*").ended, 0u);
}

TEST_F(FileSearchContract, EntriesDeletedWhileTheSearchIsOpenDoNotEndIt) {
  const std::u16string folder = scratch(u"deleting");
  ASSERT_EQ(error_of(sys.files.create_directory(folder)), 0u);
  const std::vector<std::u16string> files{u"1.exe", u"2.exe", u"3.exe", u"4.exe"};
  for (const auto& name : files) put(folder + u"\\" + name, "x");

  const Listing listing = list(folder + u"\\*.exe", [&](const os::FoundFile& entry) {
    EXPECT_EQ(error_of(sys.files.delete_file(folder + u"\\" + entry.name)), 0u)
        << text::to_utf8(entry.name);
  });
  EXPECT_EQ(names(listing), files);
  EXPECT_EQ(listing.ended, 18u);
  EXPECT_TRUE(host->folder_entries(folder).empty());
}

}  // namespace
}  // namespace nevik::contract
