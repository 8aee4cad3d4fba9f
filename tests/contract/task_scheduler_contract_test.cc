// What the verified scheduled-task start relies on from the Task Scheduler,
// on both platforms: a task registered in the root folder is found by its
// name and its definition read through the seam, a missing one fails with
// the file-not-found HRESULT, and the process runs in a user's session.
// Wine's Task Scheduler implements no principal getter (E_NOTIMPL), so
// there the start stops at the principal; the simulation goes on to run it.

#include <functional>

#include "admin/admin_task.h"
#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

constexpr std::int32_t not_implemented = static_cast<std::int32_t>(0x80004001);
constexpr const char* account = "S-1-5-21-1111-2222-3333-1001";

class TaskSchedulerContract : public SeamContract {
 protected:
  void SetUp() override {
    version_ = u"0.0." + decimal(sys.processes.current_process_id());
    name_ = admin::admin_task_name(version_, account);
    path_ = scratch(u"nevik-admin.exe");
    const std::int32_t registered = host->register_task(name_, path_, u"--nevik-admin-run $(Arg0)");
    // SCHED_E_SERVICE_NOT_RUNNING: a Wine prefix whose Task Scheduler
    // service did not come up ("net start schedule" timed out here).
    if (host->under_wine() && static_cast<std::uint32_t>(registered) == 0x80041315u) {
      GTEST_SKIP() << "the Task Scheduler service is not running in this Wine prefix";
    }
    ASSERT_EQ(registered, 0);
    registered_ = true;
  }
  void TearDown() override {
    if (!registered_) return;  // nothing to delete, and COM's own threads stay behind
    host->delete_task(name_);
    // Wine's COM keeps the handles of its first apartment (a thread, an
    // event, a key) for the life of the process, so the handle table cannot
    // tell what the seam released; os-sim counts every COM object itself.
    if (!host->under_wine()) SeamContract::TearDown();
  }

  // Runs `work` on the registered task, found through the seam in an
  // apartment of its own that is left after everything was released.
  void with_task(const std::function<void(os::TaskScheduler&, const os::RegisteredTask&)>& work) {
    os::TaskScheduler& ts = sys.task_scheduler;
    ASSERT_TRUE(ts.co_initialize_ex(os::coinit::multithreaded).has_value());
    [&] {
      auto service = ts.create_task_service(os::clsid_task_scheduler, os::clsctx_inproc_server);
      ASSERT_TRUE(service.has_value() && *service) << std::hex << error_of(service);
      ASSERT_EQ(error_of(ts.connect(*service, os::ConnectArguments{})), 0);
      auto folder = ts.get_folder(*service, u"\\");
      ASSERT_TRUE(folder.has_value() && *folder) << std::hex << error_of(folder);
      auto task = ts.get_task(*folder, name_);
      ASSERT_TRUE(task.has_value() && *task) << std::hex << error_of(task);
      work(ts, *task);
    }();
    ts.co_uninitialize();
  }

  std::u16string version_;
  std::u16string name_;
  std::u16string path_;
  bool registered_ = false;
};

TEST_F(TaskSchedulerContract, ARegisteredTaskIsFoundAndItsDefinitionRead) {
  os::TaskScheduler& ts = sys.task_scheduler;
  const auto initialised = ts.co_initialize_ex(os::coinit::multithreaded);
  ASSERT_TRUE(initialised.has_value()) << std::hex << initialised.error();
  {
    auto service = ts.create_task_service(os::clsid_task_scheduler, os::clsctx_inproc_server);
    ASSERT_TRUE(service.has_value() && *service) << std::hex << error_of(service);
    ASSERT_EQ(error_of(ts.connect(*service, os::ConnectArguments{})), 0);
    auto folder = ts.get_folder(*service, u"\\");
    ASSERT_TRUE(folder.has_value() && *folder) << std::hex << error_of(folder);

    const auto missing = ts.get_task(*folder, name_ + u".missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(static_cast<std::uint32_t>(missing.error()), 0x80070002u);

    auto task = ts.get_task(*folder, name_);
    ASSERT_TRUE(task.has_value() && *task) << std::hex << error_of(task);
    const auto enabled = ts.enabled(*task);
    ASSERT_TRUE(enabled.has_value()) << std::hex << error_of(enabled);
    EXPECT_EQ(*enabled, os::variant_true);
    auto definition = ts.definition(*task);
    ASSERT_TRUE(definition.has_value() && *definition) << std::hex << error_of(definition);
    auto principal = ts.principal(*definition);
    ASSERT_TRUE(principal.has_value() && *principal) << std::hex << error_of(principal);
    const auto user = ts.user_id(*principal);
    auto actions = ts.actions(*definition);
    ASSERT_TRUE(actions.has_value() && *actions) << std::hex << error_of(actions);
    const auto count = ts.action_count(*actions);
    if (host->under_wine()) {
      ASSERT_FALSE(user.has_value());
      EXPECT_EQ(user.error(), not_implemented);
      ASSERT_FALSE(count.has_value());
      EXPECT_EQ(count.error(), not_implemented);
    } else {
      ASSERT_TRUE(user.has_value()) << std::hex << user.error();
      ASSERT_TRUE(count.has_value()) << std::hex << count.error();
      EXPECT_EQ(*count, 1);
    }
  }
  ts.co_uninitialize();
}

// The owner and DACL of a registered task, in the form the start judges.
// Wine's IRegisteredTask::GetSecurityDescriptor is a stub.
TEST_F(TaskSchedulerContract, ATasksDescriptorIsItsOwnerAndDaclAsText) {
  with_task([&](os::TaskScheduler& ts, const os::RegisteredTask& task) {
    const auto sddl = ts.security_descriptor(task, os::security_information::owner |
                                                        os::security_information::dacl);
    if (host->under_wine()) {
      ASSERT_FALSE(sddl.has_value());
      EXPECT_EQ(sddl.error(), not_implemented);
    } else {
      ASSERT_TRUE(sddl.has_value()) << std::hex << sddl.error();
      EXPECT_TRUE(sddl->starts_with(u"O:")) << text::to_utf8(*sddl);
      EXPECT_NE(sddl->find(u"D:"), std::u16string::npos) << text::to_utf8(*sddl);
      // Registered with a descriptor that leaves changes to the system.
      EXPECT_TRUE(admin::task_descriptor_is_trusted(*sddl)) << text::to_utf8(*sddl);
    }
  });
}

// An action registered without a working directory reads back as the empty
// text, which the start accepts.
TEST_F(TaskSchedulerContract, AnActionWithoutWorkingDirectoryReadsBackEmpty) {
  if (host->under_wine()) {
    GTEST_SKIP() << "Wine's IActionCollection::get_Count and get_Item are stubs, so no action "
                    "of a registered task is reached";
  }
  with_task([&](os::TaskScheduler& ts, const os::RegisteredTask& task) {
    auto definition = ts.definition(task);
    ASSERT_TRUE(definition.has_value() && *definition) << std::hex << error_of(definition);
    auto actions = ts.actions(*definition);
    ASSERT_TRUE(actions.has_value() && *actions) << std::hex << error_of(actions);
    auto action = ts.action(*actions, 1);
    ASSERT_TRUE(action.has_value() && *action) << std::hex << error_of(action);
    auto exec = ts.query_exec_action(*action);
    ASSERT_TRUE(exec.has_value() && *exec) << std::hex << error_of(exec);
    const auto directory = ts.exec_working_directory(*exec);
    ASSERT_TRUE(directory.has_value()) << std::hex << directory.error();
    EXPECT_EQ(*directory, u"");
  });
}

TEST_F(TaskSchedulerContract, TheStartGoesAsFarAsThePlatformsTaskSchedulerDoes) {
  const auto started = admin::run_admin_task(sys, version_, account, path_, "7b7d");
  if (host->under_wine()) {
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), 0x80004001u);  // E_NOTIMPL, from IPrincipal::get_UserId
  } else {
    EXPECT_TRUE(started.has_value()) << std::hex << started.error();
  }
}

TEST_F(SeamContract, TheProcessRunsInAUsersSession) {
  const auto session = sys.identity.process_session_id(sys.processes.current_process_id());
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_NE(*session, 0u);
}

}  // namespace
}  // namespace nevik::contract
