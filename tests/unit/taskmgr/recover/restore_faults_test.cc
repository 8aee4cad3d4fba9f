// Fault sweeps over the restore: every platform call of a run failing once,
// in a fresh machine each time.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "contract/registry_printers.h"
#include "restore_machine.h"
#include "taskmgr/entrypoints/recover/restore.h"

namespace nevik::taskmgr {
namespace {

using sim::Call;
using Kind = TaskmgrError::Kind;
using namespace restore_machine;

constexpr std::uint32_t any_failure = 1450;  // ERROR_NO_SYSTEM_RESOURCES

struct Outcome {
  std::expected<void, TaskmgrError> result;
  std::vector<Call> calls;
  std::vector<sim::RecordedCall> recorded;
  bool debugger_left = false;  // Debugger still in the key afterwards
};

// One machine set up by `arrange`, with the `failing`-th call (from 0) of
// `baseline` failing, if any. Every run must end with nothing open, the
// lock free again, no staging file, and the record (if any) a whole record.
Outcome run_restore(const std::function<void(sim::SimWindows&)>& arrange,
                    std::optional<std::size_t> failing = std::nullopt,
                    const std::vector<Call>& baseline = {}) {
  Machine m;
  arrange(m.sim);
  if (failing) {
    const Call kind = baseline[*failing];
    const auto nth = std::count(baseline.begin(),
                                baseline.begin() + static_cast<std::ptrdiff_t>(*failing) + 1, kind);
    m.sim.fail(kind, any_failure, static_cast<int>(nth));
  }
  const std::size_t before = m.sim.journal().calls().size();
  Outcome run{
      restore_task_manager(m.system), {}, m.sim.recorded_calls(), stored_debugger(m.sim).has_value()};
  // The calls that a failure can be injected into, in order.
  const std::vector<Call> all = m.sim.journal().calls();
  std::copy_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
               std::back_inserter(run.calls), sim::can_fail);

  EXPECT_EQ(m.sim.open_object_count(), 0u) << m.sim.describe_open_objects();
  if (m.sim.exists(lock)) {
    auto taken = m.sim.create_file(
        os::FileOpen{lock, os::access::generic_write, 0, os::disposition::open_always, 0});
    EXPECT_TRUE(taken.has_value());
  }
  EXPECT_EQ(staging_files(m.sim), 0u);
  EXPECT_NE(record_state(m.sim), "corrupt");
  return run;
}

// The name of a call for a failure message.
std::string label(const std::vector<Call>& calls, std::size_t i) {
  return "call #" + std::to_string(i) + " (kind " + std::to_string(static_cast<int>(calls[i])) +
         ")";
}

// Token calls before the privileged folder is looked up belong to the
// elevation test: failing, the process counts as not elevated.
std::size_t folder_lookup(const std::vector<Call>& calls) {
  return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), Call::known_folder_path) -
                                  calls.begin());
}

TEST(RestoreFaults, EveryCallOfARecordBasedRestoreFailingOnce) {
  const auto arrange = [](sim::SimWindows& s) {
    put_record(s, Phase::active);
    put_debugger(s, launch_command());
    s.put_file(probe_record, "nevik-taskmgr-probe.exe");
    put_all(s, {u"nevik-taskmgr-probe.exe", u"nevik-taskmgr-ui.exe"});
    s.put_file(lock, "");  // as the folder passes it on, so the restore replaces it
  };
  const Outcome baseline = run_restore(arrange);
  ASSERT_TRUE(baseline.result.has_value());
  const std::vector<Call>& calls = baseline.calls;
  const std::size_t lookup = folder_lookup(calls);
  ASSERT_LT(lookup, calls.size());
  ASSERT_GT(calls.size(), 60u);

  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(label(calls, i));
    const Outcome run = run_restore(arrange, i, calls);
    const bool still_there = run.debugger_left;
    if (i < lookup) {
      EXPECT_EQ(run.result, std::unexpected(TaskmgrError::of(Kind::restoreNeedsAdmin)));
      EXPECT_TRUE(still_there);
    } else if (i == lookup) {
      EXPECT_EQ(run.result, std::unexpected(TaskmgrError::windows_failure(any_failure)));
      EXPECT_TRUE(still_there);
    } else {
      // Whatever failed in the record-based restore, the removal made it good.
      EXPECT_TRUE(run.result.has_value()) << run.result.error().technical_text();
      EXPECT_FALSE(still_there);
    }
  }
}

TEST(RestoreFaults, EveryCallOfAnExactMatchRemovalFailingOnce) {
  const auto arrange = [](sim::SimWindows& s) { put_debugger(s, launch_command()); };
  const Outcome baseline = run_restore(arrange);
  ASSERT_TRUE(baseline.result.has_value());
  const std::vector<Call>& calls = baseline.calls;
  const std::size_t lookup = folder_lookup(calls);

  // Where the removal begins: its open for query alone (access 1).
  int opens_before = 0;
  for (const auto& r : baseline.recorded) {
    if (r.call != Call::reg_open_key) continue;
    if (r.access == 1) break;
    ++opens_before;
  }
  std::size_t removal = 0;
  for (int seen = -1; removal < calls.size(); ++removal) {
    if (calls[removal] == Call::reg_open_key && ++seen == opens_before) break;
  }
  ASSERT_LT(removal, calls.size());
  // The removal's calls and the error each of them must give.
  using Op = RegistryCall::Op;
  const std::vector<std::pair<Call, TaskmgrError>> removal_failures{
      {Call::reg_open_key, TaskmgrError::registry_call_failed(RegistryCall::open(1), any_failure)},
      {Call::reg_query_value_size,
       TaskmgrError::registry_call_failed(RegistryCall::of(Op::queryValue), any_failure)},
      {Call::reg_query_value,
       TaskmgrError::registry_call_failed(RegistryCall::of(Op::queryValue), any_failure)},
      {Call::reg_open_key, TaskmgrError::registry_call_failed(RegistryCall::open(3), any_failure)},
      {Call::reg_query_value_size,
       TaskmgrError::registry_call_failed(RegistryCall::of(Op::queryValue), any_failure)},
      {Call::reg_query_value,
       TaskmgrError::registry_call_failed(RegistryCall::of(Op::queryValue), any_failure)},
      {Call::reg_delete_value,
       TaskmgrError::registry_call_failed(RegistryCall::of(Op::deleteValue), any_failure)},
      {Call::reg_flush_key,
       TaskmgrError::registry_call_failed(RegistryCall::of(Op::flush), any_failure)},
      {Call::reg_query_value_size,
       TaskmgrError::registry_call_failed(RegistryCall::of(Op::queryValue), any_failure)},
  };
  ASSERT_EQ(calls.size() - removal, removal_failures.size());
  constexpr std::size_t flush_in_removal = 7;

  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(label(calls, i));
    const Outcome run = run_restore(arrange, i, calls);
    const bool still_there = run.debugger_left;
    if (i < lookup) {
      EXPECT_EQ(run.result, std::unexpected(TaskmgrError::of(Kind::restoreNeedsAdmin)));
    } else if (i == lookup) {
      EXPECT_EQ(run.result, std::unexpected(TaskmgrError::windows_failure(any_failure)));
    } else if (i < removal) {
      EXPECT_TRUE(run.result.has_value()) << run.result.error().technical_text();
      EXPECT_FALSE(still_there);
    } else {
      const auto& [call, error] = removal_failures[i - removal];
      ASSERT_EQ(calls[i], call);
      EXPECT_EQ(run.result, std::unexpected(error));
      // Only a failure after the deletion leaves the value gone.
      EXPECT_EQ(still_there, i - removal < flush_in_removal);
    }
  }
}

}  // namespace
}  // namespace nevik::taskmgr
