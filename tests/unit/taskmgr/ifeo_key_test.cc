/*
 * Checks how Task Manager's Debugger value is observed, replaced and deleted, against a simulated
 * machine that records the platform calls made on it. A test prepares the simulated key, runs an
 * observation or a change, and then compares both the stored value and the recorded calls, so the
 * order and parameters of the calls are part of what is fixed here. When an elevated change is
 * refused with code 5, a diagnosis with an access check follows, and its cause appears in the
 * error and in the note beside it. The fault sweep at the end first records the calls of a change
 * and then replays it once for each of them, with that call failing. Table-driven tests build a
 * new machine for each case, so nothing carries over between cases.
 */
#include "taskmgr/ifeo_key.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "contract/registry_printers.h"
#include "contract/registry_values.h"
#include "sim_fixture.h"
#include "taskmgr/ifeo_sim.h"
#include "text/utf.h"

namespace nevik::taskmgr {
namespace {

using sim::Call;
using Op = RegistryCall::Op;

using testing::launch_command;
using testing::put_debugger;
using testing::stored_debugger;
using testing::utf16_bytes;
using testing::utf16_terminated;
const std::u16string& key_path = testing::ifeo_key_path;
const std::u16string& parent_path = testing::ifeo_parent_path;
constexpr std::uint32_t hklm = 0x80000002;
// Differs from 5, the access denied code, so an injected failure is reported as it is and does not
// start the diagnosis of a refusal.
constexpr std::uint32_t any_failure = 1450;  // ERROR_NO_SYSTEM_RESOURCES

// Must differ from launch_command(), or a test that replaces one with the other could not tell
// which is stored. This one is 35 UTF-16 units and a terminator, 72 bytes, against 156 bytes for
// launch_command().
const Value other_command{1, utf16_terminated(u"\"C:\\Other\\other.exe\" --task-manager")};

// The error of a failed change has two layers: entryChangeFailed around the call that failed with
// its code. An observation reports the inner layer alone, and a refusal whose cause is known puts
// one more layer around this one.
TaskmgrError call_failed(RegistryCall api, std::uint32_t code) {
  return TaskmgrError::wrapping(TaskmgrError::Kind::entryChangeFailed,
                                TaskmgrError::registry_call_failed(api, code));
}

// The records of one kind of call, in order.
std::vector<sim::RecordedCall> calls_of(const sim::SimWindows& sim, Call call) {
  std::vector<sim::RecordedCall> found;
  for (const auto& r : sim.recorded_calls()) {
    if (r.call == call) found.push_back(r);
  }
  return found;
}

// Drops the arguments and keeps the kinds in order, so that a whole run can be compared with a
// list, or walked through call by call in the fault sweep.
std::vector<Call> call_sequence(const sim::SimWindows& sim) {
  std::vector<Call> sequence;
  for (const auto& r : sim.recorded_calls()) sequence.push_back(r.call);
  return sequence;
}

// The token set here also decides whether code 5 is diagnosed: a test that wants a plain refusal
// has to set a limited token itself.
class IfeoKeyTest : public testing::SimTest {
 protected:
  // Changing the key needs an elevated administrator.
  IfeoKeyTest() { sim.set_token(os::elevation_type::full, true); }

  // Keeps the failure's note in `note`.
  std::expected<void, TaskmgrError> change(const std::optional<Value>& value) {
    auto changed = change_debugger_value(system, value);
    if (changed) {
      // Cleared on success, so a note seen after a change belongs to that change and not to an
      // earlier failed one.
      note.reset();
      return {};
    }
    note = changed.error().note;
    return std::unexpected(std::move(changed.error().error));
  }
  // Refuses every later call of this kind with code 5 until another filter takes its place.
  // sim.fail, by contrast, is used up by a single call.
  void refuse(Call call) {
    sim.set_registry_filter([call](const sim::RecordedCall& r) { return r.call == call; });
  }

  std::optional<RegistryNote> note;
};

// ---- Observing ----

TEST_F(IfeoKeyTest, MissingKeyIsTheCleanKey) {
  const auto observed = observe_ifeo_key(system);
  ASSERT_TRUE(observed.has_value());
  // A missing key is not an error. It gives the same result as a key that exists but is empty: no
  // Debugger value, and false for the flag.
  EXPECT_EQ(*observed, Observation{});
  EXPECT_FALSE(sim.registry_key_exists(key_path));

  // With no key there is nothing to enumerate or query, so the observation ends after the open.
  ASSERT_EQ(sim.recorded_calls().size(), 1u);
  const sim::RecordedCall open = sim.recorded_calls()[0];
  EXPECT_EQ(open.call, Call::reg_open_key);
  EXPECT_EQ(open.root, hklm);
  EXPECT_EQ(open.key, key_path);
  EXPECT_EQ(open.options, 0u);
  EXPECT_EQ(open.access, 9u);
}

TEST_F(IfeoKeyTest, ObservationOfDebuggerSubkeysAndUseFilter) {
  const Value bare{1, utf16_bytes(u"abc")};  // stored without a terminator
  // Three bytes are one and a half UTF-16 units. The value has to come back byte for byte, so
  // reading it must not decode or round it.
  const Value odd{1, {0x61, 0x00, 0x62}};
  struct Case {
    const char* name;
    std::function<void(sim::SimWindows&)> set_up;
    // The second member is true when the key has a subkey or a UseFilter value, and it is
    // independent of Debugger: the last case has both.
    Observation expected;
  };
  const Case cases[] = {
      {"empty key", [](auto& s) { s.put_registry_key(key_path); }, {std::nullopt, false}},
      {"launch command",
       [](auto& s) { s.put_registry_value(key_path, u"Debugger", 1, launch_command().bytes); },
       {launch_command(), false}},
      {"no terminator",
       [&](auto& s) { s.put_registry_value(key_path, u"Debugger", 1, bare.bytes); },
       {bare, false}},
      {"odd length",
       [&](auto& s) { s.put_registry_value(key_path, u"Debugger", 1, odd.bytes); },
       {odd, false}},
      {"expand string",
       [](auto& s) { s.put_registry_value(key_path, u"Debugger", 2, launch_command().bytes); },
       {Value{2, launch_command().bytes}, false}},
      {"subkey only", [](auto& s) { s.put_registry_key(key_path + u"\\0"); }, {std::nullopt, true}},
      {"UseFilter REG_DWORD 0",
       [](auto& s) {
         // A stored zero still gives true. The presence of UseFilter decides and not its content,
         // as the next case shows with no data at all.
         s.put_registry_value(key_path, u"UseFilter", 4, {0, 0, 0, 0});
       },
       {std::nullopt, true}},
      {"UseFilter empty REG_NONE",
       [](auto& s) { s.put_registry_value(key_path, u"UseFilter", 0, {}); },
       {std::nullopt, true}},
      {"Debugger and subkey",
       [](auto& s) {
         s.put_registry_value(key_path, u"Debugger", 1, launch_command().bytes);
         s.put_registry_key(key_path + u"\\filter");
       },
       {launch_command(), true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A machine of its own for each case, so that a value or subkey of an earlier case cannot turn
    // up in a later one.
    testing::FreshSim run;
    c.set_up(run.sim);
    const auto observed = observe_ifeo_key(run.system);
    ASSERT_TRUE(observed.has_value());
    EXPECT_EQ(*observed, c.expected);
  }
}

TEST_F(IfeoKeyTest, ObservePassesTheFixedParameters) {
  put_debugger(sim, launch_command());
  ASSERT_TRUE(observe_ifeo_key(system).has_value());

  // Putting the value in place through the simulator leaves no record, so the sequence begins with
  // the open. Debugger takes two calls, one for the size and one for the data. UseFilter is
  // missing here and ends at its size query.
  EXPECT_EQ(call_sequence(sim),
            (std::vector<Call>{Call::reg_open_key, Call::reg_enum_key, Call::reg_query_value_size,
                               Call::reg_query_value, Call::reg_query_value_size}));
  const auto r = sim.recorded_calls();
  EXPECT_EQ(r[0].access, 9u);
  // Index 0 is enough to learn whether there is any subkey. Registry key names have at most 255
  // characters, so a buffer of 256 holds the longest one with its terminator.
  EXPECT_EQ(r[1].index, 0u);
  EXPECT_EQ(r[1].size, 256u);
  EXPECT_EQ(r[2].value_name, u"Debugger");
  EXPECT_EQ(r[3].value_name, u"Debugger");
  EXPECT_EQ(r[3].size, 156u);  // the size that the first query reported
  EXPECT_EQ(r[4].value_name, u"UseFilter");
}

TEST_F(IfeoKeyTest, ValuesUpTo16384BytesAreRead) {
  // The limit is inclusive: 16384 bytes are read, and one byte more is refused.
  const Value longest{1, std::vector<std::uint8_t>(16384, 0x41)};
  put_debugger(sim, longest);
  const auto observed = observe_ifeo_key(system);
  ASSERT_TRUE(observed.has_value());
  EXPECT_EQ(observed->debugger, longest);

  put_debugger(sim, Value{1, std::vector<std::uint8_t>(16385, 0x41)});
  // Taken before the observation of the oversized value. If the count is the same afterwards, the
  // refusal rests on the reported size alone and no large buffer was read.
  const int reads = sim.journal().count(Call::reg_query_value);
  EXPECT_EQ(observe_ifeo_key(system).error(), RegistryFailure::value_too_long());
  EXPECT_EQ(sim.journal().count(Call::reg_query_value), reads);  // never read
  EXPECT_EQ(observe_ifeo_key_or_error(system).error(),
            TaskmgrError::of(TaskmgrError::Kind::valueTooLong));

  // UseFilter is held to the same limit.
  sim.put_registry_value(key_path, u"Debugger", 1, longest.bytes);
  // Debugger was put back to an allowed size just above because it is queried before UseFilter.
  // Left at 16385 bytes it would give the same error itself, and UseFilter would not be tested.
  sim.put_registry_value(key_path, u"UseFilter", 3, std::vector<std::uint8_t>(16385, 0));
  EXPECT_EQ(observe_ifeo_key(system).error(), RegistryFailure::value_too_long());
}

TEST_F(IfeoKeyTest, ValueChangedBetweenTheTwoQueries) {
  put_debugger(sim, launch_command());
  // Another program rewrites the value just before it is read.
  std::vector<std::uint8_t> replacement;
  // The filter serves as a hook here: it runs before the call is carried out, and returning false
  // lets the call through. The size query has already reported 156 bytes by then.
  sim.set_registry_filter([&](const sim::RecordedCall& r) {
    if (r.call == Call::reg_query_value)
      sim.put_registry_value(key_path, u"Debugger", 2, replacement);
    return false;
  });

  // 158 bytes do not fit the 156 that the size query reported, so the read fails with 234. The
  // observation does not start again: a second round would find 158 bytes both times and succeed.
  replacement = std::vector<std::uint8_t>(158, 0x41);  // grew: does not fit
  EXPECT_EQ(observe_ifeo_key(system).error(),
            RegistryFailure::failed_call(RegistryCall::of(Op::queryValue), 234));

  put_debugger(sim, launch_command());
  // Type and length both come from the read itself. The result is type 2 with three bytes, and the
  // 156 bytes of the size query leave no trailing rest.
  replacement = {1, 2, 3};  // shrank: only what was returned
  const auto observed = observe_ifeo_key(system);
  ASSERT_TRUE(observed.has_value());
  EXPECT_EQ(observed->debugger, (Value{2, {1, 2, 3}}));
}

TEST_F(IfeoKeyTest, ObserveFailuresNameTheCall) {
  struct Case {
    Call call;
    RegistryCall api;
  };
  // The size query and the read share one RegistryCall, so the error does not tell which of the
  // two failed.
  const Case cases[] = {
      {Call::reg_open_key, RegistryCall::open(9)},
      {Call::reg_enum_key, RegistryCall::of(Op::enumerate)},
      {Call::reg_query_value_size, RegistryCall::of(Op::queryValue)},
      {Call::reg_query_value, RegistryCall::of(Op::queryValue)},
  };
  // Needed for the last case: without a Debugger value the read is never reached, and its injected
  // failure would not take effect.
  put_debugger(sim, launch_command());
  for (const Case& c : cases) {
    sim.fail(c.call, any_failure);
    EXPECT_EQ(observe_ifeo_key(system).error(), RegistryFailure::failed_call(c.api, any_failure));
    // The first observation used up the injected failure, so it is set again for the second
    // function.
    sim.fail(c.call, any_failure);
    EXPECT_EQ(observe_ifeo_key_or_error(system).error(),
              TaskmgrError::registry_call_failed(c.api, any_failure));
  }
}

TEST(RegistryFailureTest, MapsToTheReplacementErrors) {
  EXPECT_EQ(RegistryFailure::failed_call(RegistryCall::open(3), 5).to_error(),
            TaskmgrError::registry_call_failed(RegistryCall::open(3), 5));
  EXPECT_EQ(RegistryFailure::value_too_long().to_error(),
            TaskmgrError::of(TaskmgrError::Kind::valueTooLong));
  // The one failure that changes its name on the way: still_present is reported as modified.
  EXPECT_EQ(RegistryFailure::still_present().to_error(),
            TaskmgrError::of(TaskmgrError::Kind::modified));
}

// ---- Opening and writing ----

TEST_F(IfeoKeyTest, OpenForWrite) {
  auto missing = open_ifeo_key_for_write(system);
  ASSERT_TRUE(missing.has_value());
  // The result has two layers. The outer one tells whether the call failed, the inner one whether
  // the key exists. A missing key is therefore a success with nothing in it, and the caller has to
  // check both.
  EXPECT_FALSE(missing->has_value());

  sim.put_registry_key(key_path);
  auto opened = open_ifeo_key_for_write(system);
  ASSERT_TRUE(opened.has_value() && opened->has_value());
  EXPECT_EQ(sim.open_object_count(), 1u);  // the caller's to close
  opened->reset();

  sim.fail(Call::reg_open_key, 5);
  EXPECT_EQ(open_ifeo_key_for_write(system).error(),
            RegistryFailure::failed_call(RegistryCall::open(3), 5));
  // The parameters are the same whether the key is missing or present.
  for (const auto& open : calls_of(sim, Call::reg_open_key)) {
    EXPECT_EQ(open.key, key_path);
    EXPECT_EQ(open.root, hklm);
    EXPECT_EQ(open.options, 0u);
    EXPECT_EQ(open.access, 3u);
  }
}

TEST_F(IfeoKeyTest, SetStoresTheExactBytesAndFlushes) {
  put_debugger(sim, other_command);
  // Has no terminator on purpose: a write that added one would store two bytes more than it was
  // given.
  const Value bare{1, utf16_bytes(u"\"C:\\A\\nevik-taskmgr-launcher.exe\" --task-manager")};
  ASSERT_TRUE(change(bare).has_value());
  EXPECT_EQ(stored_debugger(sim), bare);
  // An existing key is opened and never created again, and the flush comes last so that it covers
  // the write.
  EXPECT_EQ(call_sequence(sim),
            (std::vector<Call>{Call::reg_open_key, Call::reg_set_value, Call::reg_flush_key}));
  const sim::RecordedCall set = sim.recorded_calls()[1];
  EXPECT_EQ(set.value_name, u"Debugger");
  EXPECT_EQ(set.type, 1u);
  EXPECT_EQ(set.bytes, bare.bytes);
  EXPECT_FALSE(note.has_value());
}

TEST_F(IfeoKeyTest, SetCreatesAMissingKeyDeleteLeavesItMissing) {
  // Deleting from a missing key is done as soon as the open finds nothing. It makes no delete call
  // and no flush, and above all it does not create the key.
  ASSERT_TRUE(change(std::nullopt).has_value());
  EXPECT_FALSE(sim.registry_key_exists(key_path));
  EXPECT_EQ(call_sequence(sim), std::vector<Call>{Call::reg_open_key});

  ASSERT_TRUE(change(launch_command()).has_value());
  EXPECT_EQ(stored_debugger(sim), launch_command());
  EXPECT_EQ(sim.registry_value_count(key_path), 1u);
  const auto created = calls_of(sim, Call::reg_create_key);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].root, hklm);
  EXPECT_EQ(created[0].key, key_path);
  EXPECT_EQ(created[0].options, 0u);  // REG_OPTION_NON_VOLATILE
  EXPECT_EQ(created[0].access, 3u);
  // This is the flush of the change that created the key. The delete before it had nothing to
  // flush.
  EXPECT_EQ(sim.journal().count(Call::reg_flush_key), 1);
}

// The key the change creates outlives a restart of Windows, which a key
// of the same name created volatile does not.
TEST_F(IfeoKeyTest, TheCreatedKeyOutlivesARestart) {
  {
    // Options 1 makes the key volatile, where the change passes 0. This half shows that the
    // simulated restart really drops such a key, without which the second half would prove
    // nothing. The braces close the handle before the restart.
    auto passing = system.registry.create_key(os::RootKey::local_machine, key_path, 1, 3);
    ASSERT_TRUE(passing.has_value());
  }
  sim.reboot_registry();
  ASSERT_FALSE(sim.registry_key_exists(key_path));

  ASSERT_TRUE(change(launch_command()).has_value());
  sim.reboot_registry();
  EXPECT_EQ(stored_debugger(sim), launch_command());
}

TEST_F(IfeoKeyTest, DeleteSucceedsWhetherOrNotTheValueIsThereAndFlushes) {
  put_debugger(sim, launch_command());
  // A neighbour that has to survive: the delete takes out the Debugger value alone and leaves the
  // key and its other values.
  sim.put_registry_value(key_path, u"UseFilter", 4, {1, 0, 0, 0});
  ASSERT_TRUE(change(std::nullopt).has_value());
  EXPECT_FALSE(stored_debugger(sim).has_value());
  EXPECT_TRUE(sim.registry_value(key_path, u"UseFilter").has_value());

  ASSERT_TRUE(change(std::nullopt).has_value());
  ASSERT_EQ(calls_of(sim, Call::reg_delete_value).size(), 2u);
  // The second delete finds no value and gets code 2, which counts as success. It is followed by a
  // flush all the same, hence two flushes for two changes.
  EXPECT_EQ(calls_of(sim, Call::reg_delete_value).back().result, 2u);
  EXPECT_EQ(sim.journal().count(Call::reg_flush_key), 2);
  for (const auto& deleted : calls_of(sim, Call::reg_delete_value)) {
    EXPECT_EQ(deleted.value_name, u"Debugger");
  }
}

// ---- Refusals ----

// A key whose DACL lets administrators read but not write.
constexpr std::u16string_view read_only_for_administrators = u"O:BAG:SYD:(A;CI;0x20019;;;BA)";

// The delete gets code 5 although the key's own descriptor allows it. The access check then grants
// the right, so the permissions cannot be the reason, and the cause is reported as blocked.
TEST_F(IfeoKeyTest, FilteredDeleteWhileElevatedIsBlocked) {
  put_debugger(sim, launch_command());
  refuse(Call::reg_delete_value);
  const auto changed = change(std::nullopt);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(),
            TaskmgrError::refused_with_cause(call_failed(RegistryCall::of(Op::deleteValue), 5),
                                             RefusalCause::blocked));
  EXPECT_EQ(changed.error().technical_text(), "(access denied; code=5 (0x00000005))");
  EXPECT_EQ(note, (RegistryNote{RegistryCall::of(Op::deleteValue), 5, RefusalCause::blocked}));
  EXPECT_EQ(stored_debugger(sim), launch_command());

  // The diagnosis, call by call.
  const auto r = sim.recorded_calls();
  // After the refused delete come two calls that test for elevation. Then the key is opened again
  // to read its descriptor, size first, and the process token is opened a second time, duplicated,
  // and checked against that descriptor.
  const std::vector<Call> expected{Call::reg_open_key,       Call::reg_delete_value,
                                   Call::open_process_token, Call::token_elevation,
                                   Call::reg_open_key,       Call::reg_key_security_size,
                                   Call::reg_key_security,   Call::open_process_token,
                                   Call::duplicate_token,    Call::access_check};
  ASSERT_EQ(call_sequence(sim), expected);
  EXPECT_EQ(r[4].key, key_path);
  // The descriptor is read through a handle of its own, because the access 3 of the first one does
  // not include 0x20000.
  EXPECT_EQ(r[4].access, 0x20000u);
  EXPECT_EQ(r[4].options, 0u);
  EXPECT_EQ(r[5].information, 7u);  // OWNER | GROUP | DACL
  EXPECT_EQ(r[6].information, 7u);
  // The default key descriptor takes 124 bytes: read into 128.
  EXPECT_EQ(r[6].size, 128u);
  EXPECT_EQ(r[7].access, 0xAu);  // TOKEN_QUERY | TOKEN_DUPLICATE
  EXPECT_EQ(r[8].level, 1u);     // SecurityIdentification
  // The right that the refused call needed, not the 3 that the key was opened with. Asking for
  // more could blame the permissions for a right the delete does not use.
  EXPECT_EQ(r[9].desired, 2u);
  EXPECT_EQ(r[9].mapping, (os::GenericMapping{0x20019, 0x20006, 0x20019, 0xF003F}));
  EXPECT_EQ(r[9].size, 256u);
  // The whole 128-byte buffer is handed to the check, not just the 124 bytes that the descriptor
  // fills.
  EXPECT_EQ(r[9].bytes.size(), 128u);
}

TEST_F(IfeoKeyTest, RefusalCauseFollowsTheAccessCheck) {
  struct Case {
    const char* name;
    std::function<void(sim::SimWindows&)> set_up;
    std::optional<Value> value;
    RegistryCall api;
    // The key whose descriptor is read: the Debugger key itself, or its parent when the key could
    // not be created.
    std::u16string checked_key;
    // Follows from the refused call: 2 for set and delete, 1 for flush, 3 for the open and 4 for
    // the create.
    std::uint32_t desired;
    // blocked when the access check grants the right that was refused, permissions when the
    // descriptor itself denies it.
    RefusalCause cause;
  };
  const auto filter = [](Call call) {
    return [call](sim::SimWindows& s) {
      // Stores a value, and with it the key, so that the change gets past the open and reaches the
      // call to be refused.
      s.put_registry_value(key_path, u"Debugger", 1, other_command.bytes);
      s.set_registry_filter([call](const sim::RecordedCall& r) { return r.call == call; });
    };
  };
  const Case cases[] = {
      {"set filtered", filter(Call::reg_set_value), launch_command(),
       RegistryCall::of(Op::setValue), key_path, 2, RefusalCause::blocked},
      {"delete filtered", filter(Call::reg_delete_value), std::nullopt,
       RegistryCall::of(Op::deleteValue), key_path, 2, RefusalCause::blocked},
      {"flush filtered", filter(Call::reg_flush_key), launch_command(), RegistryCall::of(Op::flush),
       key_path, 1, RefusalCause::blocked},
      {"open filtered",
       [](sim::SimWindows& s) {
         s.put_registry_key(key_path);
         // Refuses only the open for writing. The diagnosis opens the same key with 0x20000, and a
         // filter on every open would keep it from reading the descriptor.
         s.set_registry_filter([](const sim::RecordedCall& r) {
           return r.call == Call::reg_open_key && r.access == 3;
         });
       },
       launch_command(), RegistryCall::open(3), key_path, 3, RefusalCause::blocked},
      {"open denied by the DACL",
       [](sim::SimWindows& s) {
         s.set_registry_key_security(key_path, read_only_for_administrators);
       },
       std::nullopt, RegistryCall::open(3), key_path, 3, RefusalCause::permissions},
      // A missing key is checked against its parent, for the right to create subkeys.
      {"create filtered", filter(Call::reg_create_key), launch_command(), RegistryCall::create(3),
       parent_path, 4, RefusalCause::blocked},
      {"create denied by the parent's DACL",
       [](sim::SimWindows& s) {
         s.set_registry_key_security(parent_path, read_only_for_administrators);
       },
       launch_command(), RegistryCall::create(3), parent_path, 4, RefusalCause::permissions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FreshSim run;
    run.sim.set_token(os::elevation_type::full, true);
    c.set_up(run.sim);
    // The set-up of a create case may have made the key along with a value. It has to be gone
    // again, or the change would open it and never call create.
    if (c.api.op == Op::create) run.sim.delete_registry_key(key_path);
    const auto changed = change_debugger_value(run.system, c.value);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().error,
              TaskmgrError::refused_with_cause(call_failed(c.api, 5), c.cause));
    EXPECT_EQ(changed.error().note, (RegistryNote{c.api, 5, c.cause}));
    const auto checks = calls_of(run.sim, Call::access_check);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].desired, c.desired);
    // The change's own open comes first and the one of the diagnosis last, so the last record
    // shows which descriptor was checked.
    const auto opens = calls_of(run.sim, Call::reg_open_key);
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens.back().key, c.checked_key);
    EXPECT_EQ(opens.back().access, 0x20000u);
  }
}

TEST_F(IfeoKeyTest, NoCauseWithoutElevationOrForOtherCodes) {
  put_debugger(sim, launch_command());
  // Not elevated: the refusal is reported as it is, and no token is duplicated.
  sim.set_token(os::elevation_type::limited, false);
  refuse(Call::reg_open_key);
  const auto changed = change(std::nullopt);
  EXPECT_EQ(changed.error(), call_failed(RegistryCall::open(3), 5));
  EXPECT_EQ(note, (RegistryNote{RegistryCall::open(3), 5, std::nullopt}));
  EXPECT_EQ(sim.journal().count(Call::duplicate_token), 0);
  EXPECT_EQ(sim.journal().count(Call::access_check), 0);

  // Elevated, a failure other than access denied is not diagnosed at all.
  sim.set_token(os::elevation_type::full, true);
  // Without this the open would still be refused, and the change would never reach the delete that
  // is to fail next.
  sim.set_registry_filter(nullptr);
  sim.fail(Call::reg_delete_value, any_failure);
  EXPECT_EQ(change(std::nullopt).error(),
            call_failed(RegistryCall::of(Op::deleteValue), any_failure));
  EXPECT_EQ(sim.journal().count(Call::open_process_token), 1);  // only the first change's elevation test
}

TEST_F(IfeoKeyTest, TheNoteIsTheFailedCallOfThatChange) {
  put_debugger(sim, launch_command());
  ASSERT_TRUE(change(std::nullopt).has_value());
  EXPECT_FALSE(note.has_value());

  sim.fail(Call::reg_set_value, any_failure);
  EXPECT_FALSE(change(other_command).has_value());
  EXPECT_EQ(note, (RegistryNote{RegistryCall::of(Op::setValue), any_failure, std::nullopt}));
  // This refusal is diagnosed and the failure before it was not, so the two notes differ in call,
  // code and cause. A note kept from the earlier change would show.
  refuse(Call::reg_flush_key);
  EXPECT_FALSE(change(other_command).has_value());
  EXPECT_EQ(note, (RegistryNote{RegistryCall::of(Op::flush), 5, RefusalCause::blocked}));
}

// ---- Fault sweep ----

// A change, run once for every platform call it makes with that call failing.
struct Scenario {
  const char* name;
  std::function<void(sim::SimWindows&)> set_up;
  std::optional<Value> value;
  std::optional<Value> before;  // the Debugger value before the change
  // The error of the change when nothing is injected, or none for success.
  std::optional<TaskmgrError> unfaulted;
};

// The first run injects nothing and records the calls. Each call then gets a new machine with the
// same set-up, on which only that call fails. Whichever call it is, the change must report an
// error and a note, and the stored value must match how far the change got.
TEST(IfeoKeyFaultSweep, EveryCallOfAChangeFailingOnce) {
  const auto elevated = [](sim::SimWindows& s) { s.set_token(os::elevation_type::full, true); };
  const Scenario scenarios[] = {
      {"replace",
       [&](auto& s) {
         elevated(s);
         s.put_registry_value(key_path, u"Debugger", 1, other_command.bytes);
       },
       launch_command(), other_command, std::nullopt},
      {"create", elevated, launch_command(), std::nullopt, std::nullopt},
      {"delete",
       [&](auto& s) {
         elevated(s);
         s.put_registry_value(key_path, u"Debugger", 1, launch_command().bytes);
       },
       std::nullopt, launch_command(), std::nullopt},
      {"delete blocked",
       [&](auto& s) {
         elevated(s);
         s.put_registry_value(key_path, u"Debugger", 1, launch_command().bytes);
         // The refusal brings the diagnosis into the recorded sequence, so the sweep also fails
         // each of its calls.
         s.set_registry_filter(
             [](const sim::RecordedCall& r) { return r.call == Call::reg_delete_value; });
       },
       std::nullopt, launch_command(),
       TaskmgrError::refused_with_cause(call_failed(RegistryCall::of(Op::deleteValue), 5),
                                        RefusalCause::blocked)},
  };
  // What the change reports when `call` fails with any_failure.
  const auto expected_error = [](const Scenario& s, Call call) -> TaskmgrError {
    switch (call) {
      case Call::reg_open_key:
        break;
      case Call::reg_create_key:
        return call_failed(RegistryCall::create(3), any_failure);
      case Call::reg_set_value:
        return call_failed(RegistryCall::of(Op::setValue), any_failure);
      // Holds for the blocked scenario too: the injected code takes the place of the filter's 5,
      // so no diagnosis follows and no cause is given.
      case Call::reg_delete_value:
        return call_failed(RegistryCall::of(Op::deleteValue), any_failure);
      case Call::reg_flush_key:
        return call_failed(RegistryCall::of(Op::flush), any_failure);
      // Only the blocked scenario makes calls that end up here, so `unfaulted` is set. Its nested
      // error is the same refusal without the outer layer that carries the cause.
      default:
        // A call of the diagnosis: the refusal stays, without a cause.
        return *s.unfaulted->nested_error();
    }
    return call_failed(RegistryCall::open(3), any_failure);
  };

  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    std::vector<Call> sequence;
    {
      testing::FreshSim run;
      scenario.set_up(run.sim);
      const auto changed = change_debugger_value(run.system, scenario.value);
      if (scenario.unfaulted) {
        ASSERT_FALSE(changed.has_value());
        ASSERT_EQ(changed.error().error, *scenario.unfaulted);
      } else {
        ASSERT_TRUE(changed.has_value());
      }
      sequence = call_sequence(run.sim);
    }
    std::map<Call, int> seen;
    for (const Call call : sequence) {
      // Counts from 1 within each kind of call, which is how fail() picks its target. The blocked
      // scenario opens the process token twice, for example, and the two runs fail number 1 and
      // number 2.
      const int nth = ++seen[call];
      SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(call) << " #" << nth);
      testing::FreshSim run;
      scenario.set_up(run.sim);
      run.sim.fail(call, any_failure, nth);
      const auto changed = change_debugger_value(run.system, scenario.value);
      ASSERT_FALSE(changed.has_value());
      // The second open is the diagnosis's.
      const TaskmgrError expected = call == Call::reg_open_key && nth > 1
                                        ? *scenario.unfaulted->nested_error()
                                        : expected_error(scenario, call);
      EXPECT_EQ(changed.error().error, expected) << changed.error().error.technical_text();
      ASSERT_TRUE(changed.error().note.has_value());
      // Only a failed flush comes after the change itself.
      const auto after = stored_debugger(run.sim);
      // By the time of the flush the value is already written or removed, and a failed flush does
      // not undo that. The caller gets an error although the new state is stored.
      if (call == Call::reg_flush_key) {
        EXPECT_EQ(after, scenario.value);
      } else {
        EXPECT_EQ(after, scenario.before);
      }
      // Only the create scenario starts without a value. When its open or create fails there is no
      // key, but when the set fails the key just created stays behind without a Debugger value.
      if (!scenario.before && call != Call::reg_flush_key) {
        EXPECT_EQ(run.sim.registry_key_exists(key_path),
                  call != Call::reg_open_key && call != Call::reg_create_key);
      }
    }
    // Guards against a sweep that recorded next to nothing and so tested nothing. The replace and
    // delete scenarios are the shortest, with three calls each: open, set or delete, flush.
    EXPECT_GE(sequence.size(), 3u);
  }
}

}  // namespace
}  // namespace nevik::taskmgr
