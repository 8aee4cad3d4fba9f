#pragma once
// The elevated start of a product version through the scheduled task that
// the product's privileged part registered for that version and account.
// The task is run only when its definition is exactly the expected one, so
// a task changed by someone else never starts a program at the highest run
// level.

#include <expected>
#include <string>
#include <string_view>

#include "diagnostics/native_code.h"
#include "os/system.h"

namespace nevik::admin {

// The task lives in the root folder of the Task Scheduler.
inline constexpr std::u16string_view admin_task_folder = u"\\";
// The task hands its one run parameter (the launch request) to the program.
inline constexpr std::u16string_view admin_task_arguments = u"--nevik-admin-run $(Arg0)";

// "Nevik." + version + "." + account SID.
std::u16string admin_task_name(std::u16string_view version, std::string_view account_sid);

// Whether a task's owner and DACL, as IRegisteredTask::GetSecurityDescriptor
// writes them, leave writing, deleting and changing the task's permissions
// to SYSTEM, Administrators and TrustedInstaller: one of them owns it, it
// has a DACL, and no allowing entry gives anybody else a write right
// (util::write_rights). A text that cannot be read is not trusted.
bool task_descriptor_is_trusted(std::u16string_view sddl);

// Finds the task of `version` and `account_sid` and, when nobody but the
// system's own principals may change it, it is enabled, runs as that
// account with its interactive token at the highest run level, and has one
// executable action that starts `program_path` (compared ignoring ASCII
// case) with exactly admin_task_arguments in no working directory or the
// one that holds the program, runs it in the caller's session with
// `request` (lower-case hexadecimal) as its parameter. Fails with:
// - a failing COM call's HRESULT, reduced to its Win32 code where it has
//   the Win32 facility (a missing task: 2);
// - 13 for a task that differs in any verified property, or whose user
//   does not resolve to a user account;
// - the code of a failed account lookup or session query;
// - 5 when the caller runs in session 0, where no user sits.
// Everything it took is released before it returns.
std::expected<void, diagnostics::NativeCode> run_admin_task(os::System& system,
                                                           std::u16string_view version,
                                                           std::string_view account_sid,
                                                           std::u16string_view program_path,
                                                           std::string_view request);

}  // namespace nevik::admin
