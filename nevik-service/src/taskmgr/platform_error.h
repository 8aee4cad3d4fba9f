#pragma once
// Failed Windows calls as replacement errors, with the system's own text
// where the error carries one.

#include <string>
#include <string_view>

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

// A failed call's last error seen through HRESULT_FROM_WIN32, two ways:
// as an HRESULT (a code of the Win32 facility is `service` with `os` and its
// low 16 bits, any other, 0 included, the kind `hresult` with its text), or
// always as `service` with `os` and the code that HRESULT gives back.
TaskmgrError hresult_failure_of_win32(os::System& system, os::Win32Code code);
TaskmgrError windows_failure_of_win32_hresult(os::Win32Code code);

// A path that an inspection refused: `service` with the issue of the code
// for `path` (diagnostics::issue_for_path).
TaskmgrError path_issue_failure(diagnostics::NativeCode code, std::u16string_view path);

// A failed lookup of the privileged folder: `service` with the issue of its
// code (an HRESULT of the Win32 facility is already its Win32 code).
TaskmgrError privileged_folder_failure(diagnostics::NativeCode code);

// The mappers that need more than the code, bound for NEVIK_TRY_MAP.
inline auto to_io_failure(os::System& system) {
  return [&system](os::Win32Code code) { return io_failure(system, code); };
}
inline auto to_hresult_failure(os::System& system) {
  return [&system](os::HResult code) { return hresult_failure(system, code); };
}
inline auto to_hresult_failure_of_win32(os::System& system) {
  return [&system](os::Win32Code code) { return hresult_failure_of_win32(system, code); };
}
inline auto to_path_issue_failure(std::u16string_view path) {
  return [path](diagnostics::NativeCode code) { return path_issue_failure(code, path); };
}

}  // namespace nevik::taskmgr
