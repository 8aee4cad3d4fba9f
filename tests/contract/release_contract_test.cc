// Every seam call that hands out memory or an object other than a kernel
// handle, made thousands of times over and released as the product releases
// it. The handle table that the other contract tests read sees none of these
// (descriptors and SIDs from LocalAlloc, shell strings from CoTaskMemAlloc,
// BSTRs, COM objects, CNG objects, environment blocks, attribute lists, a
// search's own state), so a lost release shows only as memory: on Windows
// and under Wine the process's heaps must hold no more after the loop than
// before it.
//
// os-sim has no such reading. There the same loops run and the object count
// must be the same after as before: os-sim counts every object it hands out,
// so a missing release of a descriptor, SID, hash, environment block,
// attribute list, search or COM interface fails there too. A string that a
// call copies and frees inside itself (a SID's text, a known folder, a system
// message, a BSTR) is no object in os-sim: those releases are shown by the
// memory reading alone.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "admin/admin_task.h"
#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

constexpr std::int32_t not_implemented = static_cast<std::int32_t>(0x80004001);

// Calls made before the first reading, so that what is set up at first use
// (DLLs, caches, a heap's first blocks) is not counted as growth.
constexpr int warm_up_calls = 200;

// Under Wine every loop below grew the heaps by exactly 0 bytes, run after
// run; the smallest block that one of these calls loses when its release is
// left out is 16 bytes (the BSTR of "\\", a CNG algorithm handle). Each count
// makes what its call loses at least seven times this allowance.
constexpr std::int64_t allowed_growth = 8 * 1024;

class ReleaseContract : public SeamContract {
 protected:
  // `call` `times` times between two readings; it returns whether it did
  // what it should, since a failing call would allocate nothing and prove
  // nothing.
  void expect_released(const char* what, int times, const std::function<bool()>& call) {
    int failed = 0;
    for (int i = 0; i < warm_up_calls; ++i) failed += call() ? 0 : 1;
    const auto objects_before = host->objects_left_open();
    const auto before = host->private_memory_bytes();
    for (int i = 0; i < times; ++i) failed += call() ? 0 : 1;
    const auto after = host->private_memory_bytes();
    const auto objects_after = host->objects_left_open();
    EXPECT_EQ(failed, 0) << what;
    if (before && after) {
      const auto growth = static_cast<std::int64_t>(*after) - static_cast<std::int64_t>(*before);
      EXPECT_LT(growth, allowed_growth) << what << ": " << times << " calls, from " << *before
                                        << " to " << *after << " bytes";
    }
    if (objects_before && objects_after) {
      EXPECT_EQ(*objects_after, *objects_before) << what << ": " << host->describe_open_objects();
    }
  }
};

TEST_F(ReleaseContract, SecurityObjectsAndStringsAreReleased) {
  const std::u16string path = scratch(u"secured.txt");
  put(path, "x");
  const os::Handle file = open(path, os::access::read_control, os::share::read,
                               os::disposition::open_existing);
  ASSERT_TRUE(file);
  auto own_sid = sys.file_security.string_to_sid(u"S-1-5-21-1111-2222-3333-1001");
  ASSERT_TRUE(own_sid.has_value()) << own_sid.error();
  const auto token = sys.security.open_current_process_token(os::access::token_query);
  ASSERT_TRUE(token.has_value()) << token.error();
  // S-1-5-18 as its bytes.
  const std::uint8_t system_sid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};

  expect_released("descriptor_from_sddl", 5'000, [&] {
    return sys.file_security
        .descriptor_from_sddl(u"O:BAG:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)",
                              os::sddl_revision_1)
        .has_value();
  });
  expect_released("security_info", 5'000, [&] {
    return sys.file_security
        .security_info(file, os::se_object::file,
                       os::security_information::owner | os::security_information::dacl)
        .has_value();
  });
  expect_released("string_to_sid", 20'000, [&] {
    return sys.file_security.string_to_sid(u"S-1-5-21-1111-2222-3333-1001").has_value();
  });
  expect_released("sid_to_string", 20'000, [&] {
    return sys.file_security.sid_to_string(os::sid_ref(*own_sid)) ==
           u"S-1-5-21-1111-2222-3333-1001";
  });
  expect_released("sid_bytes_to_string", 20'000, [&] {
    return sys.identity.sid_bytes_to_string(system_sid) == u"S-1-5-18";
  });
  expect_released("token_user", 10'000,
                  [&] { return sys.security.token_user(*token).has_value(); });
}

TEST_F(ReleaseContract, ShellDigestEnvironmentSearchAndMessageResultsAreReleased) {
  put(scratch(u"listed.txt"), "x");
  const auto token = sys.security.open_current_process_token(os::access::token_query |
                                                             os::access::token_duplicate);
  ASSERT_TRUE(token.has_value()) << token.error();
  const auto own = sys.processes.open_process(sys.processes.current_process_id(),
                                              os::access::process_create_process, false);
  ASSERT_TRUE(own.has_value()) << own.error();

  // Slower (up to 1 ms a call under Wine); the path is 56 bytes or more.
  expect_released("known_folder_path", 2'000, [&] {
    return sys.shell.known_folder_path(os::known_folder::local_app_data, 0).has_value();
  });
  expect_released("open_sha256", 20'000, [&] { return sys.digests.open_sha256().has_value(); });
  auto algorithm = sys.digests.open_sha256();
  ASSERT_TRUE(algorithm.has_value()) << algorithm.error();
  expect_released("create_hash", 20'000, [&] {
    auto hash = sys.digests.create_hash(*algorithm);
    if (!hash) return false;
    std::array<std::byte, os::sha256_size> digest{};
    return sys.digests.hash_data(*hash, bytes("abc")).has_value() &&
           sys.digests.finish_hash(*hash, digest).has_value();
  });
  // Up to 18 ms a call under Wine; a block holds the account's whole
  // environment, 2 KB and more.
  expect_released("create_environment_block", 200, [&] {
    return sys.environment.create_environment_block(*token, false).has_value();
  });
  expect_released("initialize_attribute_list", 20'000, [&] {
    const std::size_t size = sys.processes.attribute_list_size(1).value_or(0);
    auto list = sys.processes.initialize_attribute_list(1, (size + 7) / 8 * 8);
    return list.has_value() &&
           sys.processes
               .update_attribute_list(*list, os::proc_thread_attribute_parent_process, *own, 8)
               .has_value();
  });
  // A search's state is 8 KB and more under Wine.
  expect_released("find_first_file", 1'000, [&] {
    return sys.files.find_first_file(scratch(u"*"), os::find_info::basic, os::find_flag::none)
        .has_value();
  });
  expect_released("system_message", 20'000,
                  [&] { return sys.messages.system_message(5).has_value(); });
}

// Under Wine the Task Scheduler stops at IPrincipal::get_UserId and
// IActionCollection::get_Count (E_NOTIMPL), and get_Item hands out no action:
// the getters that return BSTRs are reached on os-sim only, while the BSTRs
// the seam allocates for its own arguments (the folder path, the task name)
// are freed by the same code under both.
class TaskReleaseContract : public ReleaseContract {
 protected:
  void SetUp() override {
    name_ = admin::admin_task_name(u"0.0." + decimal(sys.processes.current_process_id()),
                                   "S-1-5-21-1111-2222-3333-1001");
    const std::int32_t registered =
        host->register_task(name_, scratch(u"nevik-admin.exe"), u"--nevik-admin-run $(Arg0)");
    // SCHED_E_SERVICE_NOT_RUNNING: see task_scheduler_contract_test.cc.
    if (host->under_wine() && static_cast<std::uint32_t>(registered) == 0x80041315u) {
      GTEST_SKIP() << "the Task Scheduler service is not running in this Wine prefix";
    }
    ASSERT_EQ(registered, 0);
    registered_ = true;
  }
  void TearDown() override {
    if (!registered_) return;
    host->delete_task(name_);
    // Wine's COM keeps its first apartment's handles for the life of the
    // process (see task_scheduler_contract_test.cc).
    if (!host->under_wine()) SeamContract::TearDown();
  }

  // Success, or E_NOTIMPL where Wine does not implement the getter.
  template <class T>
  bool done(const std::expected<T, os::HResult>& result) const {
    return result.has_value() || (host->under_wine() && result.error() == not_implemented);
  }

  std::u16string name_;
  bool registered_ = false;
};

TEST_F(TaskReleaseContract, TaskSchedulerObjectsAndStringsAreReleased) {
  os::TaskScheduler& ts = sys.task_scheduler;
  ASSERT_TRUE(ts.co_initialize_ex(os::coinit::multithreaded).has_value());
  {
    expect_released("create_task_service", 2'000, [&] {
      auto service = ts.create_task_service(os::clsid_task_scheduler, os::clsctx_inproc_server);
      return service.has_value() && *service;
    });
    auto service = ts.create_task_service(os::clsid_task_scheduler, os::clsctx_inproc_server);
    ASSERT_TRUE(service.has_value() && *service) << std::hex << error_of(service);
    // Not in a loop: Wine's Connect loses some 140 bytes of its own each
    // time, and the seam allocates nothing for empty arguments.
    ASSERT_EQ(error_of(ts.connect(*service, os::ConnectArguments{})), 0);
    // About 1 ms a call under Wine: the BSTR of "\\" is 16 bytes.
    expect_released("get_folder", 4'000, [&] {
      auto folder = ts.get_folder(*service, u"\\");
      return folder.has_value() && *folder;
    });
    auto folder = ts.get_folder(*service, u"\\");
    ASSERT_TRUE(folder.has_value() && *folder) << std::hex << error_of(folder);
    // About 3 ms a call under Wine; the BSTR of the name alone is 96 bytes.
    expect_released("get_task and everything read from it", 1'000, [&] {
      auto task = ts.get_task(*folder, name_);
      if (!task || !*task || !ts.enabled(*task)) return false;
      auto definition = ts.definition(*task);
      if (!definition || !*definition) return false;
      auto principal = ts.principal(*definition);
      auto actions = ts.actions(*definition);
      if (!principal || !*principal || !actions || !*actions) return false;
      if (!done(ts.user_id(*principal)) || !done(ts.logon_type(*principal)) ||
          !done(ts.run_level(*principal)) || !done(ts.action_count(*actions))) {
        return false;
      }
      auto action = ts.action(*actions, 1);
      if (!action) return done(action);
      auto exec = ts.query_exec_action(*action);
      return exec.has_value() && *exec && ts.exec_path(*exec).has_value() &&
             ts.exec_arguments(*exec).has_value();
    });
  }
  ts.co_uninitialize();
}

}  // namespace
}  // namespace nevik::contract
