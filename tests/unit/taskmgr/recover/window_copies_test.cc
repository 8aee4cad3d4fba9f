/*
 * These tests cover the removal of window program copies from the privileged folder:
 * is_window_program_copy_name decides by name alone, and clean_window_program_copies applies it to
 * the folder's entries. The cleanup reads the recovery record first, because a record not yet
 * restored names an image that must be spared; if it cannot be read, nothing is listed or deleted.
 * A single listing then supplies the names, and a deletion that fails is passed over. The cleanup
 * reports no errors, so the tests look at what is left in the folder and at the journal.
 */
#include "taskmgr/entrypoints/recover/window_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installed_machine.h"
#include "sim_fixture.h"
#include "taskmgr/journal.h"
#include "taskmgr/journal_samples.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using testing::installed::folder;
using testing::installed::record;
// Kept in lower case so that a record can name the same file in capitals.
const std::u16string guid_name = u"nevik-taskmgr-ui-0123abcd-4567-89ef-0123-456789abcdef.exe";

Journal journal(Phase phase, std::string image) {
  return testing::sample_journal(phase, testing::domain_user, std::move(image));
}

TEST(WindowProgramCopies, TheNameRule) {
  // The accepted forms are the plain name, the name with a dash and 36 hex digits or dashes, and
  // ".old" alone or with a number from 2 to 9. Letter case is ignored, and the 36 characters need
  // not have the layout of a GUID.
  const char16_t* candidates[] = {
      u"nevik-taskmgr-ui.exe",
      u"NEVIK-TASKMGR-UI.EXE",
      u"nevik-taskmgr-ui-0123abcd-4567-89ef-0123-456789abcdef.exe",
      u"Nevik-Taskmgr-UI-0123ABCD-4567-89EF-0123-456789ABCDEF.Exe",
      u"nevik-taskmgr-ui-------------------------------------.exe",
      u"nevik-taskmgr-ui.old.exe",
      u"NEVIK-TASKMGR-UI.OLD.EXE",
      u"nevik-taskmgr-ui.old-2.exe",
      u"nevik-taskmgr-ui.old-9.exe",
  };
  for (const char16_t* name : candidates) {
    EXPECT_TRUE(is_window_program_copy_name(name)) << text::to_utf8(name);
  }
  // The number after ".old-" is one digit from 2 up, so 0, 1, 02 and 10 are refused. The long
  // names fail with 35 or 37 characters, or with the letter "g".
  const char16_t* others[] = {
      u"nevik-taskmgr-ui.old-10.exe",
      u"nevik-taskmgr-ui.old-1.exe",
      u"nevik-taskmgr-ui.old-0.exe",
      u"nevik-taskmgr-ui.old-02.exe",
      u"nevik-taskmgr-ui.old-x.exe",
      u"nevik-taskmgr-ui.old-.exe",
      u"nevik-taskmgr-ui-0123abcd-4567-89ef-0123-456789abcde.exe",    // 35
      u"nevik-taskmgr-ui-0123abcd-4567-89ef-0123-456789abcdef0.exe",  // 37
      u"nevik-taskmgr-ui-0123abcd-4567-89ef-0123-456789abcdeg.exe",
      u"nevik-taskmgr-ui.exe.old",
      u"nevik-taskmgr-ui.exe ",
      u"nevik-taskmgr-ui.old",
      u"nevik-taskmgr-launcher.exe",
      u"nevik-taskmgr-recover.exe",
      u"nevik-taskmgr-ui\u0130.exe",
      u"",
  };
  for (const char16_t* name : others) {
    EXPECT_FALSE(is_window_program_copy_name(name)) << text::to_utf8(name);
  }
}

class WindowCopiesTest : public testing::ElevatedSimTest {
 protected:
  void SetUp() override { testing::installed::make_folder(sim); }

  void put_all(const std::vector<std::u16string>& names) {
    for (const auto& name : names) sim.put_file(folder + u"\\" + name, "x");
  }
  // Plain sorting goes by UTF-16 unit, and the expected lists must follow it: "-" (0x2D) comes
  // before "." (0x2E), so guid_name stands ahead of the ".old" names.
  std::vector<std::u16string> left() {
    auto names = sim.folder_entries(folder);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WindowCopiesTest, DeletesExactlyTheCandidatesAndSparesTheImageOfARecordNotRestored) {
  put_all({u"nevik-taskmgr-ui.exe", guid_name, u"NEVIK-TASKMGR-UI.OLD.EXE",
           u"nevik-taskmgr-ui.old-2.exe", u"nevik-taskmgr-ui.old-10.exe",
           u"nevik-taskmgr-ui.old-1.exe", u"nevik-taskmgr-launcher.exe",
           u"nevik-taskmgr-recover.exe", u"install.lock"});
  sim.make_directories(folder + u"\\nevik-taskmgr-ui.old-3.exe");  // a folder: its delete fails
  // The phase is active, so the image named here must survive. It is guid_name in capitals, which
  // shows that the comparison with the folder's entries ignores case.
  sim.put_file(record,
               journal_text(journal(Phase::active,
                                    "NEVIK-TASKMGR-UI-0123ABCD-4567-89EF-0123-456789ABCDEF.EXE")));

  clean_window_program_copies(system, folder);
  EXPECT_EQ(left(),
            (std::vector<std::u16string>{
                u"install.lock", u"nevik-taskmgr-launcher.exe", u"nevik-taskmgr-recover.exe",
                guid_name, u"nevik-taskmgr-ui.old-1.exe", u"nevik-taskmgr-ui.old-10.exe",
                u"nevik-taskmgr-ui.old-3.exe", u"taskmgr-recovery.json"}));

  // One search for everything in the folder is expected, with the choice left to the name rule
  // instead of the search pattern.
  const auto searches = sim.journal().of<sim::FileSearchRequest>(sim::Call::find_first_file);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].pattern, folder + u"\\*");
  EXPECT_EQ(searches[0].info_level, 1u);  // FindExInfoBasic
  EXPECT_EQ(searches[0].flags, 0u);
}

TEST_F(WindowCopiesTest, NoNameIsSparedWithoutARecordOrOnceItIsRestored) {
  // The first pass deletes both files, so each pass puts them anew. In the second, the record
  // names one of them, but a restored record no longer protects its image.
  for (const bool with_record : {false, true}) {
    SCOPED_TRACE(with_record ? "restored record" : "no record");
    if (with_record) {
      sim.put_file(record, journal_text(journal(Phase::restored, "nevik-taskmgr-ui.exe")));
    }
    put_all({u"nevik-taskmgr-ui.exe", guid_name});
    clean_window_program_copies(system, folder);
    EXPECT_FALSE(sim.exists(folder + u"\\nevik-taskmgr-ui.exe"));
    EXPECT_FALSE(sim.exists(folder + u"\\" + guid_name));
  }
}

TEST_F(WindowCopiesTest, AnUnreadableRecordOrAFailedListingEndsTheCleanupSilently) {
  put_all({u"nevik-taskmgr-ui.exe", u"nevik-taskmgr-ui.old.exe"});
  // Broken JSON leaves the image unknown, so no copy can be told from the one to spare. The three
  // entries left are both copies and the record.
  sim.put_file(record, "{");
  clean_window_program_copies(system, folder);
  EXPECT_TRUE(sim.journal().of<sim::FileSearchRequest>(sim::Call::find_first_file).empty());
  EXPECT_EQ(left().size(), 3u);

  // The broken record has to go first, or the cleanup would again stop before the listing whose
  // failure is tested next.
  ASSERT_EQ(error_of(system.files.delete_file(record)), 0u);
  sim.fail(sim::Call::find_first_file, 5);
  clean_window_program_copies(system, folder);
  EXPECT_EQ(left().size(), 2u);

  // "." comes first, then the entries in order: the listing breaks after
  // the first copy was deleted.
  sim.fail(sim::Call::find_next_file, 5, 3);
  clean_window_program_copies(system, folder);
  EXPECT_EQ(left(), std::vector<std::u16string>{u"nevik-taskmgr-ui.old.exe"});
}

TEST_F(WindowCopiesTest, AFailedDeletionIsSkipped) {
  put_all({u"nevik-taskmgr-ui.exe", u"nevik-taskmgr-ui.old.exe", u"nevik-taskmgr-ui.old-2.exe"});
  // The open shares reading but not deletion, so deleting this copy fails while the other two
  // still go.
  sim.hold_file(folder + u"\\nevik-taskmgr-ui.old.exe", os::share::read, 1000);
  clean_window_program_copies(system, folder);
  EXPECT_EQ(left(), std::vector<std::u16string>{u"nevik-taskmgr-ui.old.exe"});
  sim.run_for(1000);
}

}  // namespace
}  // namespace nevik::taskmgr
