// Contract of the calls for other processes, their tokens, privileges,
// environment blocks, attribute lists, secured events and named pipes; and
// the interface start with its handshake run on the platform against the
// responder, mode by mode.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "contract/contract_fixture.h"
#include "contract/not_elevated.h"
#include "log/launcher_log.h"
#include "taskmgr/account_check.h"
#include "taskmgr/entrypoints/start/interface_start.h"
#include "taskmgr/entrypoints/start/standard_user_start.h"
#include "text/path_compare.h"

namespace nevik::contract {
namespace {

using taskmgr::TaskmgrError;
using Kind = TaskmgrError::Kind;

// Drives calls through the seam `sys` and compares their results and error codes with fixed
// expectations, first for single calls and then for the whole interface start. The process tests
// start a long-running child, open it again by its id with chosen rights, and terminate it once
// the block holding the extra handles has closed them. The handshake tests let the host supply a
// responder for a mode, pass it to start_interface, and judge the returned result, the launcher
// log and the responder's own record. Where the hosts differ, the fixture's `host` decides which
// expectation applies.
constexpr std::uint32_t query_limited = 0x1000;

// Shared by the handshake tests further down, which need the account's SID as well. The helpers
// report trouble with EXPECT and return an empty value, so the test goes on after a failure;
// callers of start_child therefore assert on the optional before they use it.
class ProcessContract : public SeamContract {
 protected:
  // Reads the SID string from this process's own token, opened with the query right and nothing
  // more. An empty string means that one of the two calls failed, and the test is already marked
  // as failed by then.
  std::u16string own_user() {
    const auto token = sys.security.open_current_process_token(os::access::token_query);
    EXPECT_TRUE(token.has_value());
    if (!token) return {};
    const auto user = sys.security.token_user(*token);
    EXPECT_TRUE(user.has_value()) << error_of(user);
    return user.value_or(u"");
  }

  // The long-running program, started and running; the caller terminates it.
  std::optional<os::CreatedProcess> start_child() {
    os::ProcessCreation creation;
    creation.application_name = host->long_running_program();
    creation.command_line = host->long_running_command_line();
    auto created = sys.processes.create_process(creation);
    EXPECT_TRUE(created.has_value()) << error_of(created);
    if (!created) return std::nullopt;
    return std::move(*created);
  }
  // Termination is only begun by the call and completes later, so the wait of up to ten seconds on
  // the process handle makes sure that the child is gone before the test goes on. The handle needs
  // the rights to terminate and to wait, which the one from create_process has.
  void end(const os::CreatedProcess& child) {
    EXPECT_EQ(error_of(sys.processes.terminate_process(child.process, 1)), os::error::success);
    EXPECT_EQ(sys.sync.wait_one(child.process, 10'000), os::wait::object_0);
  }
};

// Process times are kept on the coarse system clock, which lags the precise
// one by up to a timer tick (15.6 ms by default); Wine's server takes them
// from its own last reading of the clock. A tenth of a second covers both,
// with room for a busy machine.
constexpr std::uint64_t process_time_margin = 1'000'000;  // 100 ms in FILETIME units
// Longer than the margin, so that a creation time taken when it is asked
// for, not at the start, falls outside it (os-sim's clock moves only when
// told to).
constexpr std::uint32_t pause_ms = 250;
// 24 hours of 3,600 seconds, each of 10,000,000 units of 100 ns: 86,400 × 10,000,000 =
// 864,000,000,000.
constexpr std::uint64_t one_day = 864'000'000'000;

TEST_F(ProcessContract, AnotherProcessOpensWithTheRightsAskedAndTellsItsCreationTime) {
  ASSERT_TRUE(sys.processes.parent_process_id().has_value());
  const auto own_created = sys.processes.own_process_creation_time();
  ASSERT_TRUE(own_created.has_value()) << error_of(own_created);
  // The two clock readings enclose the creation, so the time the system reports has to lie between
  // them, give or take the margin.
  const std::uint64_t before = sys.clock.precise_system_time();
  auto child = start_child();
  const std::uint64_t after = sys.clock.precise_system_time();
  ASSERT_TRUE(child);
  sys.clock.sleep_ms(pause_ms);
  // This program started before the test, and no test run lasts a day.
  EXPECT_LT(*own_created, before);
  EXPECT_GT(*own_created, before - one_day);
  {
    // The child's own handle is still open here, which keeps the system from giving its id to
    // another process; the id is therefore sure to mean this child.
    auto opened = sys.processes.open_process(child->process_id, query_limited, false);
    ASSERT_TRUE(opened.has_value()) << error_of(opened);
    const auto created = sys.processes.process_creation_time(*opened);
    ASSERT_TRUE(created.has_value()) << error_of(created);
    // The margin is added to the smaller side of each comparison instead of being subtracted, so
    // the unsigned values cannot wrap. A creation time 15 ms before the first reading is 150,000
    // units short and passes, since the margin is 1,000,000.
    EXPECT_GE(*created + process_time_margin, before);
    EXPECT_LE(*created, after + process_time_margin);
    // Only the right asked for: no SYNCHRONIZE, no wait.
    EXPECT_EQ(error_of(sys.sync.wait_one(*opened, 0)), os::error::access_denied);
    // The same process opened with the rights that the interface start uses. A timeout from the
    // wait of zero milliseconds shows two things: these rights include waiting, and the child is
    // still running.
    auto shell_rights =
        sys.processes.open_process(child->process_id, taskmgr::shell_process_access, false);
    ASSERT_TRUE(shell_rights.has_value()) << error_of(shell_rights);
    EXPECT_EQ(sys.sync.wait_one(*shell_rights, 0), os::wait::timeout);
    // Its token is the same account's.
    auto token = sys.security.open_process_token(*opened, os::access::token_query);
    ASSERT_TRUE(token.has_value()) << error_of(token);
    EXPECT_EQ(sys.security.token_user(*token), own_user());
  }
  end(*child);
  // An id no process has.
  EXPECT_EQ(error_of(sys.processes.open_process(0xFFFFFFF0u, query_limited, false)),
            os::error::invalid_parameter);
}

TEST_F(ProcessContract, AProcessImageIsItsProgramFileAndNeedsTheRightToQuery) {
  const auto own_path = sys.processes.own_program_path();
  ASSERT_TRUE(own_path.has_value()) << error_of(own_path);
  {
    const auto own = sys.processes.open_process(sys.processes.current_process_id(), query_limited,
                                                false);
    ASSERT_TRUE(own.has_value()) << error_of(own);
    const auto image = sys.processes.process_image_path(*own);
    ASSERT_TRUE(image.has_value()) << error_of(image);
    // Compared as paths and not as strings, because the two calls need not spell the same file
    // alike.
    EXPECT_EQ(text::path_relation(*image, *own_path), text::PathRelation::equal)
        << text::to_utf8(*image) << " / " << text::to_utf8(*own_path);
  }
  auto child = start_child();
  ASSERT_TRUE(child);
  {
    const auto opened = sys.processes.open_process(child->process_id, query_limited, false);
    ASSERT_TRUE(opened.has_value()) << error_of(opened);
    const auto image = sys.processes.process_image_path(*opened);
    ASSERT_TRUE(image.has_value()) << error_of(image);
    EXPECT_EQ(text::path_relation(*image, host->long_running_program()), text::PathRelation::equal)
        << text::to_utf8(*image);
    // The same living process through a handle that can wait but not query. The image path was
    // readable a moment ago, so the refusal can come only from the missing right.
    const auto waitable = sys.processes.open_process(child->process_id, os::access::synchronize,
                                                     false);
    ASSERT_TRUE(waitable.has_value()) << error_of(waitable);
    EXPECT_EQ(error_of(sys.processes.process_image_path(*waitable)), os::error::access_denied);
  }
  end(*child);
}

TEST_F(ProcessContract, TheUserOfATokenIsItsSidStringAndNeedsTokenQuery) {
  const std::u16string user = own_user();
  // S-1-5- is the prefix of the NT authority, under which local and domain accounts lie.
  EXPECT_TRUE(user.starts_with(u"S-1-5-")) << text::to_utf8(user);
  // Opens the same token as own_user does, but with the duplicate right alone, so the missing
  // query right is what explains the refusal.
  const auto token = sys.security.open_current_process_token(os::access::token_duplicate);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(error_of(sys.security.token_user(*token)), os::error::access_denied);
}

TEST_F(ProcessContract, PrivilegesAreLookedUpAndAdjustedWithTheirOwnRight) {
  const auto luid = sys.security.lookup_privilege_value(u"SeDebugPrivilege");
  ASSERT_TRUE(luid.has_value()) << error_of(luid);
  // Windows gives its built-in privileges fixed LUIDs, so the number itself can be compared.
  EXPECT_EQ(*luid, 20u);
  EXPECT_EQ(error_of(sys.security.lookup_privilege_value(u"SeNoSuchPrivilege")),
            os::error::no_such_privilege);
  {
    const auto query_only = sys.security.open_current_process_token(os::access::token_query);
    ASSERT_TRUE(query_only.has_value());
    // The attributes value 0 asks to disable the privilege. The handle lacks the adjust right, so
    // the call fails as a whole, whether or not the token holds the privilege.
    const auto refused = sys.security.adjust_token_privilege(*query_only, *luid, 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), os::error::access_denied);
  }
  // Disabling is harmless; whether the token holds the privilege decides
  // between 0 and ERROR_NOT_ALL_ASSIGNED, with a non-zero return either way.
  const auto adjusting = sys.security.open_current_process_token(
      os::access::token_adjust_privileges | os::access::token_query);
  ASSERT_TRUE(adjusting.has_value());
  // Two levels of result: the expected says whether the call itself worked, and the number inside
  // it is the last error the call left behind. A token without the privilege therefore still gives
  // a value, namely not_all_assigned.
  const auto adjusted = sys.security.adjust_token_privilege(*adjusting, *luid, 0);
  ASSERT_TRUE(adjusted.has_value()) << adjusted.error();
  EXPECT_TRUE(*adjusted == os::error::success || *adjusted == os::error::not_all_assigned)
      << *adjusted;
}

// Follows the order that a start under another parent needs: size and initialise the list, enter
// the parent's handle, make the environment block, then create the process. The first child serves
// only as the parent.
TEST_F(ProcessContract, AChildGetsAnEnvironmentBlockAndAParentFromAnAttributeList) {
  auto parent_process = start_child();
  ASSERT_TRUE(parent_process);
  {
    auto parent = sys.processes.open_process(parent_process->process_id,
                                             taskmgr::shell_process_access, false);
    ASSERT_TRUE(parent.has_value()) << error_of(parent);
    const auto size = sys.processes.attribute_list_size(1);
    ASSERT_TRUE(size.has_value()) << size.error();
    ASSERT_GT(*size, 0u);
    // One byte less than the reported size is refused, so that size is the smallest that works for
    // one attribute.
    EXPECT_EQ(error_of(sys.processes.initialize_attribute_list(1, *size - 1)),
              os::error::insufficient_buffer);
    // Rounds the size up to a multiple of 8, which is never less than the size asked for: 48 stays
    // 48, and 50 becomes 57 / 8 * 8 = 56.
    auto list = sys.processes.initialize_attribute_list(1, (*size + 7) / 8 * 8);
    ASSERT_TRUE(list.has_value()) << error_of(list);
    // The attribute's value is a handle, 8 bytes wide in a 64-bit process, so a length of 4 is
    // refused. The refusal leaves the list usable, as the next call with length 8 shows.
    EXPECT_EQ(error_of(sys.processes.update_attribute_list(
                  *list, os::proc_thread_attribute_parent_process, *parent, 4)),
              24u);  // ERROR_BAD_LENGTH
    EXPECT_EQ(error_of(sys.processes.update_attribute_list(
                  *list, os::proc_thread_attribute_parent_process, *parent, 8)),
              os::error::success);

    // Making an environment block from a primary token takes both the query and the duplicate
    // right.
    auto token = sys.security.open_current_process_token(os::access::token_query |
                                                         os::access::token_duplicate);
    ASSERT_TRUE(token.has_value());
    auto environment = sys.environment.create_environment_block(*token, false);
    ASSERT_TRUE(environment.has_value()) << error_of(environment);

    os::ProcessCreation creation;
    creation.application_name = host->long_running_program();
    creation.command_line = host->long_running_command_line();
    // Two of these flags tell CreateProcess how to read what follows: without the Unicode flag the
    // block would be taken as ANSI text, and without the extended flag the attribute list would
    // not be looked at.
    creation.creation_flags = os::creation_flag::create_no_window |
                              os::creation_flag::create_unicode_environment |
                              os::creation_flag::extended_startupinfo_present;
    // The creation only points to the block and the list, so both have to stay alive until
    // create_process returns.
    creation.environment = &*environment;
    creation.attribute_list = &*list;
    auto child = sys.processes.create_process(creation);
    ASSERT_TRUE(child.has_value()) << error_of(child);
    // Ending a parent does not end its children on Windows, so the child and the process named as
    // its parent are each ended on their own.
    end(*child);
  }
  end(*parent_process);
}

TEST_F(ProcessContract, AParentWithoutTheRightToCreateProcessesIsRefused) {
  auto parent_process = start_child();
  ASSERT_TRUE(parent_process);
  {
    auto parent = sys.processes.open_process(parent_process->process_id, query_limited, false);
    ASSERT_TRUE(parent.has_value()) << error_of(parent);
    // A failed size query becomes 0 here, which is too small for any list, so the assertion on the
    // list stops the test.
    const std::size_t size = sys.processes.attribute_list_size(1).value_or(0);
    auto list = sys.processes.initialize_attribute_list(1, (size + 7) / 8 * 8);
    ASSERT_TRUE(list.has_value()) << error_of(list);
    // Entering the parent succeeds although its handle lacks the right to create processes. The
    // list just takes the handle; the right is checked when the process is created, which is where
    // the refusal is expected.
    ASSERT_EQ(error_of(sys.processes.update_attribute_list(
                  *list, os::proc_thread_attribute_parent_process, *parent, 8)),
              os::error::success);
    os::ProcessCreation creation;
    creation.application_name = host->long_running_program();
    creation.command_line = host->long_running_command_line();
    creation.creation_flags = os::creation_flag::extended_startupinfo_present;
    creation.attribute_list = &*list;
    EXPECT_EQ(error_of(sys.processes.create_process(creation)), os::error::access_denied);
  }
  end(*parent_process);
}

TEST_F(ProcessContract, SecuredEventsAreCreatedOnceAndOpenedByName) {
  // The second create opens the event with EVENT_ALL_ACCESS, which this
  // DACL grants the account.
  const std::u16string name = event_name(u"secured");
  // The P protects the DACL from inherited entries, so just the two listed entries count: full
  // access for the system account and for the account running the test.
  auto descriptor = sys.file_security.descriptor_from_sddl(
      u"D:P(A;;GA;;;SY)(A;;GA;;;" + own_user() + u")", os::sddl_revision_1);
  ASSERT_TRUE(descriptor.has_value()) << error_of(descriptor);
  auto first = sys.sync.create_event_with_security(name, true, false, *descriptor, false);
  ASSERT_TRUE(first.has_value()) << error_of(first);
  EXPECT_FALSE(first->already_existed);
  // A second create with the same name is no error. It returns a handle to the existing event and
  // reports that through already_existed, which a caller has to look at if it needs to be the
  // creator.
  auto second = sys.sync.create_event_with_security(name, true, false, *descriptor, false);
  ASSERT_TRUE(second.has_value()) << error_of(second);
  EXPECT_TRUE(second->already_existed);

  auto opened = sys.sync.open_event(name, os::access::synchronize | os::access::event_modify_state,
                                    false);
  ASSERT_TRUE(opened.has_value()) << error_of(opened);
  // The wait on the first handle times out before the set and succeeds after a set through the
  // opened handle, which proves that both handles refer to one event.
  EXPECT_EQ(sys.sync.wait_one(first->event, 0), os::wait::timeout);
  EXPECT_EQ(error_of(sys.sync.set_event(*opened)), os::error::success);
  EXPECT_EQ(sys.sync.wait_one(first->event, 0), os::wait::object_0);
  EXPECT_EQ(sys.sync.wait_one(first->event, 0), os::wait::object_0);  // manual reset

  EXPECT_EQ(error_of(sys.sync.open_event(event_name(u"missing"), os::access::synchronize, false)),
            os::error::file_not_found);
  // The modify right alone does not allow waiting.
  auto modify_only = sys.sync.open_event(name, os::access::event_modify_state, false);
  ASSERT_TRUE(modify_only.has_value()) << error_of(modify_only);
  EXPECT_EQ(error_of(sys.sync.wait_one(*modify_only, 0)), os::error::access_denied);
}

TEST_F(ProcessContract, AnEventsDaclRefusesWhatItDoesNotGrant) {
  const std::u16string name = event_name(u"query-only");
  // The mask grants waiting but leaves out the modify right, which is what the two opens below
  // tell apart.
  auto descriptor = sys.file_security.descriptor_from_sddl(
      u"D:P(A;;0x00100001;;;" + own_user() + u")", os::sddl_revision_1);
  ASSERT_TRUE(descriptor.has_value());
  // The creator receives its handle regardless of the new DACL, which is checked when somebody
  // opens the existing event later. This handle also keeps the name alive for those opens.
  auto event = sys.sync.create_event_with_security(name, true, false, *descriptor, false);
  ASSERT_TRUE(event.has_value()) << error_of(event);
  EXPECT_TRUE(sys.sync.open_event(name, os::access::synchronize, false).has_value());
  EXPECT_EQ(error_of(sys.sync.open_event(name, os::access::event_modify_state, false)),
            os::error::access_denied);
}

TEST_F(ProcessContract, TheForegroundPipeIsTheFirstAndOnlyInstanceOfItsName) {
  auto descriptor = sys.file_security.descriptor_from_sddl(
      taskmgr::handshake_sddl(own_user()), os::sddl_revision_1);
  ASSERT_TRUE(descriptor.has_value());
  // The process id in the name keeps test runs on the same machine apart. The first-instance flag
  // makes the creation fail when the name is already taken, instead of adding an instance to a
  // pipe that belongs to someone else.
  const os::NamedPipeCreation creation{
      u"\\\\.\\pipe\\Nevik.Contract." + decimal(sys.processes.current_process_id()) +
          u".foreground",
      os::pipe_open::access_inbound | os::pipe_open::first_pipe_instance,
      os::pipe_mode::reject_remote_clients, 1, 0, 0, 0};
  auto pipe = sys.pipes.create_named_pipe(creation, *descriptor, false);
  ASSERT_TRUE(pipe.has_value()) << error_of(pipe);
  // The first pipe is still open, so this attempt meets an existing name. Both hosts refuse it,
  // but with different codes.
  const auto again = sys.pipes.create_named_pipe(creation, *descriptor, false);
  EXPECT_FALSE(again.has_value());
  EXPECT_EQ(error_of(again), host->under_wine() ? os::error::pipe_busy : os::error::access_denied);
  // No client has connected yet. Wine returns TRUE and leaves the id as
  // it finds it.
  const auto client = sys.pipes.named_pipe_client_process_id(*pipe);
  if (!host->under_wine()) {
    EXPECT_EQ(error_of(client), os::error::pipe_not_connected);
  }
}

TEST_F(ProcessContract, AShellWindowHasAnOwningProcess) {
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(error_of(sys.shell.window_thread_process_id(0)), 1400u);
  const auto window = sys.shell.shell_window();
  if (!window) {
    // A missing shell window ends the test early, and passes only under Wine; on another host it
    // counts as a failure.
    EXPECT_TRUE(host->under_wine()) << "only Wine runs without a desktop shell here";
    return;
  }
  EXPECT_NE(*window, 0u);
  const auto owner = sys.shell.window_thread_process_id(*window);
  ASSERT_TRUE(owner.has_value()) << owner.error();
  EXPECT_NE(owner->thread_id, 0u);
  EXPECT_NE(owner->process_id, 0u);
}

// ---- The handshake against the responder ----

class HandshakeContract : public ProcessContract {
 protected:
  // Leaves program_, account_, elapsed_ and log_ behind for the test to inspect. The account is
  // read before the clock starts and the log is fetched after it stops, so elapsed_ covers
  // start_interface alone.
  std::expected<void, TaskmgrError> run(std::u16string_view mode, bool probe = false) {
    program_ = host->handshake_responder(mode);
    account_ = text::to_utf8(own_user());
    const std::uint64_t begin = sys.clock.monotonic_ms();
    auto result = taskmgr::start_interface(seam_, program_, account_, probe);
    elapsed_ = sys.clock.monotonic_ms() - begin;
    take_log();
    return result;
  }

  // The launcher log's lines, taken away so that no later run sees them.
  void take_log() {
    // Cleared first, so that a start which logs nothing ends with an empty list and not with the
    // lines of an earlier run.
    log_.clear();
    const auto folder = sys.shell.known_folder_path(os::known_folder::local_app_data, 0);
    ASSERT_TRUE(folder.has_value());
    const std::u16string file = log::log_file(*folder);
    const auto content = host->file_content(file);
    // No log file is a normal outcome, not a failure: a successful start is expected to leave no
    // lines.
    if (!content) return;
    // A final newline adds no empty line: "a\nb\n" gives "a" and "b", because start then equals
    // the size. Without a final newline the rest is taken as the last line and the loop ends.
    for (std::size_t start = 0; start < content->size();) {
      const std::size_t end = content->find('\n', start);
      log_.push_back(content->substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    EXPECT_EQ(error_of(sys.files.delete_file(file)), os::error::success);
  }
  // One failure line, its stage first.
  void expect_failure_line(std::string_view stage) {
    // Stops before log_[0] is read when there is no line. The "; " after the stage makes the whole
    // stage name count, so a longer name that merely begins alike does not match.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find(" interface activation failed: stage=" + std::string(stage) + "; "),
              std::string::npos)
        << log_[0];
  }

  // What the responder saw, line by line; none where it is not a program.
  std::optional<std::vector<std::u16string>> seen() {
    // The responder leaves its record beside its program file, under the same name with .seen
    // added.
    const auto bytes = host->file_content(program_ + u".seen");
    if (!bytes) return std::nullopt;
    // The bytes are UTF-16 code units, two bytes each; an odd last byte is dropped, so 7 bytes
    // give 3 units and the copy stays within both buffers.
    std::u16string text(bytes->size() / 2, u'\0');
    std::memcpy(text.data(), bytes->data(), text.size() * 2);
    std::vector<std::u16string> lines;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find(u'\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // Declared before seam_, which is built from it; members are initialised in the order of their
  // declaration. Tests that use seam_ get their security calls answered through this object
  // instead of by the platform directly.
  NotElevated security_{sys.security};
  os::System seam_ = os::with(sys, security_);
  std::u16string program_;
  std::string account_;
  std::uint64_t elapsed_ = 0;
  std::vector<std::string> log_;
};

TEST_F(HandshakeContract, ReadyThenDoneShowsTheWindow) {
  // Set in the launcher's own environment as a marker. If the child inherited that environment,
  // the last line of its record would not read "unmarked".
  host->set_variable(u"NEVIK_RESPONDER_MARK", u"1");
  const auto result = run(u"ready-then-done");
  ASSERT_TRUE(result.has_value()) << result.error().technical_text();
  EXPECT_TRUE(log_.empty());
  const auto lines = seen();
  if (!lines) return;  // os-sim's responder writes nothing
  ASSERT_EQ(lines->size(), 3u);
  const std::u16string& command_line = (*lines)[0];
  // Just the beginning and the end of the command line are fixed here; the arguments between them
  // are left open.
  EXPECT_TRUE(command_line.starts_with(u"\"" + program_ + u"\" \"--nevik-taskmgr-entry\" \""))
      << text::to_utf8(command_line);
  EXPECT_TRUE(command_line.ends_with(u"\" \"show\"")) << text::to_utf8(command_line);
  const auto system_directory = sys.files.system_directory(1024);
  ASSERT_TRUE(system_directory.has_value());
  EXPECT_EQ(text::path_relation((*lines)[1], *system_directory), text::PathRelation::equal)
      << text::to_utf8((*lines)[1]);
  // The account's default environment, not the launcher's own variables.
  EXPECT_EQ((*lines)[2], u"unmarked");
}

TEST_F(HandshakeContract, ProbeModeAnswersWithoutAPipe) {
  // The same responder mode as in the test before, with the probe flag set; the visible difference
  // is the last argument, "probe" instead of "show".
  const auto result = run(u"ready-then-done", true);
  ASSERT_TRUE(result.has_value()) << result.error().technical_text();
  if (const auto lines = seen()) {
    ASSERT_FALSE(lines->empty());
    EXPECT_TRUE((*lines)[0].ends_with(u"\" \"probe\""));
  }
}

// A failing mode of the responder: its error, the stage its line names, and
// how long the start waited (real time on the platform, so a range).
struct FailingMode {
  // Becomes part of the test's name, so it has to be unique among the cases and made of characters
  // that a C++ identifier allows.
  const char* name;
  std::u16string_view mode;
  Kind kind;
  const char* stage;
  std::uint64_t at_least_ms;
  std::uint64_t below_ms;
  std::optional<std::uint32_t> exit_code;  // the child's, where the error carries it
};
// GoogleTest finds this by the argument's type; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const FailingMode& c, std::ostream* out) { *out << c.name; }

class HandshakeFailure : public HandshakeContract,
                         public ::testing::WithParamInterface<FailingMode> {};

TEST_P(HandshakeFailure, EndsWithItsErrorAtItsLimit) {
  const FailingMode& c = GetParam();
  const auto result = run(c.mode);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), c.kind) << result.error().technical_text();
  expect_failure_line(c.stage);
  if (c.exit_code) {
    EXPECT_EQ(result.error().code(), *c.exit_code);
  }
  // The lower bound shows that the start did not give up early, the upper one that it stopped at
  // its limit. The lower bound is inclusive and the upper one is not.
  EXPECT_GE(elapsed_, c.at_least_ms);
  EXPECT_LT(elapsed_, c.below_ms);
}

// The two exit cases fail at the same stage but differ in the wait: exit code 0 does not end it,
// so the full ten seconds pass and a timeout results, while exit code 5 ends it early with
// uiExited and is carried in the error.
INSTANTIATE_TEST_SUITE_P(
    Modes, HandshakeFailure,
    ::testing::Values(
        FailingMode{"ReadyWithoutDoneIsNoResponseAfterTwoSeconds", u"ready-never-done",
                    Kind::uiNoResponse, "wait for interface completion", 2'000, 6'000, std::nullopt},
        FailingMode{"AnExitWithZeroIsWaitedOutToTheTimeout", u"exit-zero", Kind::uiTimeout,
                    "wait for interface ready", 10'000, 12'000, std::nullopt},
        FailingMode{"AnExitWithFiveEndsTheWaitAtOnce", u"exit-five", Kind::uiExited,
                    "wait for interface ready", 1'000, 5'000, 5u},
        FailingMode{"AReadyAfterTheLimitIsTooLate", u"ready-late", Kind::uiTimeout,
                    "wait for interface ready", 10'000, 12'000, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HandshakeContract, TheParentRouteNeedsAShellWhichWineDoesNotHave) {
  // With the platform's own view of the token: under Wine a full elevated
  // token and no shell window.
  if (!host->under_wine()) GTEST_SKIP() << "os-sim's launcher is not elevated here";
  program_ = host->handshake_responder(u"ready-then-done");
  // Passes sys and not seam_, so the platform's real token decides the route. This goes around
  // run(), which is why the log has to be taken by hand afterwards.
  const auto result = taskmgr::start_interface(sys, program_, text::to_utf8(own_user()), false);
  take_log();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Kind::noShell) << result.error().technical_text();
  expect_failure_line("create interface process");
}

}  // namespace
}  // namespace nevik::contract
