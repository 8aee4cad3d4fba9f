#pragma once
// The restore of Windows Task Manager: the product's Debugger value leaves
// the IFEO key of taskmgr.exe, and only where it is proven to be the
// product's. Two ways, in this order:
// 1. The record-based restore, under the installation lock, after the
//    folder passed its inspection and the self-test leftovers are gone:
//    guided by the recovery record, it compares the key with the record,
//    puts back its "before" state, verifies, and moves the record's phase
//    through "restoring" to "restored".
// 2. When anything in the first way fails, the exact-match removal: the
//    Debugger value goes only when it is byte for byte this installation's
//    launch command, and nothing else is touched.

#include <expected>
#include <string_view>

#include "os/system.h"
#include "taskmgr/error.h"
#include "taskmgr/journal.h"
#include "taskmgr/observation.h"

namespace nevik::taskmgr {

inline constexpr std::u16string_view installation_lock_name = u"install.lock";

// ---- The decisions, on plain data ----

// What the record-based restore does when there is no record, once it has
// observed the key.
enum class NoRecordDecision {
  done,           // nothing of the product's to undo: success
  launcher_kept,  // the launch command is there all the same: launcherKept
};

// No record: the observed key against this installation's launch command.
NoRecordDecision decide_without_record(const Observation& observed, const Value& launch_command);

// A record in phase restored needs a restore again only when its
// replacement has come back.
bool replacement_came_back(const Journal& journal, const Observation& observed);

// What the record-based restore does with a record, once it has observed
// the key.
enum class RecordDecision {
  mark_restored,  // the key is back at "before": the record moves to restored
  modified,       // another program changed the key: modified
  restore,        // the record's replacement is in place: put "before" back
};

// A record (in phase restored only once its replacement came back) and the
// key as observed before anything is changed.
RecordDecision decide_with_record(const Journal& journal, const Observation& observed);

// ---- The restore ----

// Restores Windows Task Manager. Fails with:
// - restoreNeedsAdmin when the process is not elevated (nothing else is done);
// - `service` with the known folder's code when the privileged folder cannot
//   be determined (nothing else is done);
// - after any failure of the record-based restore, only the exact-match
//   removal's own failure: registryCallFailed (open with access 1 or 3,
//   queryValue, deleteValue, flush), valueTooLong, or modified when the value
//   is back right after its deletion.
// Every failure of the record-based restore that the removal then makes good
// is not reported. The lock, the inspection handles and every key are
// released before it returns.
std::expected<void, TaskmgrError> restore_task_manager(os::System& system);

}  // namespace nevik::taskmgr
