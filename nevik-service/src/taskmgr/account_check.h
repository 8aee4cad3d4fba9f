#pragma once
// An account's SID text, checked before anything trusts it, and the
// descriptor of the handshake objects that names it: the starts, the launch
// request and the recovery record share them, so they need nothing of any.

#include <expected>
#include <string>
#include <string_view>

#include "diagnostics/native_code.h"
#include "os/system.h"

namespace nevik::taskmgr {

// Accepts only the canonical SID string that Windows itself writes for a
// local, domain ("S-1-5-21-") or cloud-joined ("S-1-12-1-") account; fails with
// 87 for any other text, or with the code of a failed conversion.
std::expected<void, diagnostics::NativeCode> check_account_sid(os::System& system,
                                                               std::string_view sid);

// The descriptor of every object of one handshake: the system, the
// administrators and `account` (SYNCHRONIZE, the two event rights and bit
// 0x80) only, under a Medium label with no-write-up.
std::u16string handshake_sddl(std::u16string_view account);

}  // namespace nevik::taskmgr
