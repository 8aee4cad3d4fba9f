#include "taskmgr/entrypoints/recover/restore.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/try.h"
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

const auto registry_error = std::mem_fn(&RegistryFailure::to_error);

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
  auto descriptor = NEVIK_TRY_MAP(
      system.file_security.descriptor_from_sddl(installation_lock_sddl, os::sddl_revision_1),
      to_io_failure(system));
  auto lock = system.file_security.create_file_with_security(
      os::FileOpen{path, installation_lock_access, 0, disposition,
                   os::file_attribute::normal | os::file_flag::open_reparse_point},
      descriptor, false);
  descriptor.reset();
  return NEVIK_TRY_MAP(std::move(lock), to_io_failure(system));
}

// Whether nobody but the system's own principals may open the lock: a
// trusted owner (who could otherwise grant itself anything), a DACL, and no
// allowing entry, of whatever rights, for anyone else.
std::expected<bool, os::Win32Code> admits_only_trusted(os::System& system, const os::Handle& lock) {
  const auto security = NEVIK_TRY(system.file_security.security_info(
      lock, os::se_object::file, os::security_information::owner | os::security_information::dacl));
  const auto trusted = [&system](os::SidRef sid) -> std::expected<bool, os::Win32Code> {
    return util::is_trusted_principal(NEVIK_TRY(system.file_security.sid_to_string(sid)));
  };
  if (!security.owner || !security.dacl) return false;
  if (!NEVIK_TRY(trusted(*security.owner))) return false;
  const auto count = NEVIK_TRY(system.file_security.ace_count(*security.dacl));
  for (std::uint32_t index = 0; index < count; ++index) {
    const auto ace = NEVIK_TRY(system.file_security.ace(*security.dacl, index));
    const util::AceVerdict verdict = util::judge_ace(ace.type, ace.flags, ace.mask);
    if (verdict == util::AceVerdict::skip) continue;
    if (verdict == util::AceVerdict::refuse || !ace.trustee) return false;
    if (!NEVIK_TRY(trusted(*ace.trustee))) return false;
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
  auto lock = NEVIK_TRY(open_installation_lock(system, path, os::disposition::open_always));
  const auto information =
      NEVIK_TRY_MAP(system.files.file_information(lock), to_io_failure(system));
  if (information.attributes & os::file_attribute::reparse_point) {
    return std::unexpected(path_issue_failure(
        util::unsafe_code(path, folder, diagnostics::UnsafeReason::reparsePoint), folder));
  }
  if (NEVIK_TRY_MAP(admits_only_trusted(system, lock), to_io_failure(system))) return lock;
  NEVIK_TRY_MAP(system.files.set_delete_disposition(lock, true), to_io_failure(system));
  lock.reset();
  return open_installation_lock(system, path, os::disposition::create_new);
}

// The record-based restore, on the key and the record of the installation
// in `folder`.
std::expected<void, TaskmgrError> restore_by_record(os::System& system,
                                                    std::u16string_view folder) {
  auto record = NEVIK_TRY(read_recovery_record(system, folder));

  if (!record) {
    const auto observed = NEVIK_TRY(observe_ifeo_key_or_error(system));
    switch (decide_without_record(observed, expected_debugger_value(folder))) {
      case NoRecordDecision::launcher_kept:
        return std::unexpected(TaskmgrError::of(Kind::launcherKept));
      case NoRecordDecision::done:
        break;
    }
    return {};
  }

  Journal journal = std::move(*record);
  if (journal.phase == Phase::restored &&
      !replacement_came_back(journal, NEVIK_TRY(observe_ifeo_key_or_error(system)))) {
    return {};
  }

  const auto seen = NEVIK_TRY(observe_ifeo_key_or_error(system));
  switch (decide_with_record(journal, seen)) {
    case RecordDecision::mark_restored:
      journal.phase = Phase::restored;
      return write_recovery_record(system, folder, journal);
    case RecordDecision::restore:
      break;
    case RecordDecision::modified:
      return std::unexpected(TaskmgrError::of(Kind::modified));
  }

  journal.phase = Phase::restoring;
  NEVIK_TRY(write_recovery_record(system, folder, journal));

  if (NEVIK_TRY(observe_ifeo_key_or_error(system)) != seen) {
    return std::unexpected(TaskmgrError::of(Kind::changedBeforeRestore));
  }

  // The failure's note would go into a maintenance helper's report; this
  // program writes none.
  if (auto changed = change_debugger_value(system, journal.before.debugger); !changed) {
    return std::unexpected(std::move(changed.error().error));
  }

  if (NEVIK_TRY(observe_ifeo_key_or_error(system)) != journal.before) {
    return std::unexpected(TaskmgrError::of(Kind::verifyFailed));
  }

  journal.phase = Phase::restored;
  return write_recovery_record(system, folder, journal);
}

// The preparation and the record-based restore. Whatever it takes (the two
// inspection handles, the lock) is released when it returns.
std::expected<void, TaskmgrError> prepare_and_restore_by_record(os::System& system,
                                                                std::u16string_view folder) {
  const auto parent = text::parent_folder(folder);
  if (!parent) return std::unexpected(TaskmgrError::of(Kind::invalidDirectory));
  // Held so that neither folder can be renamed or replaced by a link while
  // the restore relies on them.
  const auto parent_held =
      NEVIK_TRY_MAP(util::inspect_path(system, *parent, folder), to_path_issue_failure(folder));
  const auto folder_held =
      NEVIK_TRY_MAP(util::inspect_path(system, folder, folder), to_path_issue_failure(folder));

  // No sharing at all: a second holder fails at once; nobody waits.
  const auto lock = NEVIK_TRY(take_installation_lock(system, folder));

  NEVIK_TRY(clean_self_test_leftovers(system, folder));
  NEVIK_TRY(restore_by_record(system, folder));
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
  if (NEVIK_TRY_MAP(read_ifeo_value(system, *key, debugger_value_name), registry_error) !=
      expected) {
    return {};
  }

  const auto writable = NEVIK_TRY_MAP(open_ifeo_key_for_write(system), registry_error);
  if (!writable) return {};
  if (NEVIK_TRY_MAP(read_ifeo_value(system, *writable, debugger_value_name), registry_error) ==
      expected) {
    NEVIK_TRY_MAP(write_debugger_value(system, *writable, std::nullopt), registry_error);
  }
  if (NEVIK_TRY_MAP(read_ifeo_value(system, *writable, debugger_value_name), registry_error) ==
      expected) {
    return std::unexpected(RegistryFailure::still_present().to_error());
  }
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
  if (!util::is_elevated(system)) return std::unexpected(TaskmgrError::of(Kind::restoreNeedsAdmin));
  const auto folder =
      NEVIK_TRY_MAP(util::find_privileged_folder(system), privileged_folder_failure);
  // Any failure of the first way is dropped when the second one succeeds.
  if (prepare_and_restore_by_record(system, folder)) return {};
  return remove_exact_launch_command(system, expected_debugger_value(folder));
}

}  // namespace nevik::taskmgr
