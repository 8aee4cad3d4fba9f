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

// What a lock is made with: the system and administrators alone. Users get
// nothing, not even read: a lock that inherited the folder's read for them
// could be opened by any user without sharing, and that open would hold it
// against every restore and every other holder.
constexpr std::u16string_view installation_lock_sddl = u"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
// Writing is what makes the open a lock; its descriptor and attributes are
// read through it, and DELETE lets a lock that admits others go through it.
constexpr std::uint32_t installation_lock_access =
    os::access::generic_write | os::access::read_control | os::access::file_read_attributes |
    os::access::del;

// Opens the lock file itself, never a link's target, unshared; a file it
// makes gets the lock's descriptor. A folder of that name is refused by the
// open itself, as it asks no backup semantics.
std::expected<os::Handle, TaskmgrError> open_installation_lock(os::System& system,
                                                               const std::u16string& path,
                                                               std::uint32_t disposition) {
  auto descriptor =
      system.file_security.descriptor_from_sddl(installation_lock_sddl, os::sddl_revision_1);
  if (!descriptor) return std::unexpected(io_failure(system, descriptor.error()));
  auto lock = system.file_security.create_file_with_security(
      os::FileOpen{path, installation_lock_access, 0, disposition,
                   os::file_attribute::normal | os::file_flag::open_reparse_point},
      *descriptor, false);
  descriptor->reset();
  if (!lock) return std::unexpected(io_failure(system, lock.error()));
  return std::move(*lock);
}

// Whether nobody but the system's own principals may open the lock: a
// trusted owner (who could otherwise grant itself anything), a DACL, and no
// allowing entry, of whatever rights, for anyone else.
std::expected<bool, os::Win32Code> admits_only_trusted(os::System& system, const os::Handle& lock) {
  const auto security = system.file_security.security_info(
      lock, os::se_object::file, os::security_information::owner | os::security_information::dacl);
  if (!security) return std::unexpected(security.error());
  const auto trusted = [&system](os::SidRef sid) -> std::expected<bool, os::Win32Code> {
    const auto text = system.file_security.sid_to_string(sid);
    if (!text) return std::unexpected(text.error());
    return util::is_trusted_principal(*text);
  };
  if (!security->owner || !security->dacl) return false;
  const auto owner = trusted(*security->owner);
  if (!owner || !*owner) return owner;
  const auto count = system.file_security.ace_count(*security->dacl);
  if (!count) return std::unexpected(count.error());
  for (std::uint32_t index = 0; index < *count; ++index) {
    const auto ace = system.file_security.ace(*security->dacl, index);
    if (!ace) return std::unexpected(ace.error());
    const util::AceVerdict verdict = util::judge_ace(ace->type, ace->flags, ace->mask);
    if (verdict == util::AceVerdict::skip) continue;
    if (verdict == util::AceVerdict::refuse || !ace->trustee) return false;
    const auto trustee = trusted(*ace->trustee);
    if (!trustee || !*trustee) return trustee;
  }
  return true;
}

// Takes the installation lock: a plain file, held unshared. A lock that
// others may open (one made before locks had their own descriptor) is
// deleted through the held handle and made anew; should another holder
// take the name in between, the create fails as any busy lock does.
std::expected<os::Handle, TaskmgrError> take_installation_lock(os::System& system,
                                                               std::u16string_view folder) {
  const std::u16string path = text::join_path(folder, installation_lock_name);
  auto lock = open_installation_lock(system, path, os::disposition::open_always);
  if (!lock) return lock;
  const auto information = system.files.file_information(*lock);
  if (!information) return std::unexpected(io_failure(system, information.error()));
  if (information->attributes & os::file_attribute::reparse_point) {
    return std::unexpected(TaskmgrError::service(diagnostics::issue_for_path(
        util::unsafe_code(path, folder, diagnostics::UnsafeReason::reparsePoint), folder)));
  }
  const auto shut = admits_only_trusted(system, *lock);
  if (!shut) return std::unexpected(io_failure(system, shut.error()));
  if (*shut) return lock;
  if (const auto marked = system.files.set_delete_disposition(*lock, true); !marked) {
    return std::unexpected(io_failure(system, marked.error()));
  }
  lock->reset();
  return open_installation_lock(system, path, os::disposition::create_new);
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
    switch (decide_without_record(*observed, expected_debugger_value(folder))) {
      case NoRecordDecision::launcher_kept:
        return failure(Kind::launcherKept);
      case NoRecordDecision::done:
        break;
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
      return failure(Kind::modified);
  }

  journal.phase = Phase::restoring;
  if (auto written = write_recovery_record(system, folder, journal); !written) return written;

  const auto again = observe_ifeo_key_or_error(system);
  if (!again) return std::unexpected(again.error());
  if (*again != *seen) return failure(Kind::changedBeforeRestore);

  // The failure's note would go into a maintenance helper's report; this
  // program writes none.
  if (auto changed = change_debugger_value(system, journal.before.debugger); !changed) {
    return std::unexpected(std::move(changed.error().error));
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
  const auto lock = take_installation_lock(system, folder);
  if (!lock) return std::unexpected(lock.error());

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

NoRecordDecision decide_without_record(const Observation& observed, const Value& launch_command) {
  return observed.debugger == launch_command ? NoRecordDecision::launcher_kept
                                             : NoRecordDecision::done;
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
