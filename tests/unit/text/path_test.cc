/*
 * Checks two helpers that work on path text alone: parent_folder, which takes off the last
 * component and stops at a root, and join_path, which appends a name.
 */
#include "text/path.h"

#include <gtest/gtest.h>

namespace nevik::text {
namespace {

TEST(PathText, ParentFolderKnowsRoots) {
  struct Case {
    std::u16string_view path;
    std::optional<std::u16string_view> parent;
  };
  const Case cases[] = {
      {u"C:\\Program Files\\Nevik Privileged", u"C:\\Program Files"},
      {u"C:\\Program Files\\Nevik Privileged\\", u"C:\\Program Files"},
      {u"C:/A/B", u"C:/A"},
      {u"C:\\A", u"C:\\"},
      {u"C:\\", std::nullopt},
      {u"\\\\server\\share\\A", u"\\\\server\\share\\"},
      {u"\\\\server\\share", std::nullopt},
      {u"\\\\?\\C:\\A\\B", u"\\\\?\\C:\\A"},
      {u"\\\\?\\UNC\\server\\share\\A", u"\\\\?\\UNC\\server\\share\\"},
      {u"Nevik Privileged", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parent_folder(c.path), c.parent) << std::string(c.path.begin(), c.path.end());
  }
}

// A separator already there is kept, of either kind; a missing one becomes a backslash.
TEST(PathText, JoinInsertsOneSeparator) {
  EXPECT_EQ(join_path(u"C:\\A", u"b.exe"), u"C:\\A\\b.exe");
  EXPECT_EQ(join_path(u"C:\\A\\", u"b.exe"), u"C:\\A\\b.exe");
  EXPECT_EQ(join_path(u"C:/A/", u"b.exe"), u"C:/A/b.exe");
  EXPECT_EQ(join_path(u"C:\\", u"Nevik Runtime"), u"C:\\Nevik Runtime");
}

}  // namespace
}  // namespace nevik::text
