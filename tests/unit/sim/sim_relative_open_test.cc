// NtCreateFile relative to a held folder in the simulated Windows: one
// component looked up in the folder the handle holds, with the access,
// creation, inheritance and sharing rules of every other open.

#include <gtest/gtest.h>

#include <functional>

#include "sim_fixture.h"

namespace nevik::sim {
namespace {

// Exercises create_file_relative, the simulated NtCreateFile that takes a held folder handle and
// one name. The fixture makes the held folder before a test; hold opens it, folder_create and
// file_create build the parameters, create makes the call and status turns its outcome into a
// number. Handles that come back serve as roots in turn, so a file can be made under a folder made
// one call earlier. Outcomes are then read back from the simulated machine: attributes, contents,
// folder entries, descriptors and the journal. The refusal table builds a new machine per row.
const std::u16string user = text::to_utf16(sids::user);
const std::u16string local = u"C:\\Users\\nevik\\AppData\\Local";
const std::u16string held = local + u"\\Held";

// FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE
constexpr std::uint32_t folder_access = 0x100021;
// FILE_APPEND_DATA | SYNCHRONIZE
constexpr std::uint32_t append_access = 0x100004;

class SimRelativeOpen : public testing::SimTest {
 protected:
  void SetUp() override { sim.make_directories(held); }

  // backup_semantics is what lets CreateFile open a folder at all. A failed open marks the test as
  // failed without stopping it: the caller gets an empty handle, so later failures in the same
  // test may merely follow from this one.
  os::Handle hold(const std::u16string& path, std::uint32_t access = folder_access,
                  std::uint32_t share = os::share::read | os::share::write) {
    auto opened = system.files.create_file(os::FileOpen{path, access, share,
                                                        os::disposition::open_existing,
                                                        os::file_flag::backup_semantics});
    EXPECT_TRUE(opened.has_value()) << text::to_utf8(path) << ": " << opened.error();
    return opened ? std::move(*opened) : os::Handle();
  }

  // A folder (FILE_DIRECTORY_FILE) or a file (FILE_NON_DIRECTORY_FILE), both
  // synchronous, case-insensitive and never through a reparse point.
  static os::RelativeCreate folder_create(std::u16string name, std::uint32_t disposition = 3) {
    // 0x200021 is FILE_DIRECTORY_FILE 0x1, FILE_SYNCHRONOUS_IO_NONALERT 0x20 and
    // FILE_OPEN_REPARSE_POINT 0x200000; 0x1040 is OBJ_CASE_INSENSITIVE 0x40 and OBJ_DONT_REPARSE
    // 0x1000. The synchronous option demands SYNCHRONIZE, which folder_access carries. Disposition
    // 3 opens the name if it exists and creates it otherwise.
    return os::RelativeCreate{std::move(name), folder_access, 0, 0x3, disposition, 0x200021, 0x1040};
  }
  static os::RelativeCreate file_create(std::u16string name, std::uint32_t disposition = 3) {
    // Sharing of 0x7 adds delete to read and write, so the same name can be opened again while the
    // first handle is still held.
    return os::RelativeCreate{std::move(name), append_access, 0, 0x7, disposition, 0x200060, 0x1040};
  }

  std::expected<os::RelativeCreated, os::NtStatus> create(const os::Handle& folder,
                                                          const os::RelativeCreate& what) {
    return system.files.create_file_relative(folder, what);
  }

  // Zero stands for success, so one column of a table can hold both outcomes.
  static std::uint32_t status(const std::expected<os::RelativeCreated, os::NtStatus>& result) {
    return result ? 0u : static_cast<std::uint32_t>(result.error());
  }
};

TEST_F(SimRelativeOpen, MakesAFolderAndAFileThenOpensThemAgain) {
  os::Handle root = hold(held);
  auto made = create(root, folder_create(u"Logs"));
  ASSERT_TRUE(made.has_value()) << std::hex << made.error();
  EXPECT_EQ(made->information, 2u);  // FILE_CREATED
  EXPECT_EQ(sim.file_attributes(held + u"\\Logs")->attributes, 0x10u);
  // Differs from the first name in case alone: the lookup must find Logs and report it as opened,
  // not make a second folder.
  auto again = create(root, folder_create(u"LOGS"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->information, 1u);  // FILE_OPENED

  // The handle just returned is the root here, so a path two levels down is reached by two calls
  // of one component each.
  auto log = create(made->handle, file_create(u"taskmgr.log"));
  ASSERT_TRUE(log.has_value()) << std::hex << log.error();
  EXPECT_EQ(log->information, 2u);
  // Append access is enough for this write. The length of 4 leaves out the literal's terminating
  // zero.
  EXPECT_EQ(system.files.write_file(log->handle, std::as_bytes(std::span("line", 4))).value(), 4u);
  EXPECT_EQ(sim.file_content(held + u"\\Logs\\taskmgr.log"), "line");
  EXPECT_EQ(sim.file_attributes(held + u"\\Logs\\taskmgr.log")->attributes, 0x20u);  // archive
  EXPECT_EQ(system.files.final_path(log->handle, 0).value(),
            u"\\\\?\\C:\\Users\\nevik\\AppData\\Local\\Held\\Logs\\taskmgr.log");
  auto reopened = create(made->handle, file_create(u"taskmgr.log"));
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->information, 1u);
}

TEST_F(SimRelativeOpen, TheJournalKeepsTheRootHandleAndEveryParameter) {
  os::Handle root = hold(held);
  const std::uintptr_t root_value = root.get();
  // The values differ from field to field, so a journal that swapped two parameters would fail a
  // comparison below.
  auto made = create(root, os::RelativeCreate{u"Made", 0x100001, 0x80, 0x5, 2, 0x200021, 0x1040});
  ASSERT_TRUE(made.has_value());
  // Disposition 1 opens without creating, so this call fails; it shows that a failed call is
  // recorded too, with its own status.
  const auto missing = create(root, os::RelativeCreate{u"absent.txt", 0x80000000, 0, 0x1, 1, 0x40, 0x40});
  // Picks out the relative calls, so the ordinary open inside hold adds no record to the two
  // expected.
  const auto records = sim.journal().with_results<RelativeCreateRecord>(Call::create_file_relative);
  ASSERT_EQ(records.size(), 2u);
  const RelativeCreateRecord& first = records[0].parameters;
  EXPECT_EQ(first.folder, root_value);
  EXPECT_EQ(first.create.name, u"Made");
  EXPECT_EQ(first.create.access, 0x100001u);
  EXPECT_EQ(first.create.file_attributes, 0x80u);
  EXPECT_EQ(first.create.share, 0x5u);
  EXPECT_EQ(first.create.disposition, 2u);
  EXPECT_EQ(first.create.options, 0x200021u);
  EXPECT_EQ(first.create.object_attributes, 0x1040u);
  EXPECT_EQ(records[0].result, 0u);
  EXPECT_EQ(records[1].parameters.create.name, u"absent.txt");
  EXPECT_EQ(records[1].result, 0xC0000034u);
  EXPECT_EQ(status(missing), 0xC0000034u);
}

TEST_F(SimRelativeOpen, OnlyOneComponentOfTheFolderIsTaken) {
  sim.make_directories(held + u"\\inner");
  os::Handle root = hold(held);
  // In the control character's literal the dot ends the hex escape; a hex digit in its place would
  // be read as part of the escape.
  const std::u16string names[] = {u"inner\\x.log", u"inner/x.log", u"", u".", u"..",
                                  u"..\\x.log",    u"\\x.log",     u"x.log:stream",
                                  u"x*.log",       u"x?.log",      u"x\x01.log",
                                  std::u16string(256, u'a')};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(text::to_utf8(name));
    EXPECT_EQ(status(create(root, file_create(name))), 0xC0000033u);
  }
  // 255 characters is the longest name taken, one less than the refused one above. This file and
  // inner are the two entries counted below, so the refused names left nothing behind.
  EXPECT_TRUE(create(root, file_create(std::u16string(255, u'a'))).has_value());
  EXPECT_EQ(sim.folder_entries(held + u"\\inner").size(), 0u);
  EXPECT_EQ(sim.folder_entries(held).size(), 2u);
}

TEST_F(SimRelativeOpen, RefusesAsWindowsDoes) {
  struct Case {
    const char* name;
    // Runs once the folder and the file are in place; null leaves them as they are.
    std::function<void(SimWindows&)> set_up;
    os::RelativeCreate create;
    std::uint32_t status;
  };
  const std::u16string file = held + u"\\present.log";
  // The access rows turn on single bits. 0x100025 holds FILE_ADD_SUBDIRECTORY 0x4 but not
  // FILE_ADD_FILE 0x2, so a file is refused; 0x100023 is the reverse. The read grant 0x120089
  // lacks the 0x4 that append_access asks for. Among the parameter rows, 0x61 sets both type bits,
  // 0x1 and 0x40.
  const Case cases[] = {
      {"an existing name to create", nullptr, file_create(u"present.log", 2), 0xC0000035},
      {"an existing folder to create", nullptr, folder_create(u"folder", 2), 0xC0000035},
      {"a missing name to open", nullptr, file_create(u"absent.log", 1), 0xC0000034},
      {"a file as a folder", nullptr, folder_create(u"present.log", 1), 0xC0000103},
      {"a folder as a file", nullptr, file_create(u"folder", 1), 0xC00000BA},
      {"synchronous without SYNCHRONIZE", nullptr,
       os::RelativeCreate{u"new.log", 0x4, 0, 0x7, 3, 0x60, 0x1040}, 0xC000000D},
      {"a folder and a file at once", nullptr,
       os::RelativeCreate{u"new", folder_access, 0, 0x7, 3, 0x61, 0x1040}, 0xC000000D},
      {"a folder to overwrite", nullptr,
       os::RelativeCreate{u"new", folder_access, 0, 0x7, 5, 0x21, 0x1040}, 0xC000000D},
      {"a disposition past FILE_OVERWRITE_IF", nullptr,
       os::RelativeCreate{u"new.log", append_access, 0, 0x7, 6, 0x60, 0x1040}, 0xC000000D},
      {"a file the DACL of the folder keeps out (FILE_ADD_SUBDIRECTORY only)",
       [](SimWindows& s) { s.set_security(held, u"O:SYD:P(A;;0x100025;;;" + user + u")"); },
       file_create(u"new.log"), 0xC0000022},
      {"a folder the DACL of the folder keeps out (FILE_ADD_FILE only)",
       [](SimWindows& s) { s.set_security(held, u"O:SYD:P(A;;0x100023;;;" + user + u")"); },
       folder_create(u"new"), 0xC0000022},
      {"an access the object's DACL does not grant",
       [&](SimWindows& s) { s.set_security(file, u"O:SYD:P(A;;0x120089;;;" + user + u")"); },
       file_create(u"present.log", 1), 0xC0000022},
      {"writing a read-only file",
       [&](SimWindows& s) { s.put_file(file, "old", os::file_attribute::read_only); },
       file_create(u"present.log", 1), 0xC0000022},
      {"an open the holder does not share",
       [&](SimWindows& s) { s.hold_file(file, os::share::read, 60'000); },
       file_create(u"present.log", 1), 0xC0000043},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine per row keeps one row's DACL, attributes or holder from deciding the next.
    testing::FreshSim fresh;
    fresh.sim.make_directories(held + u"\\folder");
    fresh.sim.put_file(file, "old");
    if (c.set_up) c.set_up(fresh.sim);
    auto root = fresh.system.files.create_file(
        os::FileOpen{held, 0x80, 0x7, os::disposition::open_existing, os::file_flag::backup_semantics});
    ASSERT_TRUE(root.has_value());
    const auto result = fresh.system.files.create_file_relative(*root, c.create);
    EXPECT_EQ(status(result), c.status);
    // A refusal must leave no trace: still the file and the folder, and the old content.
    EXPECT_EQ(fresh.sim.folder_entries(held).size(), 2u);
    EXPECT_EQ(fresh.sim.file_content(file), "old");
  }
}

TEST_F(SimRelativeOpen, TheFoldersGrantsDecideACreateNotTheRootHandlesAccess) {
  // The folder lets the user add a file and a folder and nothing else; the
  // root handle was opened for FILE_READ_ATTRIBUTES alone.
  sim.set_security(held, u"O:SYD:P(A;OICI;FA;;;SY)(A;;0x6;;;" + user +
                             u")(A;OICIIO;0x1201bf;;;" + user + u")");
  // 0x6 is FILE_ADD_FILE 0x2 and FILE_ADD_SUBDIRECTORY 0x4. The user's other entry is inherit-only
  // and gives nothing on the folder itself.
  os::Handle root = hold(held, os::access::file_read_attributes);
  auto folder = create(root, folder_create(u"Made"));
  ASSERT_TRUE(folder.has_value()) << std::hex << folder.error();
  auto file = create(root, file_create(u"made.log"));
  ASSERT_TRUE(file.has_value()) << std::hex << file.error();

  // What was made inherits from the folder, for the program's account.
  const auto made = sim.security_of(held + u"\\Made");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->owner, Sid::of(sids::user));
  // 0x13 is object-inherit 0x1, container-inherit 0x2 and inherited 0x10. The inherit-only flag
  // 0x8 of the user's entry is gone, so the entry now acts on the new folder.
  const std::vector<Ace> folder_aces = {
      Ace{0, 0x13, 0x1F01FF, Sid::of(sids::local_system)},  // inherited, passed on to both
      Ace{0, 0x13, 0x1201BF, Sid::of(sids::user)},
  };
  EXPECT_EQ(made->dacl, folder_aces);
  // A file has no children, so the inheritance flags go and the inherited mark 0x10 stays.
  const std::vector<Ace> file_aces = {
      Ace{0, 0x10, 0x1F01FF, Sid::of(sids::local_system)},
      Ace{0, 0x10, 0x1201BF, Sid::of(sids::user)},
  };
  EXPECT_EQ(sim.security_of(held + u"\\made.log")->dacl, file_aces);

  // A file as the root is no folder.
  EXPECT_EQ(status(create(file->handle, file_create(u"below.log"))), 0xC000000D);
}

TEST_F(SimRelativeOpen, AFolderWhoseDeleteIsPendingTakesNoNewName) {
  // Setting the delete disposition needs DELETE on the handle, hence the added right. The folder
  // lasts while this handle is open, so the create meets a folder that is marked but still there.
  os::Handle root = hold(held, folder_access | os::access::del, 0x7);
  ASSERT_EQ(error_of(system.files.set_delete_disposition(root, true)), os::error::success);
  EXPECT_EQ(status(create(root, file_create(u"late.log"))), 0xC0000056u);  // STATUS_DELETE_PENDING
  EXPECT_EQ(sim.folder_entries(held).size(), 0u);
}

TEST_F(SimRelativeOpen, DontReparseStopsAtALinkUnlessTheOpenAsksForTheLinkItself) {
  sim.make_directories(u"C:\\Elsewhere");
  sim.make_link(held + u"\\Link", u"C:\\Elsewhere");
  os::Handle root = hold(held);
  struct Case {
    std::uint32_t options;
    std::uint32_t attributes;
    std::uint32_t status;
    const char16_t* final_path;
  };
  // Option bit 0x200000 asks for the link itself; attribute bit 0x1000 forbids passing through a
  // link. With the first set, the second changes nothing. Without it, 0x1040 is refused and 0x40
  // leads to the target.
  const Case cases[] = {
      {0x21, 0x1040, 0xC000050B, nullptr},                          // OBJ_DONT_REPARSE
      {0x200021, 0x1040, 0, u"\\\\?\\C:\\Users\\nevik\\AppData\\Local\\Held\\Link"},
      {0x200021, 0x40, 0, u"\\\\?\\C:\\Users\\nevik\\AppData\\Local\\Held\\Link"},
      {0x21, 0x40, 0, u"\\\\?\\C:\\Elsewhere"},  // reparsed: the link is followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.options << " " << c.attributes);
    auto opened = create(root, os::RelativeCreate{u"Link", folder_access, 0, 0x7, 1, c.options, c.attributes});
    EXPECT_EQ(status(opened), c.status);
    if (!opened || !c.final_path) continue;
    EXPECT_EQ(system.files.final_path(opened->handle, 0).value(), c.final_path);
  }
  // A name met through a reparsed link is created in the link's target.
  auto through = create(root, os::RelativeCreate{u"Link", folder_access, 0, 0x7, 1, 0x21, 0x40});
  ASSERT_TRUE(through.has_value());
  // file_create carries OBJ_DONT_REPARSE, yet this succeeds: the root handle already stands on the
  // target, so looking up the name meets no link.
  ASSERT_TRUE(create(through->handle, file_create(u"out.log")).has_value());
  EXPECT_TRUE(sim.exists(u"C:\\Elsewhere\\out.log"));
}

}  // namespace
}  // namespace nevik::sim
