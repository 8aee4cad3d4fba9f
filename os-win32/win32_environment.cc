#include "os-win32/win32_environment.h"

#include "os-win32/win32_internal.h"

#include <userenv.h>

#include <cwchar>

namespace nevik::win32 {

// ---- Environment ----

std::u16string Environment::command_line() {
  const wchar_t* line = GetCommandLineW();
  return from_wide(line, wcslen(line));
}

os::Result<std::u16string, os::Win32Code> Environment::variable(std::u16string_view name) {
  const std::u16string terminated(name);
  std::u16string value(256, u'\0');
  for (;;) {
    // An empty value also returns 0, without setting the last error.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide(terminated), wide(value),
                                                 static_cast<DWORD>(value.size()));
    if (length == 0) {
      const os::Win32Code error = last_error();
      if (error != ERROR_SUCCESS) return std::unexpected(error);
      return std::u16string();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    // Too small: `length` is the size needed, NUL included. The value may
    // grow between the calls, hence the loop.
    value.assign(length, u'\0');
  }
}

os::Result<os::EnvironmentBlock, os::Win32Code> Environment::create_environment_block(
    const os::Handle& token, bool inherit) {
  const auto create = NEVIK_SYSTEM_FUNCTION(L"userenv.dll", CreateEnvironmentBlock);
  void* block = nullptr;
  if (create == nullptr || !create(&block, handle_of(token), inherit)) {
    return std::unexpected(last_error());
  }
  return os::EnvironmentBlock(closer_, reinterpret_cast<std::uintptr_t>(block));
}

}  // namespace nevik::win32
