#include "log/launcher_log.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim_fixture.h"
#include "text/path.h"
#include "text/utf.h"

namespace nevik::log {
namespace {

constexpr char16_t local_app_data[] = u"C:\\Users\\nevik\\AppData\\Local";
const std::u16string log_path =
    u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs\\diagnostics\\taskmgr.log";
const std::string first_line = "2025-03-07 09:04:31 message: detail\n";

// FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE
constexpr std::uint32_t append_access = 0x00100084;
// FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
constexpr std::uint32_t log_sharing = 0x7;
constexpr std::uint32_t file_open_if = 3;  // FILE_OPEN_IF
// FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT
constexpr std::uint32_t file_options = 0x00200060;
// FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT
constexpr std::uint32_t folder_options = 0x00200021;
// OBJ_CASE_INSENSITIVE | OBJ_DONT_REPARSE
constexpr std::uint32_t object_attributes = 0x00001040;
// FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
// FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE
constexpr std::uint32_t posix_delete_ignoring_read_only = 0x13;

// The simulated files with two additions: a guard that turns a runaway
// folder loop into a failed test instead of a hang, and a final path that a
// test can make name another place (a link of a kind os-sim does not model).
class GuardedFiles final : public os::Files {
 public:
  explicit GuardedFiles(os::Files& inner) : inner_(inner) {}

  static constexpr int runaway = 1'000;
  int create_directory_calls = 0;
  int relative_calls = 0;
  std::function<std::u16string(std::u16string)> rewrite_final_path;

  os::Result<std::u16string, os::Win32Code> system_directory(std::uint32_t units) override {
    return inner_.system_directory(units);
  }
  os::Result<void, os::Win32Code> create_directory(std::u16string_view path) override {
    // Success ends any loop that waits for the folder to appear.
    if (++create_directory_calls > runaway) return {};
    return inner_.create_directory(path);
  }
  os::Result<os::FileAttributes, os::Win32Code> file_attributes(std::u16string_view path) override {
    return inner_.file_attributes(path);
  }
  os::Result<os::Handle, os::Win32Code> create_file(const os::FileOpen& open) override {
    return inner_.create_file(open);
  }
  os::Result<void, os::Win32Code> delete_file(std::u16string_view path) override {
    return inner_.delete_file(path);
  }
  os::Result<void, os::Win32Code> set_delete_disposition(const os::Handle& file,
                                                         bool delete_file) override {
    return inner_.set_delete_disposition(file, delete_file);
  }
  os::Result<void, os::Win32Code> set_disposition(const os::Handle& file,
                                                  std::uint32_t flags) override {
    return inner_.set_disposition(file, flags);
  }
  os::Result<os::FileInformation, os::Win32Code> file_information(const os::Handle& file) override {
    return inner_.file_information(file);
  }
  os::Result<std::u16string, os::Win32Code> final_path(const os::Handle& file,
                                                       std::uint32_t flags) override {
    auto path = inner_.final_path(file, flags);
    if (path && rewrite_final_path) return rewrite_final_path(*path);
    return path;
  }
  os::Result<std::uint32_t, os::Win32Code> write_file(const os::Handle& file,
                                                      std::span<const std::byte> data) override {
    return inner_.write_file(file, data);
  }
  os::Result<std::uint32_t, os::Win32Code> read_file(const os::Handle& file,
                                                     std::span<std::byte> buffer) override {
    return inner_.read_file(file, buffer);
  }
  os::Result<void, os::Win32Code> flush_file_buffers(const os::Handle& file) override {
    return inner_.flush_file_buffers(file);
  }
  os::Result<void, os::Win32Code> move_file(std::u16string_view from, std::u16string_view to,
                                            std::uint32_t flags) override {
    return inner_.move_file(from, to, flags);
  }
  os::Result<os::FileSearchStart, os::Win32Code> find_first_file(std::u16string_view pattern,
                                                                 std::uint32_t info_level,
                                                                 std::uint32_t flags) override {
    return inner_.find_first_file(pattern, info_level, flags);
  }
  os::Result<os::FoundFile, os::Win32Code> find_next_file(const os::FileSearch& search) override {
    return inner_.find_next_file(search);
  }
  os::Result<os::RelativeCreated, os::NtStatus> create_file_relative(
      const os::Handle& folder, const os::RelativeCreate& create) override {
    // A failure ends any loop that waits for the folder to appear.
    if (++relative_calls > runaway) return std::unexpected(static_cast<os::NtStatus>(0xC0000022));
    return inner_.create_file_relative(folder, create);
  }

 private:
  os::Files& inner_;
};

class LauncherLogTest : public testing::SimTest {
 protected:
  GuardedFiles files{sim};
  os::System guarded = os::with(system, files);

  void write_line() { log_line(guarded, "message", "detail"); }
};

TEST(LauncherLogFormat, PadsEveryFieldAndKeepsTextUnchanged) {
  os::LocalTime time;
  time.year = 987;
  time.month = 1;
  time.day = 2;
  time.hour = 3;
  time.minute = 4;
  time.second = 5;
  time.milliseconds = 999;
  EXPECT_EQ(format_log_line(time, "two\nlines", "tab\there: colon"),
            "0987-01-02 03:04:05 two\nlines: tab\there: colon\n");
}

TEST_F(LauncherLogTest, FirstLineCreatesFoldersAndFile) {
  EXPECT_FALSE(sim.exists(u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager"));
  write_line();
  EXPECT_EQ(log_file(local_app_data), log_path);
  EXPECT_EQ(sim.file_content(log_path), first_line);
  sim.run_for(61'000);
  log_line(guarded, "Windows Task Manager launch failed", "\xE6\x8B\x92\xE7\xBB\x9D");
  EXPECT_EQ(sim.file_content(log_path),
            first_line + "2025-03-07 09:05:32 Windows Task Manager launch failed: \xE6\x8B\x92\xE7\xBB\x9D\n");
}

TEST_F(LauncherLogTest, OpensTheLogForAppendingWithoutFollowingALink) {
  write_line();
  const auto requests = sim.journal().of<sim::KnownFolderRequest>(sim::Call::known_folder_path);
  ASSERT_EQ(requests.size(), 1u);
  // FOLDERID_LocalAppData {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}, no flags.
  EXPECT_EQ(requests[0].folder,
            (os::Guid{0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}}));
  EXPECT_EQ(requests[0].flags, 0u);

  // Below the held "diagnostics" folder, by its one name, not following a
  // link at it.
  const sim::RelativeCreateRecord append =
      sim.journal().of<sim::RelativeCreateRecord>(sim::Call::create_file_relative).back();
  EXPECT_EQ(append.folder_path, log_folder(local_app_data));
  EXPECT_EQ(append.create.name, u"taskmgr.log");
  EXPECT_EQ(append.create.access, append_access);
  EXPECT_EQ(append.create.file_attributes, 0x80u);  // FILE_ATTRIBUTE_NORMAL
  EXPECT_EQ(append.create.share, log_sharing);
  EXPECT_EQ(append.create.disposition, file_open_if);
  EXPECT_EQ(append.create.options, file_options);
  EXPECT_EQ(append.create.object_attributes, object_attributes);
  // Every final path in the "\\?\C:\..." form: FILE_NAME_NORMALIZED | VOLUME_NAME_DOS.
  const auto final_path_flags = sim.journal().of<std::uint32_t>(sim::Call::final_path);
  EXPECT_FALSE(final_path_flags.empty());
  for (const std::uint32_t flags : final_path_flags) EXPECT_EQ(flags, 0u);
  // Nothing of the log is ever done by name.
  EXPECT_EQ(sim.journal().count(sim::Call::delete_file), 0);
  EXPECT_EQ(sim.journal().count(sim::Call::file_attributes), 0);
}

struct SizeCase {
  const char* name;
  std::size_t size;
  std::uint32_t attributes;
  bool deleted;
  std::vector<bool> delete_dispositions;
  std::vector<std::uint32_t> disposition_flags;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class LauncherLogSizeTest : public LauncherLogTest,
                            public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LauncherLogSizeTest, DeletesOnlyALogAboveTheLimitThroughItsOwnHandle) {
  const SizeCase& c = GetParam();
  const std::string old(c.size, 'x');
  sim.put_file(log_path, old, c.attributes);
  write_line();
  EXPECT_EQ(sim.file_content(log_path), c.deleted ? first_line : old + first_line);
  EXPECT_EQ(sim.journal().of<bool>(sim::Call::set_delete_disposition), c.delete_dispositions);
  EXPECT_EQ(sim.journal().of<std::uint32_t>(sim::Call::set_disposition), c.disposition_flags);
  EXPECT_EQ(sim.journal().count(sim::Call::delete_file), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LauncherLogSizeTest,
    ::testing::Values(SizeCase{"at_the_limit", 262'144, 0, false, {}, {}},
                      SizeCase{"one_byte_above", 262'145, 0, true, {true}, {}},
                      // The ordinary delete refuses a read-only file.
                      SizeCase{"read_only_above",
                               262'145,
                               os::file_attribute::read_only,
                               true,
                               {true},
                               {posix_delete_ignoring_read_only}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LauncherLogTest, UndeletableLogKeepsGrowing) {
  const std::string old(262'145, 'x');
  sim.put_file(log_path, old, os::file_attribute::read_only);
  sim.fail(sim::Call::set_disposition, os::error::invalid_parameter);  // as Wine does
  write_line();
  // The read-only file cannot be opened for appending either: the line is lost.
  EXPECT_EQ(sim.file_content(log_path), old);

  sim.put_file(log_path, old, 0);
  sim.fail(sim::Call::set_delete_disposition, os::error::sharing_violation);
  write_line();
  EXPECT_EQ(sim.file_content(log_path), old + first_line);
  // Only a refusal for access tries the delete that ignores read-only.
  EXPECT_EQ(sim.journal().count(sim::Call::set_disposition), 1);
}

TEST_F(LauncherLogTest, SharesTheLogWithOtherLaunchers) {
  // Another launcher has the log open for appending, sharing everything.
  sim.put_file(log_path, "");
  constexpr std::uint32_t all = os::share::read | os::share::write | os::share::del;
  sim.hold_file(log_path, all, 1'000, os::access::file_append_data | os::access::del);
  write_line();
  EXPECT_EQ(sim.file_content(log_path), first_line);

  // A reader that does not share writing keeps this line out.
  sim.run_for(1'000);
  sim.hold_file(log_path, os::share::read, 1'000);
  write_line();
  EXPECT_EQ(sim.file_content(log_path), first_line);
}

TEST_F(LauncherLogTest, FailuresLoseTheLineSilently) {
  sim.set_known_folder_failure(os::known_folder::local_app_data, static_cast<os::HResult>(0x80070002));
  write_line();
  EXPECT_FALSE(sim.exists(log_folder(local_app_data)));

  sim.set_known_folder(os::known_folder::local_app_data, local_app_data);
  sim.fail_always(sim::Call::create_file_relative, 0xC0000022);  // STATUS_ACCESS_DENIED
  write_line();
  EXPECT_FALSE(sim.exists(log_path));
}

TEST_F(LauncherLogTest, WriteFailureStillClosesTheFile) {
  sim.fail(sim::Call::write_file, os::error::not_enough_memory);
  write_line();
  EXPECT_EQ(sim.file_content(log_path), "");
}

// A file where a folder of the chain belongs: the folder can never be made,
// and the launcher must not spin on it. Any program of the user can put one
// there.
TEST_F(LauncherLogTest, AFileInTheFolderChainLosesTheLineAndEnds) {
  const std::u16string folders[] = {
      u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager",
      u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs",
      u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs\\diagnostics",
  };
  for (const std::u16string& folder : folders) {
    SCOPED_TRACE(text::to_utf8(folder));
    testing::FreshSim fresh;
    GuardedFiles fresh_files(fresh.sim);
    os::System with_guard = os::with(fresh.system, fresh_files);
    fresh.sim.put_file(folder, "");
    log_line(with_guard, "message", "detail");
    EXPECT_LE(fresh_files.relative_calls, 3);
    EXPECT_EQ(fresh.sim.file_content(folder), "");
    EXPECT_EQ(fresh.sim.journal().count(sim::Call::write_file), 0);
  }
}

TEST_F(LauncherLogTest, LocalAppDataBeingAFileLosesTheLine) {
  sim.put_file(u"C:\\Users\\nevik\\AppData\\LocalFile", "");
  sim.set_known_folder(os::known_folder::local_app_data, u"C:\\Users\\nevik\\AppData\\LocalFile");
  write_line();
  EXPECT_EQ(files.relative_calls, 0);
  EXPECT_EQ(sim.file_content(u"C:\\Users\\nevik\\AppData\\LocalFile"), "");
  EXPECT_EQ(sim.journal().count(sim::Call::write_file), 0);
}

TEST_F(LauncherLogTest, FolderCreationCodesNeverMakeItLoop) {
  // STATUS_OBJECT_PATH_NOT_FOUND, STATUS_OBJECT_NAME_COLLISION, STATUS_ACCESS_DENIED
  for (const std::uint32_t code : {0xC000003Au, 0xC0000035u, 0xC0000022u}) {
    sim.fail_always(sim::Call::create_file_relative, code);
    files.relative_calls = 0;
    write_line();
    EXPECT_EQ(files.relative_calls, 1) << code;  // the first level, once
  }
  EXPECT_FALSE(sim.exists(log_path));
  EXPECT_EQ(files.create_directory_calls, 0);  // nothing is made by name
}

// A link below the local application data folder, which any user may make:
// the elevated copy of the launcher writes this same log, so following the
// link would let a user have it delete or append to any file, or make
// folders and files anywhere.
struct LinkCase {
  const char* name;
  std::u16string link;    // a junction to C:\Elsewhere, or a link to a file in it
  std::u16string target;
  std::u16string victim;  // where the log's path leads through the link
  std::u16string first;   // the first name below the link, made in the target if followed
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LauncherLogLinkTest : public LauncherLogTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  void make_link() {
    sim.make_directories(u"C:\\Elsewhere");
    sim.make_directories(std::u16string(*text::parent_folder(GetParam().link)));
    sim.make_link(GetParam().link, GetParam().target);
  }
};

TEST_P(LauncherLogLinkTest, NothingIsWrittenOrDeletedThroughIt) {
  const std::string oversized(262'145, 'v');
  sim.put_file(GetParam().victim, oversized);
  make_link();
  write_line();
  EXPECT_EQ(sim.file_content(GetParam().victim), oversized);
  EXPECT_TRUE(sim.journal().of<bool>(sim::Call::set_delete_disposition).empty());
  EXPECT_TRUE(sim.journal().of<std::uint32_t>(sim::Call::set_disposition).empty());
  EXPECT_EQ(sim.journal().count(sim::Call::write_file), 0);
}

TEST_P(LauncherLogLinkTest, NothingIsMadeThroughIt) {
  make_link();
  write_line();
  EXPECT_FALSE(sim.exists(GetParam().first));
  EXPECT_EQ(sim.journal().count(sim::Call::write_file), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LauncherLogLinkTest,
    ::testing::Values(
        LinkCase{"junction_at_the_product_folder",
                 u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager", u"C:\\Elsewhere",
                 u"C:\\Elsewhere\\logs\\diagnostics\\taskmgr.log", u"C:\\Elsewhere\\logs"},
        LinkCase{"junction_at_logs",
                 u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs",
                 u"C:\\Elsewhere", u"C:\\Elsewhere\\diagnostics\\taskmgr.log",
                 u"C:\\Elsewhere\\diagnostics"},
        LinkCase{"junction_at_diagnostics",
                 u"C:\\Users\\nevik\\AppData\\Local\\dev.nevik.taskmanager\\logs\\diagnostics",
                 u"C:\\Elsewhere", u"C:\\Elsewhere\\taskmgr.log", u"C:\\Elsewhere\\taskmgr.log"},
        LinkCase{"link_at_the_file", log_path, u"C:\\Elsewhere\\taskmgr.log",
                 u"C:\\Elsewhere\\taskmgr.log", u"C:\\Elsewhere\\taskmgr.log"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LauncherLogTest, AHardLinkedLogIsLeftAlone) {
  const std::string oversized(262'145, 'v');
  sim.put_file(log_path, oversized);
  sim.add_hard_link_elsewhere(log_path);
  write_line();
  EXPECT_EQ(sim.file_content(log_path), oversized);
  EXPECT_TRUE(sim.journal().of<bool>(sim::Call::set_delete_disposition).empty());
  EXPECT_EQ(sim.journal().count(sim::Call::write_file), 0);
}

// The final path of the log names another place than the folders do: a
// redirection of a kind that os-sim does not model as a link.
TEST_F(LauncherLogTest, ALogWhoseFinalPathIsElsewhereGetsNoLine) {
  sim.put_file(log_path, std::string(262'145, 'x'));
  files.rewrite_final_path = [](std::u16string path) {
    if (path.ends_with(u"taskmgr.log")) path.replace(path.size() - 11, 11, u"taskmgr.lo_");
    return path;
  };
  write_line();
  EXPECT_EQ(sim.file_content(log_path), std::string(262'145, 'x'));
  EXPECT_TRUE(sim.journal().of<bool>(sim::Call::set_delete_disposition).empty());
  EXPECT_EQ(sim.journal().count(sim::Call::write_file), 0);
}

TEST_F(LauncherLogTest, ARedirectedLocalAppDataFolderStillGetsTheLine) {
  // An administrator moved the folder to another disk and left a junction.
  sim.make_directories(u"D:\\Profiles\\nevik\\Local");
  sim.make_link(u"C:\\Users\\nevik\\AppData\\Moved", u"D:\\Profiles\\nevik\\Local");
  sim.set_known_folder(os::known_folder::local_app_data, u"C:\\Users\\nevik\\AppData\\Moved");
  write_line();
  EXPECT_EQ(sim.file_content(
                u"D:\\Profiles\\nevik\\Local\\dev.nevik.taskmanager\\logs\\diagnostics\\taskmgr.log"),
            first_line);
}

TEST_F(LauncherLogTest, FoldersInOtherLetterCaseStillGetTheLine) {
  sim.make_directories(u"C:\\Users\\nevik\\AppData\\Local\\Dev.Nevik.TaskManager\\LOGS\\Diagnostics");
  sim.put_file(u"C:\\Users\\nevik\\AppData\\Local\\Dev.Nevik.TaskManager\\LOGS\\Diagnostics\\TaskMgr.LOG",
               "old\n");
  write_line();
  EXPECT_EQ(sim.file_content(log_path), "old\n" + first_line);
}

TEST_F(LauncherLogTest, HoldsEachFolderWithListAccessAndWithoutDeleteSharing) {
  write_line();
  ASSERT_EQ(sim.file_content(log_path), first_line);
  // FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE; list access is
  // what makes the share mode bind others.
  constexpr std::uint32_t folder_access = 0x00100081;
  constexpr std::uint32_t read_write_sharing = 0x3;  // FILE_SHARE_READ | FILE_SHARE_WRITE
  // Only Local AppData is opened by name, followed wherever it leads, with
  // READ_CONTROL besides for its owner.
  const std::vector<os::FileOpen> opens = sim.file_opens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].path, local_app_data);
  EXPECT_EQ(opens[0].access, folder_access | 0x00020000u);
  EXPECT_EQ(opens[0].share, read_write_sharing);
  EXPECT_EQ(opens[0].disposition, 3u);                 // OPEN_EXISTING
  EXPECT_EQ(opens[0].flags_and_attributes, 0x02000000u);  // FILE_FLAG_BACKUP_SEMANTICS
  // Each level below it by its one name, relative to the handle of the one
  // above it, and then the log.
  const std::u16string base = local_app_data;
  const struct {
    std::u16string folder;
    std::u16string name;
  } levels[] = {
      {base, u"dev.nevik.taskmanager"},
      {base + u"\\dev.nevik.taskmanager", u"logs"},
      {base + u"\\dev.nevik.taskmanager\\logs", u"diagnostics"},
  };
  const std::vector<sim::RelativeCreateRecord> creates =
      sim.journal().of<sim::RelativeCreateRecord>(sim::Call::create_file_relative);
  ASSERT_EQ(creates.size(), 5u);  // the three levels, the size check, the append
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(text::to_utf8(levels[i].name));
    EXPECT_EQ(creates[i].folder_path, levels[i].folder);
    EXPECT_EQ(creates[i].create.name, levels[i].name);
    EXPECT_EQ(creates[i].create.access, folder_access);
    EXPECT_EQ(creates[i].create.file_attributes, 0u);
    EXPECT_EQ(creates[i].create.share, read_write_sharing);
    EXPECT_EQ(creates[i].create.disposition, file_open_if);
    EXPECT_EQ(creates[i].create.options, folder_options);
    EXPECT_EQ(creates[i].create.object_attributes, object_attributes);
  }
  // The size check opens the log only if it is there, for DELETE.
  EXPECT_EQ(creates[3].folder_path, log_folder(local_app_data));
  EXPECT_EQ(creates[3].create.name, u"taskmgr.log");
  EXPECT_EQ(creates[3].create.access, 0x00110080u);  // DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE
  EXPECT_EQ(creates[3].create.disposition, 1u);      // FILE_OPEN
  EXPECT_EQ(creates[3].create.options, file_options);
  EXPECT_EQ(creates[4].folder_path, log_folder(local_app_data));
  EXPECT_EQ(sim.journal().count(sim::Call::create_directory), 0);
}

// A medium-integrity process of the same user turns a level of the chain
// into a mount point right after the launcher opened and checked it (its
// open asks for attributes alone, so the held handle does not stop it):
// the elevated launcher creates nothing through it and writes no line.
TEST(LauncherLogAttack, AFolderTurnedIntoAMountPointAfterItsCheckRedirectsNothing) {
  const std::u16string victim = u"C:\\Program Files\\Victim";
  const std::u16string base = local_app_data;
  const std::u16string levels[] = {
      base + u"\\dev.nevik.taskmanager",
      base + u"\\dev.nevik.taskmanager\\logs",
      base + u"\\dev.nevik.taskmanager\\logs\\diagnostics",
  };
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    testing::FreshSim fresh;
    fresh.sim.set_token(os::elevation_type::full, true);
    fresh.sim.make_directories(victim);
    std::optional<os::Win32Code> set;
    // The next relative create after this level's comes after its check.
    fresh.sim.on_call(sim::Call::create_file_relative,
                      [&] { set = fresh.sim.make_mount_point(levels[level], victim); }, level + 2);
    log_line(fresh.system, "message", "detail");
    ASSERT_EQ(set, std::optional<os::Win32Code>(0u));  // the attack itself succeeded
    EXPECT_TRUE(fresh.sim.folder_entries(victim).empty());
    EXPECT_EQ(fresh.sim.journal().count(sim::Call::write_file), 0);
    // Every create after the attack was relative to a handle held before it.
    for (const auto& create :
         fresh.sim.journal().of<sim::RelativeCreateRecord>(sim::Call::create_file_relative)) {
      EXPECT_FALSE(create.folder_path.starts_with(victim));
    }
  }
}

TEST(LauncherLogOwner, AnElevatedLauncherWritesOnlyInAFolderItsUserOwns) {
  const std::u16string elsewhere = u"C:\\Program Files\\Victim";
  const std::u16string moved = u"C:\\Profiles\\nevik\\AppData\\Local";
  const std::u16string user_owned =
      u"O:S-1-5-21-1111-2222-3333-1001D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
      u"(A;OICI;FA;;;S-1-5-21-1111-2222-3333-1001)";
  const struct {
    const char* what;
    bool elevated;
    std::u16string local_app_data;
    bool logged;
  } cases[] = {
      {"elevated, the user's profile", true, local_app_data, true},
      {"elevated, redirected into a folder Administrators own", true, elsewhere, false},
      {"elevated, a moved profile the user owns", true, moved, true},
      {"standard, a moved profile", false, moved, true},
      {"standard, a folder Administrators own but the user may write", false,
       u"C:\\Shared\\AppData", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FreshSim fresh;
    if (c.elevated) fresh.sim.set_token(os::elevation_type::full, true);
    fresh.sim.set_known_folder(os::known_folder::local_app_data, c.local_app_data);
    if (c.local_app_data == moved) fresh.sim.set_security(moved, user_owned);
    log_line(fresh.system, "message", "detail");
    EXPECT_EQ(fresh.sim.file_content(log_file(c.local_app_data)).has_value(), c.logged);
    if (!c.logged) {
      EXPECT_TRUE(fresh.sim.folder_entries(c.local_app_data).empty());  // nothing made there
    }
  }
}

}  // namespace
}  // namespace nevik::log
