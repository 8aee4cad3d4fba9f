// What the programs rely on from Windows, checked against every platform the
// seam has: the simulated Windows and the real one under Wine.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "contract/contract_fixture.h"
#include "text/utf.h"

namespace nevik::contract {
namespace {

// ---- Named events and waits ----

TEST_F(SeamContract, NamedEventCreatedTwiceIsTheSameEvent) {
  const std::u16string name = event_name(u"twice");
  {
    // Both handles live in this block, so that its end closes them and the last part of the test
    // starts with no handle to the name.
    auto first = sys.sync.create_event(name, true, true);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_FALSE(first->already_existed);

    // The second creation's own settings are ignored: it opens the first.
    auto second = sys.sync.create_event(name, true, false);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(second->already_existed);
    // The second creation asked for an unsignalled event. A wait that succeeds at once shows that
    // the first one's signalled state was kept.
    EXPECT_EQ(sys.sync.wait_one(second->event, 0), os::wait::object_0);
  }
  // Once every handle is closed the name is free again.
  auto again = sys.sync.create_event(name, true, false);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_FALSE(again->already_existed);
}

// Two waits with no timeout on an event created signalled. A manual-reset event satisfies both; an
// auto-reset event is cleared by the first wait, so the second times out.
TEST_F(SeamContract, ManualResetStaysSignalledAutoResetIsConsumed) {
  struct Case {
    bool manual_reset;
    std::uint32_t second_wait;
  };
  for (const Case c : {Case{true, os::wait::object_0}, Case{false, os::wait::timeout}}) {
    SCOPED_TRACE(c.manual_reset ? "manual reset" : "auto reset");
    auto event = sys.sync.create_event(std::nullopt, c.manual_reset, true);
    ASSERT_TRUE(event.has_value()) << event.error();
    EXPECT_FALSE(event->already_existed);
    EXPECT_EQ(sys.sync.wait_one(event->event, 0), os::wait::object_0);
    EXPECT_EQ(sys.sync.wait_one(event->event, 0), c.second_wait);
  }
}

TEST_F(SeamContract, WaitOnUnsignalledEventTimesOut) {
  auto event = sys.sync.create_event(event_name(u"timeout"), true, false);
  ASSERT_TRUE(event.has_value()) << event.error();
  // Read before the wait so that the difference covers all of it. Nobody signals the event, so the
  // 50 ms run out; less one clock tick of 16 ms that leaves 34, and the bound of 30 allows a
  // little more.
  const std::uint64_t before = sys.clock.monotonic_ms();
  EXPECT_EQ(sys.sync.wait_one(event->event, 50), os::wait::timeout);
  // A tick of the real clock is up to about 16 ms.
  EXPECT_GE(sys.clock.monotonic_ms() - before, 30u);
}

TEST_F(SeamContract, WaitManyReturnsTheIndexOfTheSignalledObject) {
  auto a = sys.sync.create_event(std::nullopt, true, false);
  auto b = sys.sync.create_event(std::nullopt, true, false);
  auto c = sys.sync.create_event(std::nullopt, true, true);
  ASSERT_TRUE(a && b && c);
  const os::Handle* objects[] = {&a->event, &b->event, &c->event};
  // Waiting for any one object returns its position added to object_0: a and b are unsignalled, c
  // sits at index 2.
  EXPECT_EQ(sys.sync.wait_many(objects, false, 0), os::wait::object_0 + 2);
  // Waiting for all of the same three cannot succeed while a and b are unsignalled, so the 20 ms
  // pass.
  EXPECT_EQ(sys.sync.wait_many(objects, true, 20), os::wait::timeout);

  auto d = sys.sync.create_event(std::nullopt, true, true);
  ASSERT_TRUE(d);
  const os::Handle* signalled[] = {&c->event, &d->event};
  // A satisfied wait for all reports object_0 here, not the index of a particular object.
  EXPECT_EQ(sys.sync.wait_many(signalled, true, 0), os::wait::object_0);
  // With several signalled, the lowest index wins.
  const os::Handle* two_of_three[] = {&a->event, &d->event, &c->event};
  // Both events are manual-reset, so the earlier waits left them signalled. d at index 1 wins over
  // c at index 2, although c was created first.
  EXPECT_EQ(sys.sync.wait_many(two_of_three, false, 0), os::wait::object_0 + 1);
}

// ---- Processes ----

TEST_F(SeamContract, CreatingAMissingProgramFails) {
  struct Case {
    std::u16string program;
    os::Win32Code error;
  };
  // The two codes tell a missing file from a missing folder: in the first path just the last
  // component is absent, in the second the folder before it is absent too.
  for (const Case& c : {Case{scratch(u"missing.exe"), os::error::file_not_found},
                        Case{scratch(u"missing\\missing.exe"), os::error::path_not_found}}) {
    SCOPED_TRACE(text::to_utf8(c.program));
    os::ProcessCreation creation;
    creation.application_name = c.program;
    // Quoted because the scratch path may contain spaces, which would otherwise split the first
    // argument.
    creation.command_line = u"\"" + c.program + u"\"";
    const auto created = sys.processes.create_process(creation);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), c.error);
  }
}

// The native start of Task Manager: created suspended under debugging, the
// debugger detached before the first instruction, then resumed.
TEST_F(SeamContract, DebuggedSuspendedProcessDetachesResumesAndEnds) {
  os::ProcessCreation creation;
  creation.application_name = host->long_running_program();
  creation.command_line = host->long_running_command_line();
  // Suspended keeps the first instruction from running before the debugger is gone. The debug flag
  // makes this process the debugger of the new one alone, not of its children.
  creation.creation_flags = os::creation_flag::create_no_window |
                            os::creation_flag::create_suspended |
                            os::creation_flag::debug_only_this_process;
  creation.current_directory = host->scratch_folder();
  auto created = sys.processes.create_process(creation);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_NE(created->process_id, 0u);
  EXPECT_NE(created->process_id, sys.processes.current_process_id());
  EXPECT_NE(created->thread_id, 0u);

  // A suspended process counts as running, so its exit code reads as still_active.
  EXPECT_EQ(sys.processes.exit_code(created->process), still_active);
  // Has to come before the detach: by default a debugged process is killed when its debugger's
  // thread exits, and this switches that off while the debug relation still exists.
  EXPECT_EQ(error_of(sys.processes.debug_set_process_kill_on_exit(false)), os::error::success);
  EXPECT_EQ(error_of(sys.processes.debug_active_process_stop(created->process_id)),
            os::error::success);
  // ResumeThread returns the suspend count from before the call. 1 means this call set the thread
  // running; the 0 after it means the thread was already running and nothing changed.
  EXPECT_EQ(sys.processes.resume_thread(created->thread), 1u);
  EXPECT_EQ(sys.processes.resume_thread(created->thread), 0u);

  // Neither the detach nor the resume may have ended the process. The wait with no timeout
  // confirms through the handle what the exit code says, since an exit code alone could equal
  // still_active by chance.
  EXPECT_EQ(sys.processes.exit_code(created->process), still_active);
  EXPECT_EQ(sys.sync.wait_one(created->process, 0), os::wait::timeout);

  EXPECT_EQ(error_of(sys.processes.terminate_process(created->process, 7)), os::error::success);
  // Termination is only started by the call above, so the exit code is read after the process
  // handle becomes signalled. Up to ten seconds are allowed for that.
  EXPECT_EQ(sys.sync.wait_one(created->process, 10'000), os::wait::object_0);
  EXPECT_EQ(sys.processes.exit_code(created->process), 7u);
}

// A program file that another open keeps from being mapped cannot start;
// the native start of Task Manager retries on exactly this failure.
TEST_F(SeamContract, ProgramHeldOpenWithoutSharingCannotStart) {
  struct Case {
    const char* what;
    std::uint32_t share;
    os::Win32Code expected;
  };
  // Starting a program opens its file for reading and execution. A holder that shares nothing
  // blocks this; one that shares reading does not, so the second case guards against a refusal of
  // any held file.
  for (const Case& c : {Case{"read, nothing shared", 0, os::error::sharing_violation},
                        Case{"read, read shared", os::share::read, os::error::success}}) {
    SCOPED_TRACE(c.what);
    // Lives for one pass of the loop, so the handle that shares nothing is closed before the
    // second case starts the program.
    os::Handle held = open(host->long_running_program(), os::access::generic_read, c.share,
                           os::disposition::open_existing);
    ASSERT_TRUE(held);
    EXPECT_EQ(error_of(start_suspended_and_terminate()), c.expected);
  }
}

TEST_F(SeamContract, ProgramOpenForWritingCannotStart) {
  if (host->under_wine()) {
    GTEST_SKIP() << "Wine 8.0 starts a program that another handle has open for writing";
  }
  // Reading and writing are both shared, so this handle does not shut others out. The refusal
  // comes from its own write access, which the open made for the start does not share.
  os::Handle held = open(host->long_running_program(), os::access::generic_write,
                         os::share::read | os::share::write, os::disposition::open_existing);
  ASSERT_TRUE(held);
  EXPECT_EQ(error_of(start_suspended_and_terminate()), os::error::sharing_violation);
}

// ---- Files and folders ----

TEST_F(SeamContract, CreateNewOnAnExistingFileFails) {
  const std::u16string path = scratch(u"new.txt");
  os::Handle first = open(path, os::access::generic_write, os::share::read | os::share::write,
                          os::disposition::create_new);
  ASSERT_TRUE(first);
  // The order matters: first with the handle still open, then after closing it. The error is
  // file_exists both times, so it depends on the file being there and not on a handle or a share
  // mode.
  for (const bool still_open : {true, false}) {
    SCOPED_TRACE(still_open ? "first handle open" : "first handle closed");
    if (!still_open) first.reset();
    const auto second = sys.files.create_file(os::FileOpen{
        path, os::access::generic_write, os::share::read | os::share::write,
        os::disposition::create_new, os::file_attribute::normal});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), os::error::file_exists);
  }
}

TEST_F(SeamContract, WritesLandWhereTheOpenPutsThem) {
  struct Case {
    const char* what;
    std::uint32_t access;
    std::uint32_t disposition;
    std::string_view write;
    std::string_view expected;
  };
  // All cases start from \"hello\". Writing \"XY\" from the start replaces two characters and
  // keeps the rest, giving \"XYllo\", while create_always empties the file first. Append access
  // ignores the start position and adds at the end.
  const Case cases[] = {
      {"append data only: at the end", os::access::file_append_data,
       os::disposition::open_existing, "abc", "helloabc"},
      {"generic write: from the start", os::access::generic_write, os::disposition::open_existing,
       "XY", "XYllo"},
      {"create always: truncated", os::access::generic_write, os::disposition::create_always,
       "new", "new"},
      {"open always: kept, from the start", os::access::generic_write,
       os::disposition::open_always, "J", "Jello"},
  };
  // Numbers the files, so that each case works on its own and an earlier write cannot affect a
  // later result.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = scratch(u"write" + decimal(static_cast<std::uint32_t>(++n)));
    put(path, "hello");
    {
      // Opened with nothing shared, so the block has to close it before the content and the size
      // are read back.
      os::Handle file = open(path, c.access, 0, c.disposition);
      ASSERT_TRUE(file);
      const auto written = sys.files.write_file(file, bytes(c.write));
      ASSERT_TRUE(written.has_value()) << written.error();
      EXPECT_EQ(*written, c.write.size());
    }
    EXPECT_EQ(host->file_content(path), std::string(c.expected));
    const auto attributes = sys.files.file_attributes(path);
    ASSERT_TRUE(attributes.has_value()) << attributes.error();
    // The size from the attributes must agree with the content, which for the truncated case is 3
    // and not the former 5.
    EXPECT_EQ(attributes->size, c.expected.size());
  }
}

// Sharing is checked in both directions: the first open must share what the second asks for, and
// the second must share what the first already holds. The cases vary one side at a time.
TEST_F(SeamContract, OpensThatTheFirstOpenDoesNotShareFail) {
  constexpr std::uint32_t read = os::access::generic_read;
  constexpr std::uint32_t write = os::access::generic_write;
  constexpr std::uint32_t del = os::access::del;
  constexpr std::uint32_t all = os::share::read | os::share::write | os::share::del;
  struct Case {
    const char* what;
    std::uint32_t first_access, first_share, second_access, second_share;
    os::Win32Code expected;
  };
  // The fourth case is the reverse direction: the first open shares reading, so the second's
  // access is fine, but the second does not share the write access that the first holds. Where the
  // second shares everything, a refusal must come from the first open's share mode.
  const Case cases[] = {
      {"read, nothing shared", read, 0, read, all, os::error::sharing_violation},
      {"read, read shared", read, os::share::read, read, os::share::read, os::error::success},
      {"write, only read shared", read, os::share::read, write, all, os::error::sharing_violation},
      {"second does not share the first's write", write, os::share::read | os::share::write, read,
       os::share::read, os::error::sharing_violation},
      {"delete, delete shared", read, os::share::read | os::share::del, del, all,
       os::error::success},
      {"delete, delete not shared", read, os::share::read | os::share::write, del, all,
       os::error::sharing_violation},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = scratch(u"share" + decimal(static_cast<std::uint32_t>(++n)));
    put(path, "x");
    // Stays open until the end of the pass; the second open is compared against it.
    os::Handle first = open(path, c.first_access, c.first_share, os::disposition::open_existing);
    ASSERT_TRUE(first);
    const auto second = sys.files.create_file(os::FileOpen{
        path, c.second_access, c.second_share, os::disposition::open_existing, 0});
    EXPECT_EQ(error_of(second), c.expected);
  }
}

TEST_F(SeamContract, DeleteFileHonoursSharing) {
  const std::u16string held = scratch(u"held.txt");
  put(held, "x");
  {
    // Deleting needs delete access to the file, and this handle shares reading alone. The same
    // file must survive the attempt, because the next block opens it again.
    os::Handle unshared = open(held, os::access::generic_read, os::share::read,
                               os::disposition::open_existing);
    EXPECT_EQ(error_of(sys.files.delete_file(held)), os::error::sharing_violation);
  }
  {
    os::Handle shared = open(held, os::access::generic_read,
                             os::share::read | os::share::write | os::share::del,
                             os::disposition::open_existing);
    // Succeeds while the handle is still open, because that handle shares deletion. The lookup
    // after the block runs once the handle is closed, so it does not depend on when exactly the
    // name disappears.
    EXPECT_EQ(error_of(sys.files.delete_file(held)), os::error::success);
  }
  EXPECT_EQ(error_of(sys.files.file_attributes(held)), os::error::file_not_found);
}

TEST_F(SeamContract, ReadOnlyFileIsNeitherDeletedNorOpenedForWriting) {
  const std::u16string path = scratch(u"read-only.txt");
  put(path, "x", os::file_attribute::read_only);
  const auto attributes = sys.files.file_attributes(path);
  ASSERT_TRUE(attributes.has_value()) << attributes.error();
  EXPECT_NE(attributes->attributes & os::file_attribute::read_only, 0u);
  // The read-only attribute stops the deletion although no handle is open, hence access_denied and
  // not a sharing violation. The file must still be there afterwards.
  EXPECT_EQ(error_of(sys.files.delete_file(path)), os::error::access_denied);
  EXPECT_TRUE(sys.files.file_attributes(path).has_value());

  // Placed after the deletion checks, so that those still run under Wine as root and just the open
  // for writing is left out.
  if (host->wine_as_root()) {
    GTEST_SKIP() << "Wine run by root opens a read-only file for writing (root passes the "
                    "Unix permission check)";
  }
  const auto for_writing = sys.files.create_file(os::FileOpen{
      path, os::access::generic_write, os::share::read, os::disposition::open_existing, 0});
  EXPECT_EQ(error_of(for_writing), os::error::access_denied);
}

TEST_F(SeamContract, PosixDispositionIgnoringReadOnlyDeletes) {
  if (host->under_wine()) {
    GTEST_SKIP() << "Wine 8.0 refuses FileDispositionInfoEx (87; its ntdll lacks "
                    "FileDispositionInformationEx)";
  }
  using namespace os::file_disposition;
  const std::u16string path = scratch(u"leftover.txt");
  put(path, "x", os::file_attribute::read_only);
  {
    os::Handle file = open(path, os::access::del, os::share::read | os::share::write | os::share::del,
                           os::disposition::open_existing);
    ASSERT_TRUE(file);
    // POSIX semantics alone do not get past the read-only attribute. The refusal leaves the handle
    // usable, and the call below repeats the request on it with the one flag added.
    EXPECT_EQ(error_of(sys.files.set_disposition(file, del | posix_semantics)),
              os::error::access_denied);
    EXPECT_EQ(error_of(sys.files.set_disposition(
                  file, del | posix_semantics | ignore_readonly_attribute)),
              os::error::success);
  }
  // Looked up after the handle is closed. The read-only attribute was not cleared first, so the
  // flag alone made the deletion possible.
  EXPECT_EQ(error_of(sys.files.file_attributes(path)), os::error::file_not_found);
}

TEST_F(SeamContract, DispositionNeedsDeleteAccess) {
  if (host->under_wine()) {
    GTEST_SKIP() << "Wine 8.0 refuses FileDispositionInfoEx (87) before it looks at the access";
  }
  const std::u16string path = scratch(u"no-delete-access.txt");
  put(path, "x");
  {
    // Sharing deletion lets other handles delete; it gives this handle no such right. Opened with
    // read access, it must be refused when it asks for the deletion itself.
    os::Handle file = open(path, os::access::generic_read, os::share::read | os::share::del,
                           os::disposition::open_existing);
    ASSERT_TRUE(file);
    EXPECT_EQ(error_of(sys.files.set_disposition(
                  file, os::file_disposition::del | os::file_disposition::posix_semantics)),
              os::error::access_denied);
  }
  // Checked after the handle is closed, when a deletion that had been accepted in spite of the
  // error would have taken effect.
  EXPECT_TRUE(sys.files.file_attributes(path).has_value());
}

TEST_F(SeamContract, FoldersAndMissingPaths) {
  const std::u16string folder = scratch(u"folder");
  // The same call twice: the first makes the folder, the second reports that it exists. Code that
  // wants the folder to be present has to accept both results.
  EXPECT_EQ(error_of(sys.files.create_directory(folder)), os::error::success);
  EXPECT_EQ(error_of(sys.files.create_directory(folder)), os::error::already_exists);
  // One level is made per call; a missing parent is an error and is not created on the way.
  EXPECT_EQ(error_of(sys.files.create_directory(scratch(u"missing\\folder"))),
            os::error::path_not_found);

  const auto attributes = sys.files.file_attributes(folder);
  ASSERT_TRUE(attributes.has_value()) << attributes.error();
  EXPECT_NE(attributes->attributes & os::file_attribute::directory, 0u);

  put(folder + u"\\file.txt", "four");
  const auto file = sys.files.file_attributes(folder + u"\\file.txt");
  ASSERT_TRUE(file.has_value()) << file.error();
  // Looks at two bits and ignores the others, because a new file also carries the archive
  // attribute.
  EXPECT_EQ(file->attributes & (os::file_attribute::directory | os::file_attribute::read_only), 0u);
  EXPECT_EQ(file->size, 4u);

  // As with programs, a missing last component gives file_not_found and a missing folder before it
  // gives path_not_found. The two opens below must make the same distinction, even create_new,
  // which would otherwise make the file.
  EXPECT_EQ(error_of(sys.files.file_attributes(scratch(u"missing.txt"))),
            os::error::file_not_found);
  EXPECT_EQ(error_of(sys.files.file_attributes(scratch(u"missing\\missing.txt"))),
            os::error::path_not_found);
  const auto missing = sys.files.create_file(os::FileOpen{
      scratch(u"missing.txt"), os::access::generic_read, os::share::read,
      os::disposition::open_existing, 0});
  EXPECT_EQ(error_of(missing), os::error::file_not_found);
  const auto in_missing = sys.files.create_file(os::FileOpen{
      scratch(u"missing\\new.txt"), os::access::generic_write, 0, os::disposition::create_new,
      os::file_attribute::normal});
  EXPECT_EQ(error_of(in_missing), os::error::path_not_found);
}

TEST_F(SeamContract, SystemDirectoryNeedsRoomForItsTerminator) {
  const auto full = sys.files.system_directory(1024);
  ASSERT_TRUE(full.has_value()) << full.error();
  ASSERT_FALSE(full->empty());
  // The path comes without a trailing backslash, so whoever appends a file name has to add one.
  EXPECT_NE(full->back(), u'\\');
  const auto attributes = sys.files.file_attributes(*full);
  ASSERT_TRUE(attributes.has_value()) << attributes.error();
  EXPECT_NE(attributes->attributes & os::file_attribute::directory, 0u);

  // The length excludes the terminator, but the room asked for must include it. For
  // C:\\Windows\\System32, 19 units long, a room of 19 fails and 20 is enough.
  const auto units = static_cast<std::uint32_t>(full->size());
  EXPECT_EQ(error_of(sys.files.system_directory(units)), os::error::insufficient_buffer);
  EXPECT_EQ(error_of(sys.files.system_directory(0)), os::error::insufficient_buffer);
  EXPECT_EQ(sys.files.system_directory(units + 1), *full);
}

// ---- Environment, known folders, locale, token ----

TEST_F(SeamContract, EnvironmentVariables) {
  // Far longer than a path of 260 characters, so a reader with a fixed buffer of that size would
  // fail or cut the value short.
  const std::u16string long_value(5000, u'v');
  host->set_variable(u"NEVIK_CONTRACT_SHORT", u"C:\\short");
  host->set_variable(u"NEVIK_CONTRACT_LONG", long_value);
  host->set_variable(u"NEVIK_CONTRACT_EMPTY", u"");
  EXPECT_EQ(sys.environment.variable(u"NEVIK_CONTRACT_SHORT"), u"C:\\short");
  // Variable names are looked up without regard to case, unlike the event names tested further
  // down.
  EXPECT_EQ(sys.environment.variable(u"nevik_contract_short"), u"C:\\short");
  EXPECT_EQ(sys.environment.variable(u"NEVIK_CONTRACT_LONG"), long_value);
  EXPECT_EQ(sys.environment.variable(u"NEVIK_CONTRACT_EMPTY"), u"");
  EXPECT_EQ(error_of(sys.environment.variable(u"NEVIK_CONTRACT_MISSING")),
            os::error::envvar_not_found);
}

TEST_F(SeamContract, KnownFoldersAreExistingFolders) {
  for (const os::Guid& folder : {os::known_folder::program_files, os::known_folder::local_app_data}) {
    SCOPED_TRACE(folder.data1);
    const auto path = sys.shell.known_folder_path(folder, 0);
    ASSERT_TRUE(path.has_value()) << std::hex << path.error();
    // Stops here if the path is shorter than a drive letter, colon and backslash, since the substr
    // and back calls below need those characters.
    ASSERT_GE(path->size(), 3u);
    EXPECT_EQ(path->substr(1, 2), u":\\");
    EXPECT_NE(path->back(), u'\\');
    const auto attributes = sys.files.file_attributes(*path);
    ASSERT_TRUE(attributes.has_value()) << attributes.error();
    EXPECT_NE(attributes->attributes & os::file_attribute::directory, 0u);
  }
  // An identifier that is not registered as a known folder. The error is an HRESULT, whose
  // failures have the top bit set and so are negative; the exact code is left open.
  const os::Guid unknown{0x6E3C1A52, 0x1D4B, 0x4F0E, {0x9A, 0x21, 0x5C, 0x7D, 0x3E, 0x8F, 0x10, 0x42}};
  const auto missing = sys.shell.known_folder_path(unknown, 0);
  ASSERT_FALSE(missing.has_value());
  EXPECT_LT(missing.error(), 0);
}

TEST_F(SeamContract, PreferredUiLanguagesAreTheDoubleNulList) {
  const auto size = sys.locale.preferred_ui_languages_size(os::mui_language_name);
  ASSERT_TRUE(size.has_value()) << size.error();
  // The shortest list is one character, the NUL that ends the name and the NUL that ends the list.
  // A single \"en-US\" takes 5 + 2 = 7 units.
  ASSERT_GE(*size, 3u);
  const auto list = sys.locale.preferred_ui_languages(os::mui_language_name, *size);
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), *size);
  EXPECT_NE((*list)[0], u'\0');
  // Built from a count, because a literal converted to a string would end at its first NUL and
  // compare as empty.
  EXPECT_EQ(list->substr(list->size() - 2), std::u16string(2, u'\0'));
  // One unit less than the reported size must fail and not return a shortened list, so the size is
  // exact and not an estimate.
  EXPECT_EQ(error_of(sys.locale.preferred_ui_languages(os::mui_language_name, *size - 1)),
            os::error::insufficient_buffer);
}

TEST_F(SeamContract, TokenElevationTypeAgreesWithElevation) {
  auto token = sys.security.open_current_process_token(os::access::token_query);
  ASSERT_TRUE(token.has_value()) << token.error();
  const auto type = sys.security.token_elevation_type(*token);
  const auto elevated = sys.security.token_elevation(*token);
  ASSERT_TRUE(type.has_value()) << type.error();
  ASSERT_TRUE(elevated.has_value()) << elevated.error();
  // A full token is the elevated half of a split pair and a limited one the other half, so their
  // elevation is fixed. The default type has no such pair and may be either, so nothing is checked
  // for it.
  if (*type == os::elevation_type::full) {
    EXPECT_EQ(*elevated, 1u);
  }
  if (*type == os::elevation_type::limited) {
    EXPECT_EQ(*elevated, 0u);
  }
  // Catches a value outside the three known types, which would pass both conditions above without
  // being checked.
  EXPECT_TRUE(*type == os::elevation_type::default_type || *type == os::elevation_type::full ||
              *type == os::elevation_type::limited)
      << *type;
}

}  // namespace
}  // namespace nevik::contract

namespace nevik::contract {
namespace {

// Both events are held at once. If names were compared without case, the second creation would
// open the first event and report that it already existed.
TEST_F(SeamContract, EventNamesCompareExactly) {
  auto lower = sys.sync.create_event(event_name(u"case.test"), true, false);
  auto upper = sys.sync.create_event(event_name(u"CASE.TEST"), true, false);
  ASSERT_TRUE(lower.has_value()) << lower.error();
  ASSERT_TRUE(upper.has_value()) << upper.error();
  EXPECT_FALSE(lower->already_existed);
  EXPECT_FALSE(upper->already_existed);
}

TEST_F(SeamContract, NewFilesAreMarkedForArchiving) {
  const std::u16string plain = scratch(u"archive-plain.txt");
  const std::u16string read_only = scratch(u"archive-read-only.txt");
  put(plain, "x");
  put(read_only, "x", os::file_attribute::read_only);
  constexpr std::uint32_t archive = 0x20;
  // Compares the whole attribute value, not one bit, so an extra attribute fails as well. 0x20 is
  // FILE_ATTRIBUTE_ARCHIVE; the read-only file adds its own bit, 0x1, which makes 0x21.
  EXPECT_EQ(sys.files.file_attributes(plain).value_or(os::FileAttributes{}).attributes, archive);
  EXPECT_EQ(sys.files.file_attributes(read_only).value_or(os::FileAttributes{}).attributes,
            archive | os::file_attribute::read_only);
}

}  // namespace
}  // namespace nevik::contract
