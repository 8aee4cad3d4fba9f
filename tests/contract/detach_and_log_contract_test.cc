// What the native start of Task Manager and the launcher log rely on, on
// both platforms: a detached child runs while its debugger still lives; the
// ordinary delete through a handle; appends that land at the current end;
// folders held so that nobody can replace them; final paths that agree.

#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

// A launcher that ends right after the resume is detached anyway (the
// debugger's end detaches it under Wine), so only a child that acts while
// the debugger still lives can show that the detach happened.
TEST_F(SeamContract, DetachedChildRunsWhileItsDebuggerLives) {
  const std::u16string name = event_name(u"undebugged");
  auto ran = sys.sync.create_event(name, true, false);
  ASSERT_TRUE(ran.has_value()) << ran.error();

  os::ProcessCreation creation;
  creation.application_name = host->long_running_program();
  creation.command_line = host->signal_if_undebugged_command_line(name);
  creation.creation_flags = os::creation_flag::create_no_window |
                            os::creation_flag::create_suspended |
                            os::creation_flag::debug_only_this_process;
  auto created = sys.processes.create_process(creation);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(error_of(sys.processes.debug_set_process_kill_on_exit(false)), os::error::success);
  EXPECT_EQ(error_of(sys.processes.debug_active_process_stop(created->process_id)),
            os::error::success);
  EXPECT_EQ(sys.processes.resume_thread(created->thread), 1u);

  // Without the detach the child would stay stopped at its first debug
  // event, which nobody here waits for.
  EXPECT_EQ(sys.sync.wait_one(ran->event, 10'000), os::wait::object_0);
  EXPECT_EQ(sys.sync.wait_one(created->process, 10'000), os::wait::object_0);
  EXPECT_EQ(sys.processes.exit_code(created->process), 0u);
  if (HasFailure()) (void)sys.processes.terminate_process(created->process, 1);
}

TEST_F(SeamContract, OrdinaryDeleteThroughAHandleIsDoneAtTheClose) {
  const std::u16string plain = scratch(u"ordinary-delete.txt");
  put(plain, "x");
  {
    os::Handle file = open(plain, os::access::del | os::access::file_read_attributes,
                           os::share::read | os::share::write | os::share::del,
                           os::disposition::open_existing);
    ASSERT_TRUE(file);
    EXPECT_EQ(error_of(sys.files.set_delete_disposition(file, true)), os::error::success);
  }
  EXPECT_EQ(error_of(sys.files.file_attributes(plain)), os::error::file_not_found);

  // A read-only file refuses it; the POSIX delete that ignores the
  // attribute is the way left.
  const std::u16string read_only = scratch(u"ordinary-delete-read-only.txt");
  put(read_only, "x", os::file_attribute::read_only);
  {
    os::Handle file = open(read_only, os::access::del | os::access::file_read_attributes,
                           os::share::read | os::share::write | os::share::del,
                           os::disposition::open_existing);
    ASSERT_TRUE(file);
    EXPECT_EQ(error_of(sys.files.set_delete_disposition(file, true)), os::error::access_denied);
  }
  EXPECT_TRUE(sys.files.file_attributes(read_only).has_value());
}

// Windows makes each such append atomic also between processes; Wine does
// not (see docs/testing.md). Here the writers take turns.
TEST_F(SeamContract, EachAppendLandsAtTheCurrentEnd) {
  const std::u16string path = scratch(u"appended.log");
  constexpr std::uint32_t all = os::share::read | os::share::write | os::share::del;
  os::Handle first = open(path, os::access::file_append_data | os::access::synchronize, all,
                          os::disposition::open_always);
  os::Handle second = open(path, os::access::file_append_data | os::access::synchronize, all,
                           os::disposition::open_always);
  ASSERT_TRUE(first && second);
  for (const auto& [file, line] : {std::pair{&first, "one\n"}, std::pair{&second, "two\n"},
                                   std::pair{&first, "three\n"}}) {
    const auto written = sys.files.write_file(*file, bytes(line));
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  EXPECT_EQ(host->file_content(path), "one\ntwo\nthree\n");
}

// The log's folders are held with list access and without delete sharing,
// so that nobody can rename or replace them while a line is written, and
// without shutting out another launcher that holds them the same way.
TEST_F(SeamContract, AFolderHeldWithListAccessCannotBeRenamedAway) {
  const std::u16string folder = scratch(u"held-folder");
  ASSERT_EQ(error_of(sys.files.create_directory(folder)), os::error::success);
  const os::FileOpen hold{folder,
                          os::access::file_list_directory | os::access::file_read_attributes |
                              os::access::synchronize,
                          os::share::read | os::share::write, os::disposition::open_existing,
                          os::file_flag::backup_semantics | os::file_flag::open_reparse_point};
  auto held = sys.files.create_file(hold);
  ASSERT_TRUE(held.has_value()) << held.error();
  auto again = sys.files.create_file(hold);
  EXPECT_TRUE(again.has_value()) << again.error();

  const auto for_delete = sys.files.create_file(os::FileOpen{
      folder, os::access::del, os::share::read | os::share::write | os::share::del,
      os::disposition::open_existing, os::file_flag::backup_semantics});
  EXPECT_EQ(error_of(for_delete), os::error::sharing_violation);
}

// What the log checks after its open: a plain file with one link, not a
// reparse point, whose final path is its folder's final path and its name.
TEST_F(SeamContract, FinalPathOfAFileIsItsFoldersFinalPathAndItsName) {
  const std::u16string folder = scratch(u"Final-Folder");
  ASSERT_EQ(error_of(sys.files.create_directory(folder)), os::error::success);
  auto held = sys.files.create_file(os::FileOpen{
      folder, os::access::file_list_directory | os::access::file_read_attributes,
      os::share::read | os::share::write, os::disposition::open_existing,
      os::file_flag::backup_semantics | os::file_flag::open_reparse_point});
  ASSERT_TRUE(held.has_value()) << held.error();
  const auto folder_info = sys.files.file_information(*held);
  ASSERT_TRUE(folder_info.has_value()) << folder_info.error();
  EXPECT_EQ(folder_info->attributes & (os::file_attribute::directory | os::file_attribute::reparse_point),
            os::file_attribute::directory);
  const auto folder_final = sys.files.final_path(*held, 0);
  ASSERT_TRUE(folder_final.has_value()) << folder_final.error();

  auto file = sys.files.create_file(os::FileOpen{
      folder + u"\\Taskmgr.log",
      os::access::file_append_data | os::access::file_read_attributes | os::access::synchronize,
      os::share::read | os::share::write | os::share::del, os::disposition::open_always,
      os::file_attribute::normal | os::file_flag::open_reparse_point});
  ASSERT_TRUE(file.has_value()) << file.error();
  const auto info = sys.files.file_information(*file);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->attributes & (os::file_attribute::directory | os::file_attribute::reparse_point), 0u);
  EXPECT_EQ(info->link_count, 1u);
  EXPECT_EQ(sys.files.final_path(*file, 0), *folder_final + u"\\Taskmgr.log");
}

}  // namespace
}  // namespace nevik::contract
