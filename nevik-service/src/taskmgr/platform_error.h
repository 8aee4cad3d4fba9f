#pragma once
// Failed Windows calls as replacement errors, with the system's own text
// where the error carries one.

#include <string>

#include "diagnostics/native_code.h"
#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

// The system's text for a Win32 error or an HRESULT, UTF-8, without the
// line break Windows ends it with; empty when Windows has none.
std::string system_message_text(os::System& system, std::uint32_t code);

// A failed file operation: `io` with the system's text and the code.
TaskmgrError io_failure(os::System& system, os::Win32Code code);

// A failed COM call: a wrapped Win32 error (0x8007xxxx) is `service` with
// `os` and that error, any other HRESULT the kind `hresult` with its text.
TaskmgrError hresult_failure(os::System& system, os::HResult code);

// A failed call whose last error may be outside the Win32 range: a Win32
// error (up to 0xFFFF) is `service` with `os`, anything else `hresult`.
TaskmgrError win32_or_hresult_failure(os::System& system, os::Win32Code code);

// A failed lookup of the privileged folder: `service` with the issue of its
// code (an HRESULT of the Win32 facility is already its Win32 code).
TaskmgrError privileged_folder_failure(diagnostics::NativeCode code);

}  // namespace nevik::taskmgr
