#pragma once
// What every class of the Win32 seam shares: the one closer of the objects
// they hand out. The system DLLs loaded at first use are in win32_internal.h,
// which only the seam's own files include.
//
// Pulls in no Windows header.

#include <cstdint>

#include "os/owned.h"

namespace nevik::win32 {

// CloseHandle, RegCloseKey, FindClose, Release for COM interfaces, LocalFree
// for descriptors and SIDs, BCryptCloseAlgorithmProvider or
// BCryptDestroyHash, DestroyEnvironmentBlock, or DeleteProcThreadAttributeList
// and the list's memory; a failure is ignored and the last error kept.
class Closer final : public os::ObjectCloser {
 public:
  void close_object(os::ObjectKind kind, std::uintptr_t value) noexcept override;
};

}  // namespace nevik::win32
