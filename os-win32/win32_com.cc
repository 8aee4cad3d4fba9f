/*
 * Makes a GUID with ole32's CoCreateGuid, looked up at run time, so a missing function comes back
 * as an HRESULT like a failed call.
 */
#include "os-win32/win32_com.h"

#include "os-win32/win32_internal.h"

#include <objbase.h>

namespace nevik::win32 {

// ---- COM ----

os::Result<os::Guid, os::HResult> Com::create_guid() {
  const auto create = NEVIK_SYSTEM_FUNCTION(L"ole32.dll", CoCreateGuid);
  if (create == nullptr) return std::unexpected(proc_not_found_hresult);
  GUID guid{};
  const HRESULT hr = create(&guid);
  if (FAILED(hr)) return std::unexpected(static_cast<os::HResult>(hr));
  return from_guid(guid);
}

}  // namespace nevik::win32
