#include "taskmgr/entrypoints/recover/restore.h"

#include <optional>
#include <string>
#include <utility>

#include "diagnostics/service_issue.h"
#include "taskmgr/entrypoints/recover/self_test_leftovers.h"
#include "taskmgr/entrypoints/recover/window_copies.h"
#include "taskmgr/ifeo_key.h"
#include "taskmgr/platform_error.h"
#include "taskmgr/recovery_record.h"
#include "text/path.h"
#include "util/elevation.h"
#include "util/known_folders.h"
#include "util/path_trust.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

std::unexpected<TaskmgrError> failure(Kind kind) { return std::unexpected(TaskmgrError::of(kind)); }

std::unexpected<TaskmgrError> mapped(const RegistryFailure& failed) {
  return std::unexpected(failed.to_error());
}

// The record-based restore, on the key and the record of the installation
// in `folder`.
std::expected<void, TaskmgrError> restore_by_record(os::System& system,
                                                    std::u16string_view folder) {
  auto record = read_recovery_record(system, folder);
  if (!record) return std::unexpected(std::move(record.error()));

  if (!*record) {
    const auto observed = observe_ifeo_key_or_error(system);
    if (!observed) return std::unexpected(observed.error());
    if (decide_without_record(*observed, expected_debugger_value(folder)) ==
        RecordDecision::launcher_kept) {
      return failure(Kind::launcherKept);
    }
    return {};
  }

  Journal journal = std::move(**record);
  if (journal.phase == Phase::restored) {
    const auto observed = observe_ifeo_key_or_error(system);
    if (!observed) return std::unexpected(observed.error());
    if (!replacement_came_back(journal, *observed)) return {};
  }

  const auto seen = observe_ifeo_key_or_error(system);
  if (!seen) return std::unexpected(seen.error());
  switch (decide_with_record(journal, *seen)) {
    case RecordDecision::mark_restored:
      journal.phase = Phase::restored;
      return write_recovery_record(system, folder, journal);
    case RecordDecision::restore:
      break;
    case RecordDecision::modified:
    case RecordDecision::done:
    case RecordDecision::launcher_kept:
      return failure(Kind::modified);
  }

  journal.phase = Phase::restoring;
  if (auto written = write_recovery_record(system, folder, journal); !written) return written;

  const auto again = observe_ifeo_key_or_error(system);
  if (!again) return std::unexpected(again.error());
  if (*again != *seen) return failure(Kind::changedBeforeRestore);

  // The note would go into a maintenance helper's report; this program
  // writes none.
  std::optional<RegistryNote> note;
  if (auto changed = change_debugger_value(system, journal.before.debugger, note); !changed) {
    return changed;
  }

  const auto after = observe_ifeo_key_or_error(system);
  if (!after) return std::unexpected(after.error());
  if (*after != journal.before) return failure(Kind::verifyFailed);

  journal.phase = Phase::restored;
  return write_recovery_record(system, folder, journal);
}

// The preparation and the record-based restore. Whatever it takes (the two
// inspection handles, the lock) is released when it returns.
std::expected<void, TaskmgrError> prepare_and_restore_by_record(os::System& system,
                                                                std::u16string_view folder) {
  const auto parent = text::parent_folder(folder);
  if (!parent) return failure(Kind::invalidDirectory);
  const auto issue = [folder](diagnostics::NativeCode code) {
    return std::unexpected(TaskmgrError::service(diagnostics::issue_for_path(code, folder)));
  };
  // Held so that neither folder can be renamed or replaced by a link while
  // the restore relies on them.
  const auto parent_held = util::inspect_path(system, *parent, folder);
  if (!parent_held) return issue(parent_held.error());
  const auto folder_held = util::inspect_path(system, folder, folder);
  if (!folder_held) return issue(folder_held.error());

  // No sharing at all: a second holder fails at once; nobody waits.
  const auto lock = system.files.create_file(
      os::FileOpen{text::join_path(folder, installation_lock_name), os::access::generic_write, 0,
                   os::disposition::open_always, os::file_attribute::normal});
  if (!lock) return std::unexpected(io_failure(system, lock.error()));

  if (auto cleaned = clean_self_test_leftovers(system, folder); !cleaned) return cleaned;
  if (auto restored = restore_by_record(system, folder); !restored) return restored;
  clean_window_program_copies(system, folder);
  return {};
}

// Deletes Debugger only while it is byte for byte `expected`: read once
// through a key opened for query alone, again through the writable key just
// before the deletion, and once more to verify.
std::expected<void, TaskmgrError> remove_exact_launch_command(os::System& system,
                                                              const Value& expected) {
  const auto key = system.registry.open_key(os::RootKey::local_machine, ifeo_key_path, 0,
                                            os::key_access::query_value);
  if (!key) {
    if (key.error() == os::error::file_not_found) return {};
    return std::unexpected(TaskmgrError::registry_call_failed(
        RegistryCall::open(os::key_access::query_value), key.error()));
  }
  const auto first = read_ifeo_value(system, *key, debugger_value_name);
  if (!first) return mapped(first.error());
  if (*first != expected) return {};

  const auto writable = open_ifeo_key_for_write(system);
  if (!writable) return mapped(writable.error());
  if (!*writable) return {};
  const auto second = read_ifeo_value(system, **writable, debugger_value_name);
  if (!second) return mapped(second.error());
  if (*second == expected) {
    if (const auto deleted = write_debugger_value(system, **writable, std::nullopt); !deleted) {
      return mapped(deleted.error());
    }
  }
  const auto verified = read_ifeo_value(system, **writable, debugger_value_name);
  if (!verified) return mapped(verified.error());
  if (*verified == expected) return mapped(RegistryFailure::still_present());
  return {};
}

}  // namespace

RecordDecision decide_without_record(const Observation& observed, const Value& launch_command) {
  return observed.debugger == launch_command ? RecordDecision::launcher_kept : RecordDecision::done;
}

bool replacement_came_back(const Journal& journal, const Observation& observed) {
  return observed.debugger == journal.replacement;
}

RecordDecision decide_with_record(const Journal& journal, const Observation& observed) {
  if (observed == journal.before) return RecordDecision::mark_restored;
  if (observed.filtered || observed.debugger != journal.replacement) {
    return RecordDecision::modified;
  }
  return RecordDecision::restore;
}

std::expected<void, TaskmgrError> restore_task_manager(os::System& system) {
  if (!util::is_elevated(system)) return failure(Kind::restoreNeedsAdmin);
  const auto folder = util::find_privileged_folder(system);
  if (!folder) return std::unexpected(privileged_folder_failure(folder.error()));
  // Any failure of the first way is dropped when the second one succeeds.
  if (prepare_and_restore_by_record(system, *folder)) return {};
  return remove_exact_launch_command(system, expected_debugger_value(*folder));
}

}  // namespace nevik::taskmgr
