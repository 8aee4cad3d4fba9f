/*
 * Starts run_admin_task against a simulated Windows and judges it by the code it returns and by
 * the calls the simulation recorded. The fixture registers a task under the expected name, starts
 * it with a fixed version, account, program and request, and counts the RunEx calls. Tables of
 * altered tasks, security descriptors and user names drive the parameterised tests, each row
 * beginning with the verified task. Other tests make single calls fail and check that COM and its
 * objects are given back. The recorded calls add up within a test, so later counts include earlier
 * starts.
 */
#include "admin/admin_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_fixture.h"
#include "sim_fixture.h"
#include "text/utf.h"

namespace nevik::admin {
namespace {

using sim::Call;
using sim::SimAccount;
using sim::SimTask;
using sim::SimTaskAction;

constexpr const char* account = sim::sids::user;  // S-1-5-21-1111-2222-3333-1001
constexpr const char* other_account = sim::sids::other_user;  // S-1-5-21-1111-2222-3333-1002
const std::u16string& program = fixture::admin_copy;
// Handed on unchanged: the first test expects these same characters as the RunEx parameter.
constexpr std::string_view request = "7b226e6f6e6365223a317d";

using fixture::verified_task;

// A test that never calls put has no task to find, and its start ends with code 2.
class AdminTaskTest : public testing::SimTest {
 protected:
  // A second put under the same name replaces the task, which lets one test start several variants
  // in turn.
  void put(SimTask task) { sim.put_task(u"\\", fixture::task_name, task); }

  std::expected<void, diagnostics::NativeCode> run() {
    return run_admin_task(system, u"1.2.3", account, program, request);
  }

  // Folds success into 0 so that one comparison covers both outcomes; it relies on no failure
  // carrying the code 0.
  std::uint32_t code_of_run() {
    const auto result = run();
    return result ? 0u : result.error();
  }

  // A RunEx that failed counts too, so 0 means the start was refused before RunEx was tried.
  std::size_t runs() const { return fixture::task_runs(sim).size(); }
};

TEST_F(AdminTaskTest, RunsTheVerifiedTaskInTheCallersSessionWithTheRequestAsItsParameter) {
  put(verified_task());
  // The number has to come back as the session of the run below, which shows that it is taken from
  // the process query.
  sim.set_session(3);
  ASSERT_TRUE(run().has_value());

  const sim::Journal& journal = sim.journal();
  EXPECT_EQ(journal.of<std::uint32_t>(Call::co_initialize_ex),
            std::vector<std::uint32_t>{0x0});  // COINIT_MULTITHREADED
  const auto security = journal.of<os::ComSecurity>(Call::co_initialize_security);
  // Ends the test here if nothing was recorded, because the next lines index the vector.
  ASSERT_EQ(security.size(), 1u);
  EXPECT_EQ(security[0].authentication_services, -1);
  EXPECT_EQ(security[0].authentication_level, 6u);  // RPC_C_AUTHN_LEVEL_PKT_PRIVACY
  EXPECT_EQ(security[0].impersonation_level, 3u);   // RPC_C_IMP_LEVEL_IMPERSONATE
  EXPECT_EQ(security[0].capabilities, 0u);          // EOAC_NONE
  const auto instances = journal.of<sim::CreateInstanceRequest>(Call::create_task_service);
  ASSERT_EQ(instances.size(), 1u);
  const os::Guid task_scheduler{
      0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};
  EXPECT_EQ(instances[0].clsid, task_scheduler);
  EXPECT_EQ(instances[0].clsctx, 1u);  // CLSCTX_INPROC_SERVER
  EXPECT_EQ(journal.of<os::ConnectArguments>(Call::task_connect),
            std::vector<os::ConnectArguments>{os::ConnectArguments{}});
  EXPECT_EQ(journal.of<std::u16string>(Call::get_folder), std::vector<std::u16string>{u"\\"});
  EXPECT_EQ(journal.of<std::u16string>(Call::get_task),
            std::vector<std::u16string>{u"Nevik.1.2.3.S-1-5-21-1111-2222-3333-1001"});
  // The scheduler's action collection counts from 1, so this is the first action.
  EXPECT_EQ(journal.of<std::int32_t>(Call::action_item), std::vector<std::int32_t>{1});
  EXPECT_EQ(journal.of<std::uint32_t>(Call::process_session_id),
            std::vector<std::uint32_t>{sim.own_process_id()});
  // A SID needs no lookup.
  EXPECT_TRUE(journal.of<sim::AccountLookupRequest>(Call::lookup_account_name).empty());

  ASSERT_EQ(runs(), 1u);
  const sim::TaskRunRecord ran = fixture::task_runs(sim)[0];
  EXPECT_EQ(ran.task, u"\\Nevik.1.2.3.S-1-5-21-1111-2222-3333-1001");
  EXPECT_EQ(ran.parameter.type, 8u);  // VT_BSTR
  EXPECT_EQ(ran.parameter.text, u"7b226e6f6e6365223a317d");
  // With this flag RunEx takes the session from its session argument, so the flag and the number
  // below belong together.
  EXPECT_EQ(ran.flags, 4);  // TASK_RUN_USE_SESSION_ID
  EXPECT_EQ(ran.session_id, 3);
  EXPECT_EQ(ran.user, u"");
  // One successful initialisation, one matching uninitialisation.
  EXPECT_EQ(sim.journal().count(Call::co_uninitialize), 1);
}

// One way in which the registered task departs from the verified one, with the code the start must
// then return.
struct Mismatch {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits only.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; those that use
  // runtime_dir reach it as a namespace variable.
  void (*change)(SimTask&);
  std::uint32_t code;
};

// 13 is ERROR_INVALID_DATA, the answer to a property that does not match. 0x80004002 is
// E_NOINTERFACE: an action that is not executable has no such interface to hand out, and that code
// is passed on whole. PathOfAnotherProgram swaps the five letters at the start of the final
// "admin.exe", giving nevik-other.exe, so the length stays the same and only the letters can give
// it away.
const Mismatch mismatches[] = {
    {"Disabled", [](SimTask& t) { t.enabled = false; }, 13},
    {"AnotherAccountsSid", [](SimTask& t) { t.user_id = u"S-1-5-21-1111-2222-3333-1002"; }, 13},
    {"LogonWithPassword", [](SimTask& t) { t.logon_type = 1; }, 13},
    {"LogonS4U", [](SimTask& t) { t.logon_type = 2; }, 13},
    {"LogonAsGroup", [](SimTask& t) { t.logon_type = 4; }, 13},
    {"RunLevelLua", [](SimTask& t) { t.run_level = 0; }, 13},
    {"NoAction", [](SimTask& t) { t.actions.clear(); }, 13},
    {"TwoActionsFirstMatching",
     [](SimTask& t) { t.actions.push_back(SimTaskAction{true, u"C:\\x.exe", u""}); }, 13},
    {"ActionNotExecutable", [](SimTask& t) { t.actions[0].exec = false; }, 0x80004002},
    {"PathOfAnotherProgram",
     [](SimTask& t) { t.actions[0].path.replace(t.actions[0].path.size() - 9, 5, u"other"); }, 13},
    {"PathLonger", [](SimTask& t) { t.actions[0].path += u" "; }, 13},
    {"PathShorter", [](SimTask& t) { t.actions[0].path.pop_back(); }, 13},
    {"PathThroughAnotherFolderSpelling",
     [](SimTask& t) {
       // The first 16 units are "C:\Program Files". The short name can lead to the same folder,
       // but the paths are compared as text and not resolved, so it is refused.
       t.actions[0].path.replace(0, 16, u"C:\\PROGRA~1");
     },
     13},
    {"ArgumentsWithExtraSpace", [](SimTask& t) { t.actions[0].arguments = u"--nevik-admin-run  $(Arg0)"; }, 13},
    {"ArgumentsWithTrailingSpace", [](SimTask& t) { t.actions[0].arguments += u" "; }, 13},
    {"ArgumentsInOtherCase", [](SimTask& t) { t.actions[0].arguments = u"--nevik-admin-run $(arg0)"; }, 13},
    {"ArgumentsEmpty", [](SimTask& t) { t.actions[0].arguments.clear(); }, 13},
    {"WorkingDirectoryTheUsersTemp",
     [](SimTask& t) { t.actions[0].working_directory = u"C:\\Users\\nevik\\AppData\\Local\\Temp"; },
     13},
    {"WorkingDirectoryAboveTheRuntimeDirectory",
     [](SimTask& t) {
       // The parent of the runtime directory: matching only the beginning of the expected path is
       // not enough.
       t.actions[0].working_directory = u"C:\\Program Files\\Nevik Privileged\\runtime\\1.2.3";
     },
     13},
    {"WorkingDirectoryBelowTheRuntimeDirectory",
     [](SimTask& t) { t.actions[0].working_directory = fixture::runtime_dir + u"\\bin"; }, 13},
    {"WorkingDirectoryWithATrailingSeparator",
     [](SimTask& t) { t.actions[0].working_directory = fixture::runtime_dir + u"\\"; }, 13},
};

class AdminTaskMismatch : public AdminTaskTest, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(AdminTaskMismatch, IsRefusedAndNotRun) {
  SimTask task = verified_task();
  GetParam().change(task);
  put(task);
  EXPECT_EQ(code_of_run(), GetParam().code);
  EXPECT_EQ(runs(), 0u);
  // The refusal comes after COM was initialised, so that has to be undone on this path as well.
  EXPECT_EQ(sim.journal().count(Call::co_uninitialize), 1);
}

// The last argument names each case after its row, as in
// Task/AdminTaskMismatch.IsRefusedAndNotRun/Disabled; without it gtest would number them.
INSTANTIATE_TEST_SUITE_P(Task, AdminTaskMismatch, ::testing::ValuesIn(mismatches),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(AdminTaskTest, ThePathIsComparedIgnoringAsciiCaseOnly) {
  SimTask task = verified_task();
  task.actions[0].path =
      u"c:\\PROGRAM FILES\\nevik privileged\\RUNTIME\\1.2.3\\s-1-5-21-1111-2222-3333-1001\\"
      u"NEVIK-ADMIN.EXE";
  put(task);
  EXPECT_TRUE(run().has_value());
  EXPECT_EQ(runs(), 1u);

  // Letters outside ASCII must match exactly.
  const std::u16string expected_path = u"C:\\Produkte\\\u00C4\\nevik-admin.exe";
  // U+00C4 and U+00E4 are the capital and small form of one letter and lie 0x20 apart, just as
  // ASCII pairs do. Folding case by that offset without first checking for A to Z would accept
  // this path.
  task.actions[0].path = u"C:\\Produkte\\\u00E4\\nevik-admin.exe";
  put(task);
  // Called directly because run() always expects the fixture's program, and this case needs
  // another expected path.
  const auto refused = run_admin_task(system, u"1.2.3", account, expected_path, request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), 13u);
  // Still the one run from the first half; the refused start added none.
  EXPECT_EQ(runs(), 1u);
}

TEST_F(AdminTaskTest, TheWorkingDirectoryIsNoneOrTheRuntimeDirectoryInAnyAsciiCase) {
  // The list lives until the loop ends, so the references to its strings stay valid.
  for (const std::u16string& directory :
       {std::u16string(), fixture::runtime_dir,
        std::u16string(u"c:\\program files\\NEVIK PRIVILEGED\\runtime\\1.2.3\\"
                       u"s-1-5-21-1111-2222-3333-1001")}) {
    SCOPED_TRACE(text::to_utf8(directory));
    SimTask task = verified_task();
    task.actions[0].working_directory = directory;
    put(task);
    // Runs of the earlier rows are still recorded, so only the increase tells about this one.
    const std::size_t before = runs();
    EXPECT_TRUE(run().has_value());
    EXPECT_EQ(runs(), before + 1);
  }
}

// Who may change the task, as GetSecurityDescriptor writes its owner and
// DACL. The Users, user and Everyone rows are what a task that someone else
// could rewrite between its check and its run looks like.
struct Descriptor {
  const char* name;
  // An owning string, because some rows are joined together with the user's SID.
  std::u16string sddl;
  // Whether the task may start; if not, the code is 13 and RunEx is never reached.
  bool runs;
};

// Must stand before the table: variables of one source file are initialised from top to bottom,
// and the rows read this one while they are built.
const std::u16string user = u"S-1-5-21-1111-2222-3333-1001";
// An entry reads type;flags;rights;object;inherited object;trustee. 0x1200a9 is read and execute.
// 0x1201bf adds 0x116 to it, which is the write bits 0x2, 0x4, 0x10 and 0x100, and 0x1300a9 adds
// 0x10000, DELETE. Some rows are refused for their form and not for their rights: 1179817 is
// 0x1200a9 in decimal, and 0x0001200a9 is the same value in nine digits. Text the reader does not
// fully understand counts as a refusal.
const Descriptor descriptors[] = {
    {"AsAnAdministratorRegistersIt",
     u"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;" + user + u")", true},
    {"UsersMayWrite", u"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1201bf;;;BU)", false},
    {"TheUserMayDelete", u"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1300a9;;;" + user + u")", false},
    {"EveryoneMayChangeItsPermissions", u"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRWD;;;WD)", false},
    {"EveryoneMayTakeItsOwnership", u"O:BAD:(A;;FA;;;BA)(A;;WO;;;WD)", false},
    {"AuthenticatedUsersGenericWrite", u"O:BAD:(A;;FA;;;BA)(A;;GW;;;AU)", false},
    {"TheUserGenericAll", u"O:BAD:(A;;FA;;;BA)(A;;GA;;;" + user + u")", false},
    {"AWriteEntryAfterTrustedOnes", u"O:SYD:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;ID;FW;;;IU)", false},
    {"OwnedByTheUser", u"O:" + user + u"D:(A;;FA;;;BA)(A;;FA;;;SY)", false},
    {"OwnedByUsers", u"O:BUD:(A;;FA;;;BA)", false},
    {"NoOwner", u"D:(A;;FA;;;BA)(A;;FA;;;SY)", false},
    {"NoDacl", u"O:BA", false},
    {"ANullDacl", u"O:BAD:NO_ACCESS_CONTROL", false},
    {"AnObjectEntry", u"O:BAD:(OA;;FR;00000000-0000-0000-0000-000000000000;;BU)", false},
    {"AConditionalEntry", u"O:BAD:(A;;FA;;;BA)(XA;;FX;;;WD;(Member_of {SID(BA)}))", false},
    {"AnUnknownRightLetter", u"O:BAD:(A;;FA;;;BA)(A;;FRZZ;;;BU)", false},
    {"ADecimalMask", u"O:BAD:(A;;FA;;;BA)(A;;1179817;;;BU)", false},
    {"AMaskOfNineDigits", u"O:BAD:(A;;FA;;;BA)(A;;0x0001200a9;;;BU)", false},
    {"AnUnknownFlag", u"O:BAD:(A;;FA;;;BA)(A;XX;FR;;;BU)", false},
    {"AnEntryWithoutTrustee", u"O:BAD:(A;;FA;;;BA)(A;;FR;;;)", false},
    {"AnEntryWithSevenFields", u"O:BAD:(A;;FA;;;BA)(A;;FR;;;BU;x)", false},
    {"AnUnclosedEntry", u"O:BAD:(A;;FA;;;BA)(A;;FR;;;BU", false},
    {"TextAfterTheDacl", u"O:BAD:(A;;FA;;;BA)x", false},
    {"Empty", u"", false},
    {"OwnedBySystemWithItsGroup", u"O:SYG:SYD:(A;;FA;;;SY)(A;;FA;;;BA)", true},
    {"TrustedInstallerMayWrite",
     u"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
     u"D:P(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;FA;;;BA)",
     true},
    {"EveryoneMayReadAndRunIt", u"O:BAD:(A;;FA;;;BA)(A;;FRFX;;;WD)(A;;0x1200A9;;;BU)", true},
    {"UsersDeniedEverything", u"O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)", true},
    {"AnInheritOnlyEntryForUsers", u"O:BAD:(A;;FA;;;BA)(A;OICIIO;GA;;;BU)", true},
    {"AnEmptyDacl", u"O:BAD:P", true},
    {"AnAuditListAfterTheDacl", u"O:BAD:AI(A;;FA;;;BA)S:(AU;FA;FA;;;WD)", true},
};

class AdminTaskDescriptor : public AdminTaskTest,
                            public ::testing::WithParamInterface<Descriptor> {};

// A null DACL lets everyone do everything, while an empty one grants nothing, so ANullDacl is
// refused and AnEmptyDacl runs. An inherit-only entry (IO) applies to child objects and not to the
// task itself, which is why even GA for Users passes there. A deny entry only takes rights away
// and cannot make a task changeable.
TEST_P(AdminTaskDescriptor, OnlyATaskNobodyElseMayChangeIsRun) {
  SimTask task = verified_task();
  task.security_descriptor = GetParam().sddl;
  put(task);
  EXPECT_EQ(code_of_run(), GetParam().runs ? 0u : 13u);
  EXPECT_EQ(runs(), GetParam().runs ? 1u : 0u);
  // The owner is needed besides the DACL, since an owner can normally rewrite the DACL whatever it
  // grants.
  EXPECT_EQ(sim.journal().of<std::uint32_t>(Call::task_security_descriptor),
            std::vector<std::uint32_t>{5});  // OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
}

INSTANTIATE_TEST_SUITE_P(Task, AdminTaskDescriptor, ::testing::ValuesIn(descriptors),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The rights that let an account write, delete or re-permit the task, by
// their literal masks and their letters: the file rights' write, append,
// extended-attribute and attribute writes, delete-child, DELETE, WRITE_DAC,
// WRITE_OWNER, MAXIMUM_ALLOWED and the generic write and all rights.
TEST(TaskDescriptorRights, EveryWriteRightRefusesAndNoReadOrRunRightDoes) {
  // The letters count by their bits, whatever they mean for other kinds of object: DC is 0x2, LC
  // 0x4, RP 0x10, DT 0x40 and CR 0x100. So RP, a read right on directory objects, is refused here,
  // because 0x10 writes extended attributes of a file. KW is 0x20006 and holds 0x2 and 0x4.
  const std::u16string_view writes[] = {
      u"0x2",        u"0x4",        u"0x10",       u"0x40", u"0x100", u"0x10000", u"0x40000",
      u"0x80000",    u"0x2000000",  u"0x10000000", u"0x40000000", u"0x1f01ff",
      u"GA",         u"GW",         u"FA",         u"FW",   u"SD",    u"WD",      u"WO",
      u"DC",         u"LC",         u"RP",         u"DT",   u"CR",    u"KA",      u"KW"};
  // The counterpart: CC is 0x1, SW 0x8, WP 0x20 and LO 0x80. WP is a write right on directory
  // objects, but 0x20 is execute for a file, so it is accepted. FRFX checks two rights joined in
  // one field.
  const std::u16string_view others[] = {
      u"0x1",  u"0x8",  u"0x20", u"0x80", u"0x20000", u"0x100000", u"0x80000000", u"0x20000000",
      u"0x1200a9", u"0x1000000", u"GR",  u"GX",   u"FR",      u"FX",       u"RC",
      u"CC",   u"SW",   u"WP",   u"LO",   u"FRFX"};
  for (const std::u16string_view right : writes) {
    // Owner and first entry are acceptable by themselves, so only the entry for Users can decide
    // the result.
    const std::u16string sddl = u"O:BAD:(A;;FA;;;BA)(A;;" + std::u16string(right) + u";;;BU)";
    EXPECT_FALSE(task_descriptor_is_trusted(sddl)) << text::to_utf8(sddl);
    // The same right for the system's own principals is theirs to have.
    for (const std::u16string_view trusted :
         {u"SY", u"BA", u"S-1-5-18", u"S-1-5-32-544",
          u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
      // SY and S-1-5-18 name the same account, as do BA and S-1-5-32-544, so the short and the
      // full spelling must both be recognised. The long SID is TrustedInstaller.
      const std::u16string theirs = u"O:BAD:(A;;" + std::u16string(right) + u";;;" +
                                    std::u16string(trusted) + u")";
      EXPECT_TRUE(task_descriptor_is_trusted(theirs)) << text::to_utf8(theirs);
    }
  }
  for (const std::u16string_view right : others) {
    const std::u16string sddl = u"O:BAD:(A;;FA;;;BA)(A;;" + std::u16string(right) + u";;;BU)";
    EXPECT_TRUE(task_descriptor_is_trusted(sddl)) << text::to_utf8(sddl);
  }
}

TEST_F(AdminTaskTest, TheChecksComeInTheirOrderAfterEveryRead) {
  SimTask task = verified_task();
  task.enabled = false;
  task.user_id = u"NEVIK-PC\\nobody";  // would fail its lookup with 1332
  task.actions.clear();
  put(task);
  // Several properties are wrong at once; 13 and not 1332 shows that the task was refused before
  // its user name was resolved.
  EXPECT_EQ(code_of_run(), 13u);
  // Every property was read before the first check refused, and nothing
  // after it was looked up.
  EXPECT_EQ(sim.journal().count(Call::action_count), 1);
  EXPECT_EQ(sim.journal().count(Call::lookup_account_name), 0);
  // The count was read, but the action itself is fetched only once the earlier checks have passed.
  EXPECT_EQ(sim.journal().count(Call::action_item), 0);
}

TEST_F(AdminTaskTest, TheDescriptorIsReadFirstAndEveryCheckComesBeforeTheRun) {
  put(verified_task());
  ASSERT_TRUE(run().has_value());
  std::vector<Call> task_calls;
  for (const Call call : sim.journal().calls()) {
    // Relies on the order in which Call declares its values: a new one placed inside this range
    // will appear in the list below. The session query is added separately, and its place among
    // the others shows that it comes after the checks and directly before RunEx.
    if (call >= Call::get_task && call <= Call::exec_working_directory) task_calls.push_back(call);
    if (call == Call::process_session_id) task_calls.push_back(call);
  }
  // The descriptor first: what is read after it cannot have been changed
  // by anybody it does not trust.
  const std::vector<Call> expected{
      Call::get_task,          Call::task_security_descriptor, Call::task_definition,
      Call::task_enabled,      Call::task_principal,       Call::task_actions,
      Call::principal_user_id, Call::principal_logon_type, Call::principal_run_level,
      Call::action_count,      Call::action_item,          Call::query_exec_action,
      Call::exec_path,         Call::exec_arguments,       Call::exec_working_directory,
      Call::process_session_id, Call::task_run_ex};
  EXPECT_EQ(task_calls, expected);

  // A refused descriptor ends the start before anything else is judged;
  // everything was still read before the first check.
  SimTask refused = verified_task();
  // Full access for Users is what gets this task refused; the disabled flag set next must make no
  // difference to the calls made.
  refused.security_descriptor = u"O:BAD:(A;;FA;;;BA)(A;;FA;;;BU)";
  refused.enabled = false;
  put(refused);
  const int lookups = sim.journal().count(Call::lookup_account_name);
  EXPECT_EQ(code_of_run(), 13u);
  EXPECT_EQ(sim.journal().count(Call::action_count), 2);
  // The 1 belongs to the first start. The refused one read the properties up to the action count
  // but never fetched the action.
  EXPECT_EQ(sim.journal().count(Call::action_item), 1);
  EXPECT_EQ(sim.journal().count(Call::lookup_account_name), lookups);
  EXPECT_EQ(runs(), 1u);
}

// A user id as the task may carry it, the accounts the simulated lookup knows, and what the start
// must make of them.
struct Principal {
  const char* name;
  const char16_t* user_id;
  // Keyed by the name asked for; each account holds its SID, its domain and the kind of SID: 1
  // user, 2 group, 3 domain, 4 alias.
  std::vector<std::pair<std::u16string, SimAccount>> accounts;
  std::uint32_t code;                      // 0: accepted
  std::vector<std::u16string> looked_up;  // the names, in order
};

// A plain name can match a domain of the same name first: "nevik" finds the domain NEVIK, kind 3,
// so "NEVIK\nevik" is looked up next and must be a user with the expected SID. There is no second
// lookup if the domain comes back empty or the name already has an @ or a backslash; the answer is
// then 13. 1332 is ERROR_NONE_MAPPED, from either lookup. A SID with a small s is not taken as a
// SID and is looked up like a name.
const Principal principals[] = {
    {"ComputerBackslashUser", u"NEVIK-PC\\nevik", {{u"NEVIK-PC\\nevik", {account, u"NEVIK-PC", 1}}}, 0,
     {u"NEVIK-PC\\nevik"}},
    {"PlainNameRetriedInItsDomain",
     u"nevik",
     {{u"nevik", {"S-1-5-21-1111-2222-3333", u"NEVIK", 3}},
      {u"NEVIK\\nevik", {account, u"NEVIK", 1}}},
     0,
     {u"nevik", u"NEVIK\\nevik"}},
    {"PlainNameWhoseDomainAccountIsAGroup",
     u"nevik",
     {{u"nevik", {"S-1-5-21-1111-2222-3333", u"NEVIK", 3}},
      {u"NEVIK\\nevik", {account, u"NEVIK", 2}}},
     13,
     {u"nevik", u"NEVIK\\nevik"}},
    {"DomainWithoutName", u"nevik", {{u"nevik", {"S-1-5-21-1111-2222-3333", u"", 3}}}, 13, {u"nevik"}},
    {"DomainNameWithAtSign",
     u"nevik@corp",
     {{u"nevik@corp", {"S-1-5-21-1111-2222-3333", u"CORP", 3}}},
     13,
     {u"nevik@corp"}},
    {"DomainNameWithBackslash",
     u"CORP\\",
     {{u"CORP\\", {"S-1-5-21-1111-2222-3333", u"CORP", 3}}},
     13,
     {u"CORP\\"}},
    {"AnAlias", u"Administrators", {{u"Administrators", {"S-1-5-32-544", u"BUILTIN", 4}}}, 13,
     {u"Administrators"}},
    {"AnotherUser", u"NEVIK-PC\\other", {{u"NEVIK-PC\\other", {other_account, u"NEVIK-PC", 1}}}, 13,
     {u"NEVIK-PC\\other"}},
    {"UnknownName", u"NEVIK-PC\\nobody", {}, 1332, {u"NEVIK-PC\\nobody"}},
    {"NonCanonicalSid", u"s-1-5-21-1111-2222-3333-1001", {}, 1332,
     {u"s-1-5-21-1111-2222-3333-1001"}},
    {"RetryUnknown",
     u"nevik",
     {{u"nevik", {"S-1-5-21-1111-2222-3333", u"NEVIK", 3}}},
     1332,
     {u"nevik", u"NEVIK\\nevik"}},
};

class AdminTaskPrincipal : public AdminTaskTest, public ::testing::WithParamInterface<Principal> {};

TEST_P(AdminTaskPrincipal, IsResolvedToTheAccountSid) {
  SimTask task = verified_task();
  task.user_id = GetParam().user_id;
  put(task);
  // Rows without accounts leave the simulation knowing no such name, which gives 1332.
  for (const auto& [name, found] : GetParam().accounts) sim.add_account(name, found);
  EXPECT_EQ(code_of_run(), GetParam().code);
  EXPECT_EQ(runs(), GetParam().code == 0 ? 1u : 0u);
  std::vector<std::u16string> names;
  for (const sim::AccountLookupRequest& lookup :
       sim.journal().of<sim::AccountLookupRequest>(Call::lookup_account_name)) {
    names.push_back(lookup.account);
    EXPECT_EQ(lookup.system_name, u"");  // the local system
    // Checked for each lookup, so the retry must offer the same buffer sizes as the first attempt.
    EXPECT_EQ(lookup.sid_bytes, 256u);
    EXPECT_EQ(lookup.domain_units, 256u);
  }
  // Compares order and number, so a needless second lookup fails just as a missing one does.
  EXPECT_EQ(names, GetParam().looked_up);
}

INSTANTIATE_TEST_SUITE_P(User, AdminTaskPrincipal, ::testing::ValuesIn(principals),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(AdminTaskTest, AFailedConversionOfTheFoundSidGivesItsCode) {
  SimTask task = verified_task();
  task.user_id = u"NEVIK-PC\\nevik";
  put(task);
  sim.add_account(u"NEVIK-PC\\nevik", {account, u"NEVIK-PC", 1});
  // The lookup itself succeeds; only turning the SID it found into text fails, so 8 has to come
  // from that step.
  sim.fail(Call::sid_bytes_to_string, 8);
  EXPECT_EQ(code_of_run(), 8u);
  EXPECT_EQ(runs(), 0u);
}

TEST_F(AdminTaskTest, SessionZeroIsRefusedAndAFailedSessionQueryGivesItsCode) {
  put(verified_task());
  sim.set_session(0);
  // 5 is ERROR_ACCESS_DENIED. Session 0 is the one for services, where no user is at the desktop.
  EXPECT_EQ(code_of_run(), 5u);
  EXPECT_EQ(runs(), 0u);

  // Away from session 0 again, so that 87 can only come from the failed query.
  sim.set_session(1);
  sim.fail(Call::process_session_id, 87);
  EXPECT_EQ(code_of_run(), 87u);
  EXPECT_EQ(runs(), 0u);
}

TEST_F(AdminTaskTest, AMissingTaskGivesTheReducedCodeOfGetTask) {
  // No task was put. GetTask reports that as 0x80070002, and its Win32 part, 2, is
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(code_of_run(), 2u);
  EXPECT_EQ(sim.journal().count(Call::task_definition), 0);
  EXPECT_EQ(sim.journal().count(Call::co_uninitialize), 1);
}

TEST_F(AdminTaskTest, AnApartmentOfAnotherModeIsUsedAndLeftAsItWas) {
  put(verified_task());
  sim.set_apartment(sim::Apartment::single_threaded);
  EXPECT_TRUE(run().has_value());
  EXPECT_EQ(runs(), 1u);
  // On a thread in another mode CoInitializeEx fails with RPC_E_CHANGED_MODE and adds nothing. A
  // CoUninitialize here would undo the caller's own initialisation.
  EXPECT_EQ(sim.journal().count(Call::co_uninitialize), 0);
}

TEST_F(AdminTaskTest, AnApartmentOfTheSameModeIsInitialisedOnceMoreAndLeft) {
  put(verified_task());
  sim.set_apartment(sim::Apartment::multithreaded);
  EXPECT_TRUE(run().has_value());
  // In the same mode CoInitializeEx succeeds with S_FALSE and counts once more, so unlike the case
  // above it must be undone once.
  EXPECT_EQ(sim.journal().count(Call::co_uninitialize), 1);
  EXPECT_EQ(sim.com_initialisations(), 0);
}

TEST_F(AdminTaskTest, SecurityAlreadyInitialisedIsAccepted) {
  put(verified_task());
  // CoInitializeSecurity works once per process and afterwards returns RPC_E_TOO_LATE, which must
  // not end the start.
  sim.set_com_security_initialised(true);
  EXPECT_TRUE(run().has_value());
  EXPECT_EQ(runs(), 1u);
}

TEST_F(AdminTaskTest, FailedInitialisationsGiveTheirCodes) {
  put(verified_task());
  sim.fail(Call::co_initialize_ex, 0x8007000E);  // E_OUTOFMEMORY
  // 0x8007000E has facility 7, Win32, so it is reduced to its low 16 bits, 0x000E = 14.
  EXPECT_EQ(code_of_run(), 14u);
  EXPECT_EQ(sim.journal().count(Call::co_initialize_security), 0);
  // An initialisation that failed must not be undone.
  EXPECT_EQ(sim.journal().count(Call::co_uninitialize), 0);

  sim.fail(Call::co_initialize_security, 0x80010111);  // RPC_E_NO_GOOD_SECURITY_PACKAGES
  // Facility 1 is not Win32, so this code is returned whole. Getting this far also shows that the
  // failure set above was used up by one call.
  EXPECT_EQ(code_of_run(), 0x80010111u);
  EXPECT_EQ(sim.journal().count(Call::create_task_service), 0);
  // Comes from the second start alone, since the first one never got COM initialised.
  EXPECT_EQ(sim.journal().count(Call::co_uninitialize), 1);
  EXPECT_EQ(runs(), 0u);
}

// Every COM call, failing once, ends the start with its own code and leaves
// nothing held; so does each call that succeeds without its object.
const Call com_calls[] = {
    Call::create_task_service, Call::task_connect,      Call::get_folder,
    Call::get_task,            Call::task_definition,   Call::task_enabled,
    Call::task_principal,      Call::task_actions,      Call::principal_user_id,
    Call::principal_logon_type, Call::principal_run_level, Call::action_count,
    Call::action_item,         Call::query_exec_action, Call::exec_path,
    Call::exec_arguments,      Call::task_run_ex,       Call::task_security_descriptor,
    Call::exec_working_directory,
};

TEST_F(AdminTaskTest, EveryComCallFailingGivesItsReducedCodeAndReleasesEverything) {
  put(verified_task());
  struct Failure {
    std::uint32_t hresult;
    std::uint32_t code;
  };
  // One code of each kind: 0x800706BA is Win32 and shrinks to 0x06BA = 1722, while 0x80041309 has
  // facility 4 and stays whole.
  const Failure failures[] = {{0x800706BA, 1722}, {0x80041309, 0x80041309}};
  for (const Call call : com_calls) {
    for (const Failure failure : failures) {
      SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(call) << ", 0x" << std::hex
                                      << failure.hresult);
      const std::size_t runs_before = runs();
      // The 19 calls with two codes each make 38 starts in one journal, so the counts before each
      // start are kept and only the increase is checked.
      const int uninitialised = sim.journal().count(Call::co_uninitialize);
      // Must be set again for each start, as it affects a single call. If the start never made
      // that call it would succeed, and the code check below would fail.
      sim.fail(call, failure.hresult);
      EXPECT_EQ(code_of_run(), failure.code);
      EXPECT_EQ(sim.open_object_count(), 0u) << sim.describe_open_objects();
      EXPECT_EQ(sim.journal().count(Call::co_uninitialize), uninitialised + 1);
      // RunEx was called, and failed: nothing was started.
      EXPECT_EQ(runs(), runs_before + (call == Call::task_run_ex ? 1u : 0u));
    }
  }
}

TEST_F(AdminTaskTest, ACallThatHandsOutNoObjectIsAPointerFailure) {
  put(verified_task());
  // Only calls that hand out an interface pointer belong here; RunEx is one of them, as it returns
  // the running task.
  const Call handing_out[] = {Call::create_task_service, Call::get_folder,   Call::get_task,
                              Call::task_definition,     Call::task_principal, Call::task_actions,
                              Call::action_item,         Call::query_exec_action, Call::task_run_ex};
  for (const Call call : handing_out) {
    SCOPED_TRACE(static_cast<int>(call));
    // The call reports success but leaves the pointer null, so checking the HRESULT alone would
    // lead to a call through null.
    sim.succeed_without_object(call);
    EXPECT_EQ(code_of_run(), 0x80004003u);  // E_POINTER
    EXPECT_EQ(sim.open_object_count(), 0u) << sim.describe_open_objects();
  }
}

TEST_F(AdminTaskTest, ATaskOfAnotherVersionOrAccountIsNotFound) {
  put(verified_task());
  // Version and account are both part of the task's name, so this start asks for Nevik.1.2.4 with
  // the user's SID, which was never registered.
  const auto other_version = run_admin_task(system, u"1.2.4", account, program, request);
  ASSERT_FALSE(other_version.has_value());
  EXPECT_EQ(other_version.error(), 2u);
  const auto other_user = run_admin_task(system, u"1.2.3", other_account, program, request);
  ASSERT_FALSE(other_user.has_value());
  EXPECT_EQ(other_user.error(), 2u);
  // The last name asked for, from the second start: it follows the account passed in, not the user
  // of the registered task.
  EXPECT_EQ(sim.journal().of<std::u16string>(Call::get_task).back(),
            u"Nevik.1.2.3.S-1-5-21-1111-2222-3333-1002");
}

}  // namespace
}  // namespace nevik::admin
