#pragma once
// The one machine-wide folder both programs trust. It is looked up afresh
// from the Program Files known folder on every use, never derived from the
// program's own location, the current directory or the environment.

#include <expected>
#include <string>
#include <string_view>

#include "diagnostics/native_code.h"
#include "os/system.h"

namespace nevik::util {

inline constexpr std::u16string_view privileged_folder_name = u"Nevik Privileged";
inline constexpr std::u16string_view legacy_runtime_folder_name = u"Nevik Runtime";
inline constexpr std::u16string_view launcher_file_name = u"nevik-taskmgr-launcher.exe";
inline constexpr std::u16string_view recover_file_name = u"nevik-taskmgr-recover.exe";

// Program Files joined with "Nevik Privileged". Fails with the code of the
// failed known-folder lookup, or 87 when Windows returned a path that is not
// valid UTF-16. Does not check that the folder exists.
std::expected<std::u16string, diagnostics::NativeCode> find_privileged_folder(os::System& system);

}  // namespace nevik::util
