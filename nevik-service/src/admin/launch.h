#pragma once
// Starting an installed product version for the signed-in user on request:
// elevated through the verified scheduled task where the account holds an
// administrator grant, else, or when that fails, with standard rights. The
// only report is the exit code; nothing is logged or shown.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/native_code.h"
#include "os/system.h"

namespace nevik::admin {

inline constexpr std::u16string_view updated_option = u"--updated";
inline constexpr std::u16string_view hidden_option = u"--hidden";
inline constexpr std::u16string_view standard_once_marker = u"--nevik-standard-once";
inline constexpr std::u16string_view admin_fallback_marker = u"--nevik-admin-fallback";
inline constexpr std::uint32_t admin_ready_limit_ms = 15'000;

// The three events of one administrator handshake; closing them before
// commit means the elevated program never sees a commit for this nonce.
struct AdminHandshake {
  os::Handle commit;
  os::Handle ready;
  os::Handle done;
};

// True when the own account SID can be read and a valid grant exists for
// `version` and that account; false on any error.
bool has_admin_grant(os::System& system, std::u16string_view version);

// Creates the handshake events, runs the version's verified task with the
// hexadecimal launch request and waits 15 s for ready. The program the
// task runs is inspected (the privileged folder as root) first, and that
// handle is held until ready is seen. Fails with the failing step's code:
// 87 for an own SID that fails the account check, 2 for no grant,
// 0x20000008 for an outdated copy, 183 for an event name already taken,
// 1460 when ready does not come in time.
std::expected<AdminHandshake, diagnostics::NativeCode> start_admin_instance(
    os::System& system, std::u16string_view version, std::span<const std::u16string> options);

// The whole request for `version`, whose rule the caller has checked, with
// the options `given` (each --updated or --hidden); returns the exit code: 0
// started, 31 the standard start failed, or the code of the step that
// failed before any start was tried.
int run_launch_request(os::System& system, std::u16string_view version,
                       std::span<const std::u16string> given);

}  // namespace nevik::admin
