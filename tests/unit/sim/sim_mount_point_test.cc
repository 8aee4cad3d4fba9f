// What another process of the same account can do to a folder in the
// simulated Windows: make it a mount point, which redirects every path
// through it but no open relative to a handle held on it.

#include <gtest/gtest.h>

#include <functional>

#include "sim_fixture.h"

namespace nevik::sim {
namespace {

const std::u16string user = text::to_utf16(sids::user);
const std::u16string folder = u"C:\\Users\\nevik\\AppData\\Local\\Made";
const std::u16string target = u"C:\\Users\\nevik\\Target";

class SimMountPoint : public testing::SimTest {
 protected:
  void SetUp() override {
    sim.make_directories(folder);
    sim.put_file(target + u"\\there.log", "target's");
  }

  // FILE_LIST_DIRECTORY | SYNCHRONIZE, with backup semantics.
  std::expected<os::Handle, os::Win32Code> open_folder(std::uint32_t share) {
    return system.files.create_file(os::FileOpen{folder, 0x100001, share,
                                                 os::disposition::open_existing,
                                                 os::file_flag::backup_semantics});
  }

  // FILE_OPEN of a file, synchronous, never through a reparse point.
  std::expected<os::RelativeCreated, os::NtStatus> open_relative(const os::Handle& root,
                                                                 std::u16string name,
                                                                 std::uint32_t disposition = 1) {
    return system.files.create_file_relative(
        root, os::RelativeCreate{std::move(name), 0x120089, 0, 0x7, disposition, 0x200060, 0x1040});
  }
};

TEST_F(SimMountPoint, IsRefusedWhereTheAccountMayNotWriteTheFolderOrItIsNotEmpty) {
  struct Case {
    const char* name;
    std::function<void(SimWindows&)> set_up;
    std::string account;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"an empty folder of the user", nullptr, sids::user, 0},
      {"a folder with a file", [](SimWindows& s) { s.put_file(folder + u"\\a.log", ""); }, sids::user, 145},
      {"a folder with a folder", [](SimWindows& s) { s.make_directories(folder + u"\\Sub"); }, sids::user, 145},
      {"FILE_WRITE_ATTRIBUTES alone",
       [](SimWindows& s) { s.set_security(folder, u"O:SYD:P(A;;0x100;;;" + user + u")"); }, sids::user, 0},
      {"FILE_WRITE_DATA alone",
       [](SimWindows& s) { s.set_security(folder, u"O:SYD:P(A;;0x2;;;" + user + u")"); }, sids::user, 0},
      {"read and execute only",
       [](SimWindows& s) { s.set_security(folder, u"O:SYD:P(A;;0x1200a9;;;" + user + u")"); }, sids::user, 5},
      {"the attributes denied",
       [](SimWindows& s) {
         s.set_security(folder, u"O:SYD:P(D;;0x102;;;" + user + u")(A;;FA;;;" + user + u")");
       },
       sids::user, 5},
      {"a folder only Administrators may write, at medium integrity",
       [](SimWindows& s) { s.set_security(folder, u"O:SYD:P(A;;FA;;;BA)(A;;0x1200a9;;;BU)"); },
       sids::user, 5},
      {"another account", nullptr, sids::other_user, 5},
      {"a file", [](SimWindows& s) { s.put_file(folder + u".log", ""); }, sids::user, 267},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FreshSim fresh;
    fresh.sim.make_directories(folder);
    fresh.sim.make_directories(target);
    if (c.set_up) c.set_up(fresh.sim);
    const std::u16string where = c.code == 267 ? folder + u".log" : folder;
    EXPECT_EQ(fresh.sim.make_mount_point(where, target, c.account), c.code);
    if (c.code == 0) {
      // The folder is now the link; what is below it is the target's.
      fresh.sim.put_file(target + u"\\seen.log", "");
      EXPECT_TRUE(fresh.sim.exists(folder + u"\\seen.log"));
    } else {
      EXPECT_FALSE(fresh.sim.exists(folder + u"\\seen.log"));
    }
  }
}

TEST_F(SimMountPoint, NoHandleOfTheProgramStopsItAndItsHeldFolderIsNotRedirected) {
  // Held sharing nothing: an open for FILE_WRITE_ATTRIBUTES takes no part.
  auto held = open_folder(0);
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_EQ(sim.make_mount_point(folder, target), 0u);
  EXPECT_EQ(sim.file_attributes(folder)->attributes, 0x410u);  // a folder and a reparse point

  // A path through the folder now ends in the target...
  auto by_path = system.files.create_file(os::FileOpen{folder + u"\\there.log", 0x80000000, 0x7,
                                                       os::disposition::open_existing, 0});
  ASSERT_TRUE(by_path.has_value()) << by_path.error();
  EXPECT_EQ(system.files.final_path(*by_path, 0).value(), u"\\\\?\\C:\\Users\\nevik\\Target\\there.log");
  // ...but not a name looked up through the handle held on it.
  auto relative = open_relative(*held, u"there.log");
  EXPECT_EQ(relative ? 0u : static_cast<std::uint32_t>(relative.error()), 0xC0000034u);
  auto made = open_relative(*held, u"mine.log", 2);
  ASSERT_TRUE(made.has_value()) << std::hex << made.error();
  EXPECT_EQ(system.files.final_path(made->handle, 0).value(),
            u"\\\\?\\C:\\Users\\nevik\\AppData\\Local\\Made\\mine.log");
  EXPECT_FALSE(sim.exists(target + u"\\mine.log"));
}

TEST_F(SimMountPoint, AnOpenForWriteDataMeetsTheShareModesOfTheHeldHandle) {
  sim.set_security(folder, u"O:SYD:P(A;;0x100003;;;" + user + u")");
  {
    auto held = open_folder(os::share::read);
    ASSERT_TRUE(held.has_value()) << held.error();
    EXPECT_EQ(sim.make_mount_point(folder, target), 32u);
  }
  auto held = open_folder(os::share::read | os::share::write);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(sim.make_mount_point(folder, target), 0u);
}

}  // namespace
}  // namespace nevik::sim
