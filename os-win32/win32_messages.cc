/*
 * Turns a system error code into its message text, copied out of a buffer that FormatMessageW
 * allocates.
 */
#include "os-win32/win32_messages.h"

#include "os-win32/win32_internal.h"

#include <cwchar>

namespace nevik::win32 {

// ---- Messages ----

os::Result<std::u16string, os::Win32Code> Messages::system_message(std::uint32_t code) {
  LPWSTR text = nullptr;
  // Without arguments, inserts such as %1 must stay as text. ALLOCATE_BUFFER makes the buffer
  // parameter the address of a pointer.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length == 0) return std::unexpected(last_error());
  std::u16string message = from_wide(text, length);
  LocalFree(text);
  return message;
}

}  // namespace nevik::win32
