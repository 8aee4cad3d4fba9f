// The simulated object table and the machine state around it: each object is
// released only by its own function, and the state of one call does not leak
// into another.

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace nevik::sim {
namespace {

// Drives the simulator in two ways: calls through `system`, as the program makes them, and direct
// manipulation through `sim`, which sets tokens, injects failures, runs hooks and moves virtual
// time. The tests set up a state, make the call, then look both at its result and at what it left
// behind, such as owners, process records or initialisation counts. Misuse that ends the process
// is checked in death tests, which run in a child process and so leave the parent's simulator as
// it was.
class SimObjects : public testing::SimTest {};

TEST_F(SimObjects, AnObjectReleasedByAnotherKindsFunctionStopsTheTest) {
  // The threadsafe style starts the test program anew for each death check and runs this test
  // again up to that statement, so the set-up before it has to be repeatable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto sid = system.file_security.string_to_sid(u"S-1-5-18");
  auto descriptor = system.file_security.descriptor_from_sddl(u"D:(A;;FA;;;SY)", 1);
  auto token = system.security.open_current_process_token(os::access::token_query);
  ASSERT_TRUE(sid && descriptor && token);
  struct Case {
    const char* name;
    std::uintptr_t value;
    os::ObjectKind wrong;
  };
  // The cases hold raw values while sid, descriptor and token keep ownership, so those three must
  // outlive the loop. A value can appear in several cases because each wrong close happens in the
  // child process.
  const Case cases[] = {
      {"SID by CloseHandle", sid->get(), os::ObjectKind::kernel_handle},
      {"SID as a descriptor", sid->get(), os::ObjectKind::security_descriptor},
      {"descriptor by CloseHandle", descriptor->get(), os::ObjectKind::kernel_handle},
      {"descriptor as a SID", descriptor->get(), os::ObjectKind::sid},
      {"token by LocalFree", token->get(), os::ObjectKind::security_descriptor},
      {"token as a SID", token->get(), os::ObjectKind::sid},
      {"token by RegCloseKey", token->get(), os::ObjectKind::registry_key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(sim.close_object(c.wrong, c.value), "closed by the wrong function");
  }
}

TEST_F(SimObjects, AFileAnotherProcessMakesDuringASecuredCreateKeepsTheDefaultOwner) {
  sim.make_directories(u"C:\\Data");
  // The hook puts the second file in place while the secured create is under way, the moment at
  // which a descriptor kept as shared state would be applied to the wrong file.
  sim.on_call(Call::create_file, [&] { sim.put_file(u"C:\\Data\\other.txt", "theirs"); });
  // Both the owner and the protected flag (the P after D:) differ from what other.txt is expected
  // to have, so a leak of either one is visible below.
  auto descriptor = system.file_security.descriptor_from_sddl(
      u"O:S-1-5-21-1111-2222-3333-1001D:P(A;;FA;;;SY)", os::sddl_revision_1);
  ASSERT_TRUE(descriptor);
  auto created = system.file_security.create_file_with_security(
      os::FileOpen{u"C:\\Data\\mine.txt", os::access::generic_write, 0,
                   os::disposition::create_new, 0},
      *descriptor, false);
  ASSERT_TRUE(created);
  const auto mine = sim.security_of(u"C:\\Data\\mine.txt");
  const auto other = sim.security_of(u"C:\\Data\\other.txt");
  ASSERT_TRUE(mine && other);
  EXPECT_EQ(mine->owner, Sid::of("S-1-5-21-1111-2222-3333-1001"));
  EXPECT_EQ(other->owner, Sid::of("S-1-5-32-544"));
  EXPECT_FALSE(other->dacl_protected);
}

TEST_F(SimObjects, ARunasChildGetsTheFullTokenAndTheProgramKeepsItsOwn) {
  sim.set_token(os::elevation_type::limited, false);
  // Empty means that the child's body did not run or could not read the token, which a plain 0
  // would hide; it is reset in each round so that the first result cannot pass for the second.
  std::optional<std::uint32_t> own_elevation_seen_by_child;
  sim.make_directories(u"C:\\Tools");
  sim.put_file(u"C:\\Tools\\helper.exe", "");
  sim.add_program(u"C:\\Tools\\helper.exe", [&](ProgramContext& child) {
    // This asks the simulator for the program's token even though it runs inside the child's body.
    // The expected answer is therefore 0 in both rounds, and the child's own elevation is read
    // from its process record instead.
    auto token = sim.open_current_process_token(os::access::token_query);
    if (token) {
      if (const auto elevation = sim.token_elevation(*token)) own_elevation_seen_by_child = *elevation;
    }
    child.exit(0);
  });
  for (const bool runas : {true, false}) {
    SCOPED_TRACE(runas ? "runas" : "open");
    own_elevation_seen_by_child.reset();
    os::ShellExecution execution;
    execution.verb = runas ? u"runas" : u"open";
    execution.file = u"C:\\Tools\\helper.exe";
    ASSERT_TRUE(system.shell.shell_execute(execution));
    const ProcessRecord& child = sim.processes_created().back();
    EXPECT_EQ(child.elevated, runas);
    // The types are 2 for a full token and 3 for a limited one: runas gives the child the full
    // token, while open passes on the limited one set at the start.
    EXPECT_EQ(child.elevation_type, runas ? 2u : 3u);
    EXPECT_EQ(own_elevation_seen_by_child, 0u);
  }
}

// A child gets its creator's token: a program that needs elevation starts
// only from an elevated one, and with its elevation type.
TEST_F(SimObjects, AChildGetsItsCreatorsToken) {
  sim.add_program(u"C:\\Tools\\admin.exe", scripts::run_forever(), /*requires_elevation=*/true);
  os::ProcessCreation creation;
  creation.command_line = u"\"C:\\Tools\\admin.exe\"";
  EXPECT_EQ(error_of(system.processes.create_process(creation)), 740u);  // ERROR_ELEVATION_REQUIRED
  // The token is the one thing changed between the two attempts; the same creation request is used
  // again, so the move from 740 to success comes from elevation.
  sim.set_token(os::elevation_type::full, true);
  auto started = system.processes.create_process(creation);
  ASSERT_TRUE(started);
  EXPECT_TRUE(sim.processes_created().back().elevated);
  EXPECT_EQ(sim.processes_created().back().elevation_type, 2u);  // TokenElevationTypeFull
  ASSERT_TRUE(system.processes.terminate_process(started->process, 0).has_value());
}

// A key deleted while a handle to it is open answers ERROR_KEY_DELETED.
TEST_F(SimObjects, AHandleToADeletedKeyAnswersKeyDeleted) {
  const std::u16string key = u"SOFTWARE\\Nevik\\Gone";
  sim.put_registry_key(key);
  sim.as_administrator([&] {
    auto opened = system.registry.open_key(os::RootKey::local_machine, key, 0, 0x20019);  // KEY_READ
    // A failed assertion here leaves the lambda and not the whole test, which is enough because
    // everything that uses the handle is inside it.
    ASSERT_TRUE(opened);
    sim.delete_registry_key(key);
    // The value was never put under the key, so a lookup that ignored the deletion would have to
    // report a missing value, not 1018.
    EXPECT_EQ(error_of(system.registry.query_value_size(*opened, u"Debugger")), 1018u);
  });
}

// Marking a file for deletion needs a handle opened with DELETE.
TEST_F(SimObjects, ADeleteDispositionNeedsAHandleWithDelete) {
  const std::u16string file = u"C:\\Users\\nevik\\AppData\\Local\\note.txt";
  sim.put_file(file, "x");
  os::FileOpen open{file, os::access::generic_read, os::share::read, os::disposition::open_existing, 0};
  {
    // The block ends this handle's life before the next open. It shares reading only, so an open
    // that asks for DELETE beside it would meet a sharing conflict instead of testing the access
    // right.
    auto reading = system.files.create_file(open);
    ASSERT_TRUE(reading);
    EXPECT_EQ(error_of(system.files.set_delete_disposition(*reading, true)), 5u);
    EXPECT_EQ(error_of(system.files.set_disposition(*reading, 0x1)), 5u);  // FILE_DISPOSITION_DELETE
  }
  open.access = 0x00010000;  // DELETE
  open.share = os::share::read | os::share::del;
  auto deleting = system.files.create_file(open);
  ASSERT_TRUE(deleting);
  EXPECT_TRUE(system.files.set_delete_disposition(*deleting, true).has_value());
}

// Creation times are FILETIMEs on the system clock: the program's own at
// virtual time 0, a child's at the moment it was created, both as the test
// converts the virtual milliseconds itself.
TEST_F(SimObjects, CreationTimesAreTheSystemClockAtTheProcessesCreation) {
  constexpr std::uint64_t virtual_zero = 133'801'632'000'000'000ULL;  // 2025-01-01 00:00 UTC
  // A FILETIME counts units of 100 ns, so one millisecond is 10,000 of them: 1234 ms adds
  // 12,340,000 to the zero point.
  const auto filetime_at = [&](std::uint64_t ms) { return virtual_zero + ms * 10'000; };
  EXPECT_EQ(system.processes.own_process_creation_time(), virtual_zero);
  sim.add_program(u"C:\\Tools\\child.exe", scripts::run_forever());
  sim.run_for(1234);
  // Read just before the creation, on the condition that creating a process takes no virtual time;
  // the exact comparisons below depend on it.
  const std::uint64_t created_at = sim.now_ms();
  os::ProcessCreation creation;
  creation.application_name = u"C:\\Tools\\child.exe";
  creation.command_line = u"child";
  auto child = system.processes.create_process(creation);
  ASSERT_TRUE(child.has_value());
  // Moves the clock away from the moment of creation. Without this, a creation time that wrongly
  // followed the current time would still match; now it would be 100,000 units too high.
  sim.run_for(10);
  {
    auto opened = system.processes.open_process(child->process_id, 0x1000, false);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(system.processes.process_creation_time(*opened), filetime_at(created_at));
  }
  EXPECT_EQ(system.clock.precise_system_time(), filetime_at(created_at + 10));
  EXPECT_EQ(system.processes.own_process_creation_time(), virtual_zero);
  EXPECT_EQ(error_of(system.processes.terminate_process(child->process, 1)), 0u);
}

TEST_F(SimObjects, CoUninitializeWithoutAMatchingInitialisationStopsTheTest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(system.task_scheduler.co_uninitialize(), "CoUninitialize without a matching CoInitializeEx");
  // The test's own apartment is not the program's to leave.
  sim.set_apartment(Apartment::multithreaded);
  // Setting the apartment gives the thread a COM mode without counting as an initialisation by the
  // program, so leaving it must still stop the test.
  EXPECT_DEATH(system.task_scheduler.co_uninitialize(), "CoUninitialize without a matching CoInitializeEx");
  // The apartment exists already in the same mode, hence S_FALSE, but such a call still has to be
  // balanced by one uninitialise. A failure would turn into 0 through value_or and so could not
  // pass for S_FALSE.
  ASSERT_EQ(system.task_scheduler.co_initialize_ex(os::coinit::multithreaded).value_or(0),
            os::hresult::s_false);
  system.task_scheduler.co_uninitialize();
  EXPECT_EQ(sim.com_initialisations(), 0);
  EXPECT_DEATH(system.task_scheduler.co_uninitialize(), "CoUninitialize without a matching CoInitializeEx");
}

TEST_F(SimObjects, CreatingANamedEventThatExistsNeedsAllAccessToIt) {
  // Grants access to SYSTEM alone. The creator still gets its handle, since a new object's DACL is
  // not checked against the one who creates it; later requests for the same name do meet it.
  auto descriptor = system.file_security.descriptor_from_sddl(u"D:P(A;;GA;;;SY)",
                                                              os::sddl_revision_1);
  ASSERT_TRUE(descriptor);
  // The result is held to the end of the test because a named event lasts only while a handle to
  // it is open, and both refusals below need it to exist.
  auto first = system.sync.create_event_with_security(u"Local\\held", true, false, *descriptor,
                                                      false);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->already_existed);
  // The existing event's DACL grants the program nothing, with or without a
  // descriptor of its own.
  const auto plain = system.sync.create_event(u"Local\\held", true, false);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), 5u);
  const auto secured =
      system.sync.create_event_with_security(u"Local\\held", true, false, *descriptor, false);
  ASSERT_FALSE(secured);
  EXPECT_EQ(secured.error(), 5u);

  auto open = system.file_security.descriptor_from_sddl(u"D:P(A;;GA;;;WD)", os::sddl_revision_1);
  ASSERT_TRUE(open);
  auto granted = system.sync.create_event_with_security(u"Local\\open", true, false, *open, false);
  ASSERT_TRUE(granted);
  // Reset mode and initial state are the opposite of the first call's; this does not prevent
  // success, as the name finds the existing event.
  const auto again = system.sync.create_event(u"Local\\open", false, true);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->already_existed);
}

TEST_F(SimObjects, AFailureInjectedIntoAStatusResultIsAFailureOfThatKind) {
  // A Win32 code becomes the HRESULT or NTSTATUS Windows' own calls carry;
  // the call then takes no effect.
  sim.fail(Call::co_initialize_ex, 5);
  // The code goes into the low 16 bits below a fixed upper half: 5 becomes 0x80070005 as an
  // HRESULT, and 14, which is 0xE, becomes 0x8007000E. For an NTSTATUS the upper half is 0xC007,
  // so 8 becomes 0xC0070008.
  EXPECT_EQ(error_of(system.task_scheduler.co_initialize_ex(0)),
            static_cast<os::HResult>(0x80070005));
  // Had the failed call been counted, the program would owe an uninitialise for an initialisation
  // it never got.
  EXPECT_EQ(sim.com_initialisations(), 0);
  sim.fail(Call::create_guid, 14);
  EXPECT_EQ(system.com.create_guid().error(), static_cast<os::HResult>(0x8007000E));
  sim.fail(Call::open_sha256, 8);
  EXPECT_EQ(system.digests.open_sha256().error(), static_cast<os::NtStatus>(0xC0070008));
  sim.fail(Call::co_initialize_ex, 0x80010106);  // RPC_E_CHANGED_MODE, as given
  EXPECT_EQ(error_of(system.task_scheduler.co_initialize_ex(0)),
            static_cast<os::HResult>(0x80010106));
  // The calls on each side of where one kind of result ends and the next begins.
  sim.fail(Call::process_session_id, 5);
  // This call reports plain Win32 codes, so the injected 5 comes back unconverted, unlike the same
  // 5 in the HRESULT and NTSTATUS calls after it.
  EXPECT_EQ(error_of(system.identity.process_session_id(4242)), 5u);
  sim.fail(Call::known_folder_path, 5);
  EXPECT_EQ(error_of(system.shell.known_folder_path(os::known_folder::local_app_data, 0)),
            static_cast<os::HResult>(0x80070005));
  sim.fail(Call::parent_process_id, 5);
  EXPECT_EQ(error_of(system.processes.parent_process_id()), static_cast<os::NtStatus>(0xC0070005));
  EXPECT_TRUE(can_fail(Call::finish_hash));
  // For a call that cannot fail, an attempt to inject a failure stops the test, as the last test
  // here shows for this same call.
  EXPECT_FALSE(can_fail(Call::co_uninitialize));
  EXPECT_FALSE(can_fail(Call::system_message));
}

// What a process scheduled for later does not happen once it has ended.
TEST_F(SimObjects, AnEndedProcessDoesNothingItScheduled) {
  int acted = 0;
  sim.add_program(u"C:\\Tools\\later.exe", [&acted](ProgramContext& context) {
    context.after(100, [&acted] { ++acted; });
  });
  os::ProcessCreation creation;
  creation.command_line = u"\"C:\\Tools\\later.exe\"";
  auto started = system.processes.create_process(creation);
  ASSERT_TRUE(started);
  // The action is due at 100 ms and the process is ended at 50. The later run goes on to 200, well
  // past the due time, so an action that survived its process would have raised the counter to 1.
  sim.run_for(50);
  ASSERT_TRUE(system.processes.terminate_process(started->process, 1).has_value());
  sim.run_for(150);
  EXPECT_EQ(acted, 0);
}

TEST_F(SimObjects, ATokenIsOpenedAsItsOwnDescriptorAllows) {
  // The process of another account opens with SeDebugPrivilege; its token
  // still grants a standard user nothing, an administrator everything.
  SimProcess other;
  other.process_id = 5000;
  other.account = sids::other_user;
  sim.add_process(other);
  sim.set_token_privileges({u"SeDebugPrivilege"});
  auto token = system.security.open_current_process_token(0x20);  // TOKEN_ADJUST_PRIVILEGES
  ASSERT_TRUE(token);
  const auto luid = system.security.lookup_privilege_value(u"SeDebugPrivilege");
  ASSERT_TRUE(luid);
  // Holding the privilege is not enough; it has to be enabled in the token before the open of the
  // other account's process can rely on it. That is why the token was opened with the right to
  // adjust privileges.
  ASSERT_TRUE(system.security.adjust_token_privilege(*token, *luid, 2).has_value());
  auto process = system.processes.open_process(5000, 0x1000, false);
  ASSERT_TRUE(process);
  // The privilege gets past the descriptor of the process but not that of its token, so the two
  // opens have different outcomes for the same caller.
  EXPECT_EQ(system.security.open_process_token(*process, 0x8).error(), 5u);  // TOKEN_QUERY
  // The process handle from before is kept, so the changed answer is due to the caller's new token
  // and not to a new open of the process.
  sim.set_token(os::elevation_type::full, true);
  EXPECT_TRUE(system.security.open_process_token(*process, 0x8).has_value());
}

TEST(SimObjectsDeathTest, NoSuccessCanBeInjectedAsAFailure) {
  // Two separate grounds for refusal: here the call can fail but code 0 means success, while in
  // the next check the code is an error but the call has no failure to report. Each uses a
  // temporary simulator, so no fixture is needed.
  EXPECT_DEATH(SimWindows().fail(Call::co_initialize_ex, 0), "cannot fail");
  EXPECT_DEATH(SimWindows().fail(Call::co_uninitialize, 5), "cannot fail");
}

}  // namespace
}  // namespace nevik::sim
