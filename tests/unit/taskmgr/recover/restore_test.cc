/*
 * Runs the restore against a simulated Windows machine and checks both what it returns and what it
 * leaves in the registry, the recovery record and the privileged folder. A table of starting
 * states comes first, run once plainly and once with the fallback removal blocked; later tests pin
 * the lock, the order of steps, the cleanup and the removal itself. The table and loop tests build
 * a new Machine for each row, while the fixture tests use the one simulation that SetUp prepares.
 * In both, files, values, faults and call hooks have to be laid out before the restore starts,
 * because the checks afterwards read the final state and the journal of calls.
 */
#include "taskmgr/entrypoints/recover/restore.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/registry_printers.h"
#include "restore_machine.h"
#include "sim_fixture.h"

namespace nevik::taskmgr {
namespace {

using sim::Call;
using Kind = TaskmgrError::Kind;
using namespace restore_machine;

// ---- The decision table ----

struct Case {
  const char* name;
  std::function<void(sim::SimWindows&)> arrange;
  // An empty optional means that no Debugger value may remain. This is not compared when the
  // removal is refused on a row that falls back, because the value may then still be in the key.
  std::optional<Value> debugger_after;
  // The record afterwards: "none", a phase name, or "as it was".
  std::string record_after;
  // The record-based restore fails, so the exact-match removal runs.
  bool falls_back;
  // The failure expected when the removal is allowed to run; left empty, the restore must succeed,
  // even if its record-based part failed on the way. The oversized value is the row that sets it.
  std::optional<TaskmgrError> error = std::nullopt;
};

std::vector<Case> decision_cases() {
  // Captures `more` by value because the returned arrangement runs long after this helper's
  // argument is gone. The extra step comes last, so it can add to the active record and the launch
  // command or set hooks and faults that the setup itself does not trip.
  const auto active_with = [](std::function<void(sim::SimWindows&)> more) {
    return [more](sim::SimWindows& s) {
      put_record(s, Phase::active);
      put_debugger(s, launch_command());
      more(s);
    };
  };
  const auto nothing = [](sim::SimWindows&) {};
  std::vector<Case> cases{
      {"no record, no key", nothing, std::nullopt, "none", false},
      {"no record, the launch command", [](auto& s) { put_debugger(s, launch_command()); },
       std::nullopt, "none", true},
      {"no record, another tool's value", [](auto& s) { put_debugger(s, other_tool()); },
       other_tool(), "none", false},
      {"restored, clean key", [](auto& s) { put_record(s, Phase::restored); }, std::nullopt,
       "as it was", false},
      {"restored, another tool's value",
       [](auto& s) {
         put_record(s, Phase::restored);
         put_debugger(s, other_tool());
       },
       other_tool(), "as it was", false},
      {"restored, the launch command came back",
       [](auto& s) {
         // The record claims the work is done, yet the launch command is in the key again. The
         // restore must go by the key and still succeed without the fallback. The phase is
         // compared here and not the bytes, so rewriting the record on the way is allowed.
         put_record(s, Phase::restored);
         put_debugger(s, launch_command());
       },
       std::nullopt, "restored", false},
      {"active, before already back", [](auto& s) { put_record(s, Phase::active); }, std::nullopt,
       "restored", false},
      {"active, another tool's value",
       [](auto& s) {
         put_record(s, Phase::active);
         put_debugger(s, other_tool());
       },
       other_tool(), "as it was", true},
      {"active, the launch command as REG_EXPAND_SZ",
       [](auto& s) {
         // The bytes equal the launch command and only the registry type differs. Neither path may
         // take it for the program's own value, so a match covers type and bytes together and the
         // value stays.
         put_record(s, Phase::active);
         put_debugger(s, Value{2, launch_command().bytes});
       },
       Value{2, launch_command().bytes}, "as it was", true},
      {"active, UseFilter beside the launch command", active_with([](auto& s) {
         // An extra UseFilter value makes the record-based restore give up before it touches the
         // record. The removal looks at Debugger alone, so it still deletes the launch command.
         s.put_registry_value(ifeo_key, u"UseFilter", 4, {1, 0, 0, 0});
       }),
       std::nullopt, "as it was", true},
      {"active, a subkey beside the launch command",
       active_with([](auto& s) { s.put_registry_key(ifeo_key + u"\\filter"); }), std::nullopt,
       "as it was", true},
      {"active, another tool's value comes between the observations (changedBeforeRestore)",
       active_with([](auto& s) {
         // Another program, just as the record moves to restoring.
         s.on_call(Call::move_file, [&s] { put_debugger(s, other_tool()); });
       }),
       other_tool(), "restoring", true},
      {"active, UseFilter comes between the observations (changedBeforeRestore)",
       active_with([](auto& s) {
         // The hook runs at the first move, when the record goes to restoring and Debugger is not
         // yet deleted. The restore looks at the key again after that move, finds the new value
         // and falls back, which strands the record at restoring. The data here is zero, so the
         // presence of UseFilter is enough.
         s.on_call(Call::move_file, [&s] {
           s.put_registry_value(ifeo_key, u"UseFilter", 4, {0, 0, 0, 0});
         });
       }),
       std::nullopt, "restoring", true},
      {"active, the value is back before the verification (verifyFailed)", active_with([](auto& s) {
         // The hook acts on one flush, here the one of the record-based restore, which then finds
         // the value back and fails. The removal deletes it a second time undisturbed, so the row
         // ends with no Debugger and success. Without a record the same hook hits the removal's
         // own flush and gives an error instead.
         s.on_call(Call::reg_flush_key, [&s] { put_debugger(s, launch_command()); });
       }),
       std::nullopt, "restoring", true},
      {"active, install.lock held by another program", active_with([](auto& s) {
         // With the lock taken, the record may not be changed, so it stays byte for byte. The
         // removal works without the lock, which is why Debugger still goes.
         s.put_file(lock, "");
         s.hold_file(lock, 0, 60'000, os::access::generic_write);
       }),
       std::nullopt, "as it was", true},
      {"active, the privileged folder owned by a user",
       active_with([](auto& s) { s.set_security(folder, user_owned); }), std::nullopt, "as it was",
       true},
      {"active, Program Files writable by users", active_with([](auto& s) {
         // BU is the built-in Users group and FA full access. Whoever can write to the parent
         // could swap the privileged folder beneath it, so the record inside is not acted on.
         s.set_security(u"C:\\Program Files", u"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;BU)");
       }),
       std::nullopt, "as it was", true},
      {"active, self-test leftovers that cannot be removed",
       active_with([](auto& s) { s.put_file(probe_record, "nevik-taskmgr-probe.exe\n"); }),
       std::nullopt, "as it was", true},
      {"active, the record cannot be moved to restoring",
       active_with([](auto& s) { s.fail(Call::move_file, 5); }), std::nullopt, "as it was", true},
      {"a corrupt record",
       [](auto& s) {
         // The closing brace is missing, so the text does not parse. An unreadable record is
         // neither repaired nor deleted.
         s.put_file(record, "{\"version\": 1");
         put_debugger(s, launch_command());
       },
       std::nullopt, "as it was", true},
      {"a record of another installation",
       [](auto& s) {
         // The record is well formed, but its replacement value belongs to a different folder, so
         // the record-based restore refuses it. The removal compares with this installation's own
         // command and still matches.
         Journal other = journal(Phase::active);
         other.replacement = expected_debugger_value(u"C:\\Program Files\\Other");
         s.put_file(record, journal_text(other));
         put_debugger(s, launch_command());
       },
       std::nullopt, "as it was", true},
      {"a value over 16384 bytes",
       [](auto& s) {
         // One byte above the 16384 limit. The value cannot be read whole, so it cannot be
         // compared with the launch command: it stays, and the removal reports the length as its
         // own failure.
         put_debugger(s, Value{1, std::vector<std::uint8_t>(16385, 0x41)});
       },
       Value{1, std::vector<std::uint8_t>(16385, 0x41)}, "none", true,
       TaskmgrError::of(Kind::valueTooLong)},
  };
  // Prepared and restoring are what an interrupted run can leave behind. With the launch command
  // in the key, both have to finish just as active does, with the record at restored.
  for (const Phase phase : {Phase::prepared, Phase::active, Phase::restoring}) {
    cases.push_back({phase == Phase::prepared ? "prepared, the launch command"
                     : phase == Phase::active ? "active, the launch command"
                                              : "restoring, the launch command",
                     [phase](auto& s) {
                       // `phase` is captured by value, since the loop variable no longer exists
                       // when the arrangement runs.
                       put_record(s, phase);
                       put_debugger(s, launch_command());
                     },
                     std::nullopt, "restored", false});
  }
  return cases;
}

// Every row twice: as it is, and with the exact-match removal refused its
// first open. A row whose record-based restore fails then reports only the
// removal's failure; the others never reach the removal.
TEST(RestoreDecisions, EachRowEndsAsTheTableSaysAndOnlyTheRemovalsFailureIsReported) {
  for (const bool refuse_removal : {false, true}) {
    for (const Case& c : decision_cases()) {
      SCOPED_TRACE(std::string(c.name) + (refuse_removal ? ", removal refused" : ""));
      // Hooks, faults and registry filters belong to the simulation, so a new machine per row and
      // pass keeps one row from affecting the next.
      Machine m;
      c.arrange(m.sim);
      // Read after the arrangement and before the restore, so that "as it was" compares the whole
      // content and not just the phase. With no record it is empty.
      const std::optional<std::string> record_before = m.sim.file_content(record);
      // Access 1 is KEY_QUERY_VALUE alone, which is how the removal opens the key first. The test
      // is for equality, so opens asking for more pass, and the record-based restore runs as
      // usual. A refused call fails with code 5.
      if (refuse_removal) {
        m.sim.set_registry_filter([](const sim::RecordedCall& r) {
          return r.call == Call::reg_open_key && r.access == 1;
        });
      }

      const auto result = restore_task_manager(m.system);

      std::optional<TaskmgrError> expected = c.error;
      // The refusal replaces whatever the row expected. The oversized value, for example, reports
      // valueTooLong in the first pass, but in the second the open fails with 5 before its length
      // is seen.
      if (refuse_removal && c.falls_back) {
        expected = TaskmgrError::registry_call_failed(RegistryCall::open(1), 5);
      }
      if (expected) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *expected);
      } else {
        EXPECT_TRUE(result.has_value()) << result.error().technical_text();
      }
      // Skipped for a blocked fallback: in the UseFilter row, for instance, neither path then
      // deletes the launch command, although the table says it is gone.
      if (!refuse_removal || !c.falls_back) {
        EXPECT_EQ(stored_debugger(m.sim), c.debugger_after);
      }
      EXPECT_TRUE(m.sim.exists(launcher));
      if (c.record_after == "as it was") {
        EXPECT_EQ(m.sim.file_content(record), record_before);
      } else {
        EXPECT_EQ(record_state(m.sim), c.record_after);
      }
      // Matters most for the row whose move fails, since content prepared for the record must not
      // stay behind under its temporary name.
      EXPECT_EQ(staging_files(m.sim), 0u);
    }
  }
}

// ---- The restore's parts ----

class RestoreTest : public testing::SimTest {
 protected:
  void SetUp() override { install(sim); }
  std::expected<void, TaskmgrError> restore() { return restore_task_manager(system); }
};

TEST_F(RestoreTest, WithoutElevationNothingIsDone) {
  put_debugger(sim, launch_command());
  // Replaces the elevated token that SetUp installed, so it has to come after it.
  sim.set_token(os::elevation_type::limited, false);
  const auto result = restore();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), TaskmgrError::of(Kind::restoreNeedsAdmin));
  EXPECT_EQ(result.error().technical_text(), "elevation required for restore");
  EXPECT_EQ(stored_debugger(sim), launch_command());
  // No file was opened, no key opened and no folder looked up, which proves that the elevation
  // test comes before all of them.
  EXPECT_TRUE(sim.file_opens().empty());
  EXPECT_EQ(sim.journal().count(Call::reg_open_key), 0);
  EXPECT_EQ(sim.journal().count(Call::known_folder_path), 0);
}

TEST_F(RestoreTest, AnUnknownPrivilegedFolderIsAServiceIssueAndNothingElseIsTried) {
  put_debugger(sim, launch_command());
  // The HRESULT 0x80070005 wraps a Win32 code in its low 16 bits, so the restore is expected to
  // report plain code 5.
  sim.set_known_folder_failure(os::known_folder::program_files,
                               static_cast<os::HResult>(0x80070005));
  const auto result = restore();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), TaskmgrError::windows_failure(5));
  EXPECT_EQ(result.error().technical_text(), "(access denied; code=5 (0x00000005))");
  EXPECT_EQ(stored_debugger(sim), launch_command());
  // Even the fallback is not tried: a failed folder lookup ends the restore and is itself the
  // result.
  EXPECT_EQ(sim.journal().count(Call::reg_open_key), 0);
  EXPECT_TRUE(sim.file_opens().empty());
}

TEST_F(RestoreTest, TheLockIsOpenedForWritingUnsharedAndOpenAlwaysAndHeldThroughout) {
  put_record(sim, Phase::active);
  put_debugger(sim, launch_command());
  put_all(sim, {u"nevik-taskmgr-ui.exe"});
  std::vector<os::Win32Code> others;  // another program trying the lock at each step
  // Yields 0 if another program could take the lock at that moment, otherwise the code it got. The
  // three hooks below spread the tries from the start of the leftovers cleanup to the cleanup of
  // the copies.
  const auto try_lock = [&] {
    auto other = sim.create_file(
        os::FileOpen{lock, os::access::generic_write, 0, os::disposition::open_always, 0});
    others.push_back(other ? 0 : other.error());
  };
  sim.on_call(Call::file_attributes, try_lock);  // the leftovers cleanup begins
  sim.on_call(Call::move_file, try_lock, 2);     // the record moves to restored
  sim.on_call(Call::find_first_file, try_lock);  // the copies cleanup begins
  ASSERT_TRUE(restore().has_value());
  // 32 is ERROR_SHARING_VIOLATION: the lock was held at each of the three points.
  EXPECT_EQ(others, (std::vector<os::Win32Code>{32, 32, 32}));

  std::vector<os::FileOpen> opens;
  for (const os::FileOpen& open : sim.file_opens()) {
    if (open.path == lock) opens.push_back(open);
  }
  // The restore's open asks for READ_CONTROL and DELETE from the start, because the same handle
  // serves to inspect an existing lock's descriptor and, if it is unsuitable, to delete it.
  ASSERT_EQ(opens.size(), 4u);  // the restore's, then the three tries
  // GENERIC_WRITE, READ_CONTROL, FILE_READ_ATTRIBUTES, DELETE
  EXPECT_EQ(opens[0].access, 0x40030080u);
  EXPECT_EQ(opens[0].share, 0u);
  EXPECT_EQ(opens[0].disposition, 4u);  // OPEN_ALWAYS
  // FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL
  EXPECT_EQ(opens[0].flags_and_attributes, 0x00200080u);
  const auto secured = sim.journal().of<sim::SecuredCreate>(Call::create_file);
  ASSERT_FALSE(secured.empty());
  EXPECT_EQ(secured[0].open.path, lock);
  // Administrators own the file, P keeps the folder's entries from being inherited, and full
  // access goes to SYSTEM and administrators alone.
  EXPECT_EQ(secured[0].sddl, u"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)");
  EXPECT_FALSE(secured[0].inherit_handle);
  // The file stays, untouched, and is free again.
  EXPECT_EQ(sim.file_content(lock), "");
  try_lock();
  EXPECT_EQ(others.back(), 0u);
}

// A link at the lock's name is never followed and a folder is no lock:
// either fails as a busy lock does, and nothing is made or written through it.
TEST(RestoreLock, ALinkOrAFolderAtItsNameIsRefusedAndTheRemovalRuns) {
  const std::u16string elsewhere = u"C:\\Users\\nevik\\AppData\\Local\\Temp\\planted.txt";
  const struct {
    const char* name;
    bool target_exists;
    std::function<void(sim::SimWindows&)> arrange;
  } cases[] = {
      {"a link to a file elsewhere", true,
       [&](auto& s) {
         s.put_file(elsewhere, "keep");
         s.make_link(lock, elsewhere);
       }},
      {"a link to no file elsewhere", false, [&](auto& s) { s.make_link(lock, elsewhere); }},
      {"a folder", false, [](auto& s) { s.make_directories(lock); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    put_record(m.sim, Phase::active);
    put_debugger(m.sim, launch_command());
    put_all(m.sim, {u"nevik-taskmgr-ui.exe"});
    // Made in every case so that a followed link really could create its target. Without the
    // folder, a missing file would prove nothing.
    m.sim.make_directories(u"C:\\Users\\nevik\\AppData\\Local\\Temp");
    c.arrange(m.sim);
    const std::optional<std::string> record_before = m.sim.file_content(record);

    ASSERT_TRUE(restore_task_manager(m.system).has_value());
    // The exact-match removal did the work: the record as it was, the copy kept.
    EXPECT_EQ(stored_debugger(m.sim), std::nullopt);
    EXPECT_EQ(m.sim.file_content(record), record_before);
    EXPECT_TRUE(m.sim.exists(folder + u"\\nevik-taskmgr-ui.exe"));
    EXPECT_TRUE(m.sim.exists(lock));
    EXPECT_EQ(m.sim.file_content(elsewhere),
              c.target_exists ? std::optional<std::string>("keep") : std::nullopt);
    // A link or a folder is left in place. Deleting and remaking the lock is reserved for ordinary
    // files with an unsuitable descriptor.
    EXPECT_TRUE(m.sim.journal().of<bool>(Call::set_delete_disposition).empty());
  }
}

// Locks made before they had a descriptor of their own inherited the
// folder's read for Users, so any user could open one without sharing and
// hold it against every restore. The restore makes the lock Users cannot
// open, and replaces one they can.
TEST(RestoreLock, AStandardUserCannotHoldTheLockAndTheRestoreStillTakesIt) {
  // Plays a standard user by swapping the token for one open, then puts the elevated one back, or
  // the restore that follows would stop with restoreNeedsAdmin. The handle closes on return, so
  // the try itself does not block the restore. The result is 0 when the open succeeds, 2 when
  // there is no file and 5 when access is denied.
  const auto user_holds_lock = [](sim::SimWindows& s) -> os::Win32Code {
    s.set_token(os::elevation_type::default_type, false);
    auto held = s.create_file(os::FileOpen{lock, os::access::generic_read, 0,
                                           os::disposition::open_existing, 0});
    s.set_token(os::elevation_type::full, true);
    return held ? os::error::success : held.error();
  };
  const struct {
    const char* name;
    std::function<void(sim::SimWindows&)> arrange;
    os::Win32Code user_before;  // a standard user's unshared open before the restore
    bool replaced;
  } cases[] = {
      {"no lock yet", [](auto&) {}, 2, false},
      {"a lock as the folder passes it on", [](auto& s) { s.put_file(lock, ""); }, 0, true},
      {"a lock with a null DACL",
       [](auto& s) {
         // A null DACL grants everyone access, unlike an empty one, which grants nobody. The
         // user's open therefore succeeds and the lock has to be replaced.
         s.put_file(lock, "");
         s.set_security(lock, u"O:BAG:BAD:NO_ACCESS_CONTROL");
       },
       0, true},
      {"a lock owned by a user",
       [](auto& s) {
         // The DACL already shuts the user out, hence 5, but an owner can rewrite the DACL of
         // their own file. The owner therefore counts as much as the entries, and this lock is
         // replaced too.
         s.put_file(lock, "");
         s.set_security(lock, u"O:S-1-5-21-1111-2222-3333-1001D:P(A;;FA;;;SY)(A;;FA;;;BA)");
       },
       5, true},
      {"a lock made by a restore",
       [](auto& s) {
         s.put_file(lock, "");
         s.set_security(lock, u"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)");
       },
       5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    put_record(m.sim, Phase::active);
    put_debugger(m.sim, launch_command());
    c.arrange(m.sim);
    EXPECT_EQ(user_holds_lock(m.sim), c.user_before);

    ASSERT_TRUE(restore_task_manager(m.system).has_value());
    EXPECT_EQ(record_state(m.sim), "restored");  // the record-based restore did the work
    EXPECT_EQ(user_holds_lock(m.sim), 5u);
    EXPECT_EQ(m.sim.security_of(lock),
              sim::Descriptor::of(u"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"));

    // The journal lists creations in order, so the dispositions tell the path taken: {4} for a
    // lock made or kept, {4, 1} for one opened, deleted and made anew.
    const auto creates = m.sim.journal().of<sim::SecuredCreate>(Call::create_file);
    std::vector<std::uint32_t> lock_dispositions;
    for (const sim::SecuredCreate& create : creates) {
      if (create.open.path == lock) lock_dispositions.push_back(create.open.disposition);
    }
    // OPEN_ALWAYS; a replacement is deleted through that handle and made
    // with CREATE_NEW.
    EXPECT_EQ(lock_dispositions,
              c.replaced ? (std::vector<std::uint32_t>{4, 1}) : (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(m.sim.journal().of<bool>(Call::set_delete_disposition),
              c.replaced ? std::vector<bool>{true} : std::vector<bool>{});

    // A second restore keeps the lock it made.
    put_record(m.sim, Phase::active);
    put_debugger(m.sim, launch_command());
    ASSERT_TRUE(restore_task_manager(m.system).has_value());
    EXPECT_EQ(record_state(m.sim), "restored");
    // The journal covers both restores, so an unchanged count means that the second one deleted
    // nothing.
    EXPECT_EQ(m.sim.journal().of<bool>(Call::set_delete_disposition).size(), c.replaced ? 1u : 0u);
  }
}

TEST_F(RestoreTest, InspectsProgramFilesAndTheFolderAndHoldsThemBeforeTakingTheLock) {
  put_record(sim, Phase::active);
  put_debugger(sim, launch_command());
  std::vector<os::Win32Code> renames;
  // Tries to rename the folder while the restore is changing the record. Code 32 shows that an
  // open handle pins the folder, so the path cannot be made to lead elsewhere midway.
  sim.on_call(Call::move_file, [&] {
    renames.push_back(error_of(sim.move_file(folder, u"C:\\Program Files\\Moved", 0)));
  });
  ASSERT_TRUE(restore().has_value());
  ASSERT_FALSE(renames.empty());
  EXPECT_EQ(renames.front(), 32u);  // the folder is held
  ASSERT_GE(sim.file_opens().size(), 3u);
  EXPECT_EQ(sim.file_opens()[0].path, u"C:\\Program Files");
  EXPECT_EQ(sim.file_opens()[1].path, folder);
  EXPECT_EQ(sim.file_opens()[2].path, lock);
}

TEST_F(RestoreTest, ASuccessfulRestoreRemovesLeftoversAndWindowCopiesAndKeepsTheRest) {
  put_record(sim, Phase::active);
  put_debugger(sim, launch_command());
  // GlobalFlag, unlike UseFilter, does not stop the record-based restore. It also shows that the
  // key survives when Debugger goes, as it still holds a value of someone else's.
  sim.put_registry_value(ifeo_key, u"GlobalFlag", 4, {2, 0, 0, 0});
  // The content must be the bare name for the cleanup to accept it. The table's row with a line
  // break after the same name is the one that cannot be removed.
  sim.put_file(probe_record, "nevik-taskmgr-probe.exe");
  put_all(sim, {u"nevik-taskmgr-probe.exe", u"nevik-taskmgr-ui.exe", u"nevik-taskmgr-ui.old-2.exe",
                u"nevik-taskmgr-ui.old-10.exe", u"nevik-taskmgr-recover.exe"});
  ASSERT_TRUE(restore().has_value());

  // Of the numbered copies, old-2 is removed and old-10 stays, so the cleanup does not take every
  // name that merely begins like a window copy.
  EXPECT_EQ(left(sim),
            (std::vector<std::u16string>{
                u"install.lock", u"nevik-taskmgr-launcher.exe", u"nevik-taskmgr-recover.exe",
                u"nevik-taskmgr-ui.old-10.exe", u"taskmgr-recovery.json"}));
  EXPECT_EQ(record_state(sim), "restored");
  EXPECT_EQ(stored_debugger(sim), std::nullopt);
  EXPECT_TRUE(sim.registry_key_exists(ifeo_key));
  EXPECT_EQ(sim.registry_value_count(ifeo_key), 1u);  // GlobalFlag
}

TEST_F(RestoreTest, TheRecordMovesToRestoringBeforeTheKeyChangesAndToRestoredAfter) {
  put_record(sim, Phase::active);
  put_debugger(sim, launch_command());
  std::vector<std::string> at_delete;
  // Samples the phase at the moment of deletion. If the run broke off there, the record would say
  // restoring, a phase from which the table shows a later restore can finish.
  sim.on_call(Call::reg_delete_value, [&] { at_delete.push_back(record_state(sim)); });
  ASSERT_TRUE(restore().has_value());
  EXPECT_EQ(at_delete, std::vector<std::string>{"restoring"});
  EXPECT_EQ(record_state(sim), "restored");
  EXPECT_EQ(sim.journal().of<sim::MoveRecord>(Call::move_file).size(), 2u);
}

TEST_F(RestoreTest, ARestoredRecordAndACleanKeyWriteNothing) {
  put_record(sim, Phase::restored);
  ASSERT_TRUE(restore().has_value());
  EXPECT_TRUE(sim.journal().of<sim::MoveRecord>(Call::move_file).empty());
  // The lock is still taken on a run with nothing to do, so it is the one file that may be
  // created.
  for (const sim::SecuredCreate& create : sim.journal().of<sim::SecuredCreate>(Call::create_file)) {
    EXPECT_EQ(create.open.path, lock);
  }
  EXPECT_EQ(sim.journal().count(Call::reg_set_value) + sim.journal().count(Call::reg_delete_value), 0);
}

TEST_F(RestoreTest, AfterAFallbackTheWindowCopiesStay) {
  put_record(sim, Phase::active);
  put_debugger(sim, launch_command());
  put_all(sim, {u"nevik-taskmgr-ui.exe"});
  sim.set_security(folder, user_owned);
  ASSERT_TRUE(restore().has_value());
  EXPECT_EQ(stored_debugger(sim), std::nullopt);
  EXPECT_TRUE(sim.exists(folder + u"\\nevik-taskmgr-ui.exe"));
  // The folder's owner is checked before the lock is made, so the failed attempt leaves no lock
  // file behind.
  EXPECT_FALSE(sim.exists(lock));
  // The copies are not even searched for, because that cleanup belongs to a successful
  // record-based restore.
  EXPECT_TRUE(sim.journal().of<sim::FileSearchRequest>(Call::find_first_file).empty());
}

// ---- The exact-match removal ----

// What the removal does to the key from `first` on, a step for each run of
// calls: an open for query alone or for a change, a read of Debugger (however
// many queries ifeo_key makes of it), its deletion. How each step is made is
// pinned in ifeo_key_test.cc.
std::vector<std::string> removal_steps(const sim::SimWindows& s, std::size_t first) {
  std::vector<std::string> steps;
  const auto calls = s.recorded_calls();
  for (std::size_t i = first; i < calls.size(); ++i) {
    const auto& r = calls[i];
    std::string step;
    if (r.call == Call::reg_open_key) {
      EXPECT_EQ(r.key, ifeo_key);
      EXPECT_EQ(r.options, 0u);
      // Access 1 has no KEY_SET_VALUE bit and counts as a query; access 3 has it and counts as a
      // change.
      step = (r.access & 0x2u) != 0 ? "open for a change" : "open for query";  // KEY_SET_VALUE
    } else if (r.call == Call::reg_query_value_size || r.call == Call::reg_query_value) {
      EXPECT_EQ(r.value_name, u"Debugger");
      step = "read";
    } else if (r.call == Call::reg_delete_value) {
      EXPECT_EQ(r.value_name, u"Debugger");
      step = "delete";
    } else {
      // Other calls, such as the flush, add no step and do not end a run of equal ones.
      continue;
    }
    // Folds neighbours together: a size query followed by a value query gives a single "read".
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  return steps;
}

TEST_F(RestoreTest, TheRemovalReadsTwiceBeforeDeletingAndVerifiesAfter) {
  put_debugger(sim, launch_command());
  sim.set_security(folder, user_owned);  // the record-based restore stops at once
  ASSERT_TRUE(restore().has_value());
  EXPECT_EQ(stored_debugger(sim), std::nullopt);
  // The elevation test's token calls come first; the rest is the removal.
  const std::size_t calls = sim.recorded_calls().size();
  std::size_t first = 0;
  while (first < calls && sim.recorded_calls()[first].call != Call::reg_open_key) ++first;
  ASSERT_LT(first, calls);
  // Its own first open asks KEY_QUERY_VALUE alone.
  EXPECT_EQ(sim.recorded_calls()[first].access, 1u);
  EXPECT_EQ(removal_steps(sim, first),
            (std::vector<std::string>{"open for query", "read", "open for a change", "read",
                                      "delete", "read"}));
}

TEST_F(RestoreTest, TheRemovalLeavesAValueThatChangedBeforeItsSecondRead) {
  put_debugger(sim, launch_command());
  sim.set_security(folder, user_owned);
  sim.on_call(
      Call::reg_open_key, [&] { put_debugger(sim, other_tool()); }, 2);  // access 3
  // Finding another tool's value on the second read is a success, not an error, since nothing of
  // this program's is left to remove.
  ASSERT_TRUE(restore().has_value());
  EXPECT_EQ(stored_debugger(sim), other_tool());
  EXPECT_EQ(sim.journal().count(Call::reg_delete_value), 0);
}

TEST_F(RestoreTest, TheRemovalsOwnFailuresAreTheResult) {
  struct Failure {
    const char* name;
    std::function<void(sim::SimWindows&)> arrange;
    TaskmgrError error;
    const char* text;
  };
  // Each fault is aimed at the removal and not at the attempt before it. The read fault, for
  // instance, hits the second value query, because the first belongs to the record-based restore,
  // whose failure would be made good and go unreported.
  const Failure failures[] = {
      {"the value is back right after its deletion",
       [](auto& s) { s.on_call(Call::reg_flush_key, [&s] { put_debugger(s, launch_command()); }); },
       TaskmgrError::of(Kind::modified), "IFEO configuration modified externally"},
      {"the writable open refused",
       [](auto& s) {
         // The open with access 1 still passes, so the removal reads the launch command and fails
         // only when it asks to write.
         s.set_registry_filter([](const sim::RecordedCall& r) {
           return r.call == Call::reg_open_key && r.access == 3;
         });
       },
       TaskmgrError::registry_call_failed(RegistryCall::open(3), 5),
       "(access denied; code=5 (0x00000005))"},
      {"the deletion refused (also in the record-based restore)",
       [](auto& s) {
         // With a record, both paths reach the deletion and both are refused. The error returned
         // is that of the removal, which ran last.
         put_record(s, Phase::active);
         s.set_registry_filter(
             [](const sim::RecordedCall& r) { return r.call == Call::reg_delete_value; });
       },
       TaskmgrError::registry_call_failed(RegistryCall::of(RegistryCall::Op::deleteValue), 5),
       "(access denied; code=5 (0x00000005))"},
      {"the flush fails", [](auto& s) { s.fail_always(Call::reg_flush_key, 1450); },
       TaskmgrError::registry_call_failed(RegistryCall::of(RegistryCall::Op::flush), 1450),
       "(native failure; code=1450 (0x000005aa))"},
      {"the key cannot be read", [](auto& s) { s.fail(Call::reg_query_value, 1450, 2); },
       TaskmgrError::registry_call_failed(RegistryCall::of(RegistryCall::Op::queryValue), 1450),
       "(native failure; code=1450 (0x000005aa))"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    Machine m;
    put_debugger(m.sim, launch_command());
    f.arrange(m.sim);
    const auto result = restore_task_manager(m.system);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), f.error);
    EXPECT_EQ(result.error().technical_text(), f.text);
  }
}

}  // namespace
}  // namespace nevik::taskmgr
