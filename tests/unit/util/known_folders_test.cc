/*
 * Checks, against a simulated system, where the privileged folder is found and whether the process
 * counts as elevated. Each test prepares the simulator, calls the function with system and
 * compares the result or error code. Two of them also read back the requests that the simulator
 * recorded.
 */
#include "util/known_folders.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "util/elevation.h"

namespace nevik::util {
namespace {

class KnownFoldersTest : public testing::SimTest {};

TEST_F(KnownFoldersTest, PrivilegedFolderIsUnderProgramFiles) {
  struct Case {
    std::u16string program_files;
    std::u16string expected;
  };
  for (const Case& c : {Case{u"C:\\Program Files", u"C:\\Program Files\\Nevik Privileged"},
                        Case{u"D:\\Program Files", u"D:\\Program Files\\Nevik Privileged"},
                        Case{u"E:\\", u"E:\\Nevik Privileged"}}) {
    sim.set_known_folder(os::known_folder::program_files, c.program_files);
    EXPECT_EQ(find_privileged_folder(system), c.expected);
  }
  // FOLDERID_ProgramFiles {905E63B6-C1BF-494E-B29C-65B732D3D21A}, flags 0.
  const auto requests = sim.journal().of<sim::KnownFolderRequest>(sim::Call::known_folder_path);
  for (const sim::KnownFolderRequest& request : requests) {
    EXPECT_EQ(request.folder,
              (os::Guid{0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}}));
    EXPECT_EQ(request.flags, 0u);
  }
  // One lookup for each of the three calls, so a changed folder is seen at once. The count also
  // keeps the loop above from passing on an empty journal.
  EXPECT_EQ(requests.size(), 3u);
}

// Neither the program's own folder nor the ProgramFiles variable may steer the result, which stays
// the simulator's preset folder.
TEST_F(KnownFoldersTest, IgnoresTheProgramsOwnLocation) {
  sim.set_own_program_path(u"C:\\Users\\nevik\\Downloads\\nevik-taskmgr-launcher.exe");
  sim.set_variable(u"ProgramFiles", u"C:\\Elsewhere");
  EXPECT_EQ(find_privileged_folder(system), u"C:\\Program Files\\Nevik Privileged");
}

TEST_F(KnownFoldersTest, LookupFailuresBecomeNativeCodes) {
  struct Case {
    std::uint32_t hresult;
    diagnostics::NativeCode code;
  };
  // 0x80070002 wraps a Win32 error, so its low 16 bits, 2, come back; 0x80004005 wraps none and
  // stays whole.
  for (const Case& c : {Case{0x80070002, 2}, Case{0x80004005, 0x80004005}}) {
    sim.set_known_folder_failure(os::known_folder::program_files, static_cast<os::HResult>(c.hresult));
    EXPECT_EQ(find_privileged_folder(system), std::unexpected(c.code));
  }
  // The lookup itself succeeds here; the lone surrogate in the path is what gives 87.
  sim.set_known_folder(os::known_folder::program_files, std::u16string(u"C:\\Program ") + char16_t{0xD800});
  EXPECT_EQ(find_privileged_folder(system), std::unexpected(87u));
}

TEST_F(KnownFoldersTest, ElevationFollowsTheTokenAndFailsClosed) {
  sim.set_token(os::elevation_type::full, true);
  EXPECT_TRUE(is_elevated(system));
  // The token is still an elevated one, so the false comes from the failed call alone. The failed
  // open counts among the four accesses below.
  sim.fail(sim::Call::open_process_token, os::error::access_denied);
  EXPECT_FALSE(is_elevated(system));
  sim.fail(sim::Call::token_elevation, os::error::invalid_parameter);
  EXPECT_FALSE(is_elevated(system));
  sim.set_token(os::elevation_type::limited, false);
  EXPECT_FALSE(is_elevated(system));
  // TOKEN_QUERY, every time.
  EXPECT_EQ(sim.token_accesses(), (std::vector<std::uint32_t>{0x8, 0x8, 0x8, 0x8}));
}

}  // namespace
}  // namespace nevik::util
