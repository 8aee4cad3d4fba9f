// What the installation path inspection and the record's replacement rely
// on, on both platforms: the owner the platform reports, the hold on an
// inspected object, a rename that replaces a file in one step.

#include "contract/contract_fixture.h"

#include "taskmgr/atomic_replace.h"
#include "taskmgr/recovery_record.h"
#include "text/path.h"
#include "util/path_trust.h"

namespace nevik::contract {
namespace {

class TrustContract : public SeamContract {
 protected:
  // The owner of an existing object as the platform reports it.
  std::u16string owner_of(const std::u16string& path) {
    os::Handle object = open(path, os::access::read_control, os::share::read | os::share::write,
                             os::disposition::open_existing, os::file_flag::backup_semantics);
    if (!object) return {};
    auto security = sys.file_security.security_info(object, os::se_object::file,
                                                    os::security_information::owner);
    if (!security || !security->owner) return {};
    return sys.file_security.sid_to_string(*security->owner).value_or(u"");
  }
};

TEST_F(TrustContract, InspectionRefusesExactlyTheOwnersThePlatformReportsUntrusted) {
  const auto program_files = sys.shell.known_folder_path(os::known_folder::program_files, 0);
  ASSERT_TRUE(program_files.has_value());
  const std::u16string root = scratch(u"Nevik Privileged");
  ASSERT_EQ(error_of(sys.files.create_directory(root)), 0u);
  put(root + u"\\taskmgr-recovery.json", "{}");

  struct Case {
    std::u16string path;
    std::u16string root;
    std::uint32_t owner_code;  // the code when the owner is not trusted
  };
  const Case cases[] = {
      {*program_files, text::join_path(*program_files, u"Nevik Privileged"), 0x20000021},
      {root, root, 0x20000025},
      {root + u"\\taskmgr-recovery.json", root, 0x20000029},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.path));
    const std::u16string owner = owner_of(c.path);
    ASSERT_FALSE(owner.empty());
    auto inspected = util::inspect_path(sys, c.path, c.root);
    if (!util::is_trusted_principal(owner)) {
      EXPECT_EQ(error_of(inspected), c.owner_code) << text::to_utf8(owner);
    } else {
      EXPECT_NE(error_of(inspected), c.owner_code) << text::to_utf8(owner);
    }
    // Wine gives every file and folder to the user who runs it, so the
    // inspection refuses each of them for its owner.
    if (host->under_wine()) {
      EXPECT_EQ(owner, u"S-1-5-21-0-0-0-1000");
      EXPECT_EQ(error_of(inspected), c.owner_code);
    }
  }
}

TEST_F(TrustContract, InspectionOfAMissingPathGivesTheOpensError) {
  EXPECT_EQ(error_of(util::inspect_path(sys, scratch(u"missing.json"), host->scratch_folder())), 2u);
  EXPECT_EQ(error_of(util::inspect_path(sys, scratch(u"missing\\x.json"), host->scratch_folder())), 3u);
}

TEST_F(TrustContract, TheInspectionsHandleKeepsOtherProcessesFromDeletingOrRenaming) {
  const std::u16string folder = scratch(u"held");
  ASSERT_EQ(error_of(sys.files.create_directory(folder)), 0u);
  const std::u16string file = folder + u"\\taskmgr-recovery.json";
  put(file, "{}");
  using Action = ContractHost::Action;
  for (const std::u16string& path : {file, folder}) {
    SCOPED_TRACE(text::to_utf8(path));
    {
      auto held = util::open_for_inspection(sys, path);
      ASSERT_TRUE(held.has_value()) << held.error();
      // DeleteFileW refuses a folder anyway (5).
      if (path == file) {
        EXPECT_EQ(host->in_other_process(Action::delete_file, path), 32u);
      }
      EXPECT_EQ(host->in_other_process(Action::rename_file, path, path + u".moved"), 32u);
      EXPECT_EQ(host->in_other_process(Action::open_for_delete, path), 32u);
    }
    // Released, the object can go.
    EXPECT_EQ(host->in_other_process(Action::rename_file, path, path + u".moved"), 0u);
    EXPECT_EQ(error_of(sys.files.move_file(path + u".moved", path, 0)), 0u);
  }
  // The access of the first design (READ_CONTROL | FILE_READ_ATTRIBUTES)
  // held nothing: the rename goes through.
  {
    auto weak = sys.files.create_file(os::FileOpen{
        file, os::access::read_control | os::access::file_read_attributes, util::inspection_share,
        os::disposition::open_existing, util::inspection_flags});
    ASSERT_TRUE(weak.has_value());
    EXPECT_EQ(host->in_other_process(Action::rename_file, file, file + u".moved"), 0u);
  }
}

TEST_F(TrustContract, TheRecordIsReplacedInOneStepLeavingNoStagingFile) {
  const std::u16string folder = scratch(u"Nevik Privileged");
  ASSERT_EQ(error_of(sys.files.create_directory(folder)), 0u);
  const std::u16string record = folder + u"\\taskmgr-recovery.json";
  put(record, "old record");
  const taskmgr::ReplacedFile replaced{folder, taskmgr::recovery_record_name,
                                       taskmgr::record_stage_prefix, taskmgr::record_sddl};
  for (const std::string_view content : {"first replacement", "second"}) {
    const auto result = taskmgr::replace_file_atomically(sys, replaced, content);
    ASSERT_TRUE(result.has_value()) << result.error().technical_text();
    EXPECT_EQ(host->file_content(record), content);
    EXPECT_EQ(host->folder_entries(folder), std::vector<std::u16string>{u"taskmgr-recovery.json"});
  }
}

}  // namespace
}  // namespace nevik::contract
