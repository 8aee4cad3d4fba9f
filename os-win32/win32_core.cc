/*
 * Releases an object of the seam by the kind it is tagged with, because the value, a bare integer,
 * does not tell which Windows call frees it.
 */
#include "os-win32/win32_core.h"

#include "os-win32/win32_internal.h"

#include <userenv.h>
#include <unknwn.h>
#include <bcrypt.h>

namespace nevik::win32 {

void Closer::close_object(os::ObjectKind kind, std::uintptr_t value) noexcept {
  // Closing runs on the way out of failures: the error being returned stays.
  const DWORD kept = GetLastError();
  switch (kind) {
    case os::ObjectKind::kernel_handle:
      CloseHandle(reinterpret_cast<HANDLE>(value));
      break;
    case os::ObjectKind::registry_key:
      // A lookup that yields null skips the close silently: the method returns nothing and must
      // not throw.
      if (const auto close_key = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegCloseKey)) {
        close_key(reinterpret_cast<HKEY>(value));
      }
      break;
    case os::ObjectKind::environment_block:
      if (const auto destroy = NEVIK_SYSTEM_FUNCTION(L"userenv.dll", DestroyEnvironmentBlock)) {
        destroy(reinterpret_cast<void*>(value));
      }
      break;
    case os::ObjectKind::attribute_list:
      // The value is the address of the heap block; the list itself starts attribute_block_header
      // bytes further on. It must be deleted before the memory holding it is freed.
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(
          value + attribute_block_header));
      HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(value));
      break;
    case os::ObjectKind::com_interface:
      // Gives up one reference only; the object lives on while others hold it.
      reinterpret_cast<IUnknown*>(value)->Release();
      break;
    case os::ObjectKind::file_search:
      FindClose(reinterpret_cast<HANDLE>(value));
      break;
    case os::ObjectKind::security_descriptor:
    case os::ObjectKind::sid:
      LocalFree(reinterpret_cast<HLOCAL>(value));
      break;
    case os::ObjectKind::hash_algorithm:
      if (const auto close = NEVIK_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptCloseAlgorithmProvider)) {
        close(reinterpret_cast<BCRYPT_ALG_HANDLE>(value), 0);
      }
      break;
    case os::ObjectKind::hash:
      if (const auto destroy = NEVIK_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptDestroyHash)) {
        destroy(reinterpret_cast<BCRYPT_HASH_HANDLE>(value));
      }
      break;
  }
  // Stays last, since the lookups and releases above may each change the last error.
  SetLastError(kept);
}

}  // namespace nevik::win32
