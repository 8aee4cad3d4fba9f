#include "os-win32/win32_internal.h"

#include <userenv.h>
#include <unknwn.h>
#include <bcrypt.h>

namespace nevik::win32 {

os::System Win32System::system() {
  return os::System{*this, *this, *this, *this, *this, *this, *this, *this,
                    *this, *this, *this, *this, *this, *this, *this, *this, *this};
}

void Win32System::close_object(os::ObjectKind kind, std::uintptr_t value) noexcept {
  switch (kind) {
    case os::ObjectKind::kernel_handle: {
      const DWORD kept = GetLastError();
      CloseHandle(reinterpret_cast<HANDLE>(value));
      SetLastError(kept);
      return;
    }
    case os::ObjectKind::registry_key: {
      const DWORD kept = GetLastError();
      if (const auto close_key = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegCloseKey)) {
        close_key(reinterpret_cast<HKEY>(value));
      }
      SetLastError(kept);
      return;
    }
    case os::ObjectKind::environment_block: {
      const DWORD kept = GetLastError();
      if (const auto destroy = NEVIK_SYSTEM_FUNCTION(L"userenv.dll", DestroyEnvironmentBlock)) {
        destroy(reinterpret_cast<void*>(value));
      }
      SetLastError(kept);
      return;
    }
    case os::ObjectKind::attribute_list: {
      const DWORD kept = GetLastError();
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(
          value + attribute_block_header));
      HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(value));
      SetLastError(kept);
      return;
    }
    case os::ObjectKind::com_interface: {
      const DWORD kept = GetLastError();
      reinterpret_cast<IUnknown*>(value)->Release();
      SetLastError(kept);
      return;
    }
    case os::ObjectKind::file_search: {
      const DWORD kept = GetLastError();
      FindClose(reinterpret_cast<HANDLE>(value));
      SetLastError(kept);
      return;
    }
    case os::ObjectKind::security_descriptor:
    case os::ObjectKind::sid: {
      const DWORD kept = GetLastError();
      LocalFree(reinterpret_cast<HLOCAL>(value));
      SetLastError(kept);
      return;
    }
    case os::ObjectKind::hash_algorithm: {
      const DWORD kept = GetLastError();
      if (const auto close = NEVIK_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptCloseAlgorithmProvider)) {
        close(reinterpret_cast<BCRYPT_ALG_HANDLE>(value), 0);
      }
      SetLastError(kept);
      return;
    }
    case os::ObjectKind::hash: {
      const DWORD kept = GetLastError();
      if (const auto destroy = NEVIK_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptDestroyHash)) {
        destroy(reinterpret_cast<BCRYPT_HASH_HANDLE>(value));
      }
      SetLastError(kept);
      return;
    }
  }
}

os::System system() {
  static Win32System instance;
  return instance.system();
}

os::Win32Code restrict_dll_search_to_system_folder() {
  return result(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace nevik::win32
