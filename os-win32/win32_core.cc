#include "os-win32/win32_internal.h"

namespace nevik::win32 {

os::System Win32System::system() {
  return os::System{*this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this};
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
