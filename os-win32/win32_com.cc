#include "os-win32/win32_internal.h"

#include <objbase.h>

namespace nevik::win32 {

// ---- COM ----

std::expected<os::Guid, os::HResult> Win32System::create_guid() {
  const auto create = NEVIK_SYSTEM_FUNCTION(L"ole32.dll", CoCreateGuid);
  if (create == nullptr) {
    return std::unexpected(static_cast<os::HResult>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)));
  }
  GUID guid{};
  const HRESULT hr = create(&guid);
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  os::Guid out;
  out.data1 = guid.Data1;
  out.data2 = guid.Data2;
  out.data3 = guid.Data3;
  for (std::size_t i = 0; i < out.data4.size(); ++i) out.data4[i] = guid.Data4[i];
  return out;
}

}  // namespace nevik::win32
