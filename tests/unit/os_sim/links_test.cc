// Reparse points in the simulated Windows: what is followed and what is not,
// as Windows does it (Wine has none, so the contract tests cannot show it).

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace nevik {
namespace {

using testing::SimTest;

// Sets up a real folder and file under Elsewhere and two links under Data that lead to them, so
// that each test can reach one object by two paths. The tests open or query through a link, then
// tell link from target by the final path, the attributes, the size or the content. The simulator
// is shared by set-up and test body, so what is made or deleted through a link is checked
// afterwards at the real path.
class SimLinks : public SimTest {
 protected:
  void SetUp() override {
    sim.make_directories(u"C:\\Elsewhere");
    sim.put_file(u"C:\\Elsewhere\\target.txt", "outside");
    sim.make_directories(u"C:\\Data");
    sim.make_link(u"C:\\Data\\junction", u"C:\\Elsewhere");
    sim.make_link(u"C:\\Data\\link.txt", u"C:\\Elsewhere\\target.txt");
  }

  std::expected<os::Handle, os::Win32Code> open(const std::u16string& path, std::uint32_t flags) {
    return system.files.create_file(os::FileOpen{path, os::access::file_read_attributes,
                                                 os::share::read | os::share::write,
                                                 os::disposition::open_existing, flags});
  }
};

TEST_F(SimLinks, AJunctionOnTheWayIsFollowed) {
  // The flag concerns the last component, target.txt, which is no link; the junction before it
  // must be followed all the same.
  auto file = open(u"C:\\Data\\junction\\target.txt", os::file_flag::open_reparse_point);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(system.files.final_path(*file, 0).value(), u"\\\\?\\C:\\Elsewhere\\target.txt");
  // A folder made through the junction lands in its target.
  EXPECT_EQ(error_of(system.files.create_directory(u"C:\\Data\\junction\\made")),
            os::error::success);
  EXPECT_TRUE(sim.exists(u"C:\\Elsewhere\\made"));
}

TEST_F(SimLinks, TheLastComponentIsFollowedUnlessTheOpenAsksForTheLinkItself) {
  auto followed = open(u"C:\\Data\\link.txt", 0);
  ASSERT_TRUE(followed.has_value());
  // The content "outside" has 7 characters, so this size shows that the target was opened.
  EXPECT_EQ(system.files.file_information(*followed)->size, 7u);
  EXPECT_EQ(system.files.file_information(*followed)->attributes & os::file_attribute::reparse_point, 0u);

  auto itself = open(u"C:\\Data\\link.txt", os::file_flag::open_reparse_point);
  ASSERT_TRUE(itself.has_value());
  EXPECT_EQ(system.files.file_information(*itself)->attributes & os::file_attribute::reparse_point,
            os::file_attribute::reparse_point);
  EXPECT_EQ(system.files.final_path(*itself, 0).value(), u"\\\\?\\C:\\Data\\link.txt");
}

TEST_F(SimLinks, AttributesAndDeleteSeeTheLinkNotItsTarget) {
  const auto attributes = system.files.file_attributes(u"C:\\Data\\junction");
  ASSERT_TRUE(attributes.has_value());
  EXPECT_EQ(attributes->attributes & os::file_attribute::reparse_point, os::file_attribute::reparse_point);
  EXPECT_EQ(error_of(system.files.delete_file(u"C:\\Data\\link.txt")), os::error::success);
  EXPECT_FALSE(sim.exists(u"C:\\Data\\link.txt"));
  // The content is read by the real path, so a delete that went through the link would show here.
  EXPECT_EQ(sim.file_content(u"C:\\Elsewhere\\target.txt"), "outside");
}

TEST_F(SimLinks, ALinkIntoItselfCannotBeResolved) {
  // The link's target lies below the link: loop becomes loop\deeper, which begins with loop again,
  // so substitution never reaches a real folder.
  sim.make_link(u"C:\\Data\\loop", u"C:\\Data\\loop\\deeper");
  EXPECT_EQ(open(u"C:\\Data\\loop\\x", 0).error(), 1921u);  // ERROR_CANT_RESOLVE_FILENAME
}

}  // namespace
}  // namespace nevik
