/*
 * Reads a file's version resource in three ordered steps: ask for the size, fill a buffer of that
 * size, then look up single values inside the buffer.
 */
#include "os-win32/win32_file_versions.h"

#include "os-win32/win32_internal.h"

#include <winver.h>

namespace nevik::win32 {

// ---- Version resources (version.dll) ----

os::Result<std::uint32_t, os::Win32Code> FileVersions::version_info_size(std::u16string_view path) {
  const auto size_of = NEVIK_SYSTEM_FUNCTION(L"version.dll", GetFileVersionInfoSizeW);
  if (size_of == nullptr) return std::unexpected(last_error());
  const std::u16string name(path);
  // Clears any older code, so a size of 0 is not blamed on an earlier call.
  SetLastError(0);
  DWORD handle = 0;
  const DWORD size = size_of(wide(name), &handle);
  if (size == 0) return std::unexpected(last_error());
  return size;
}

os::Result<void, os::Win32Code> FileVersions::version_info(std::u16string_view path,
                                                           std::span<std::byte> buffer) {
  const auto read = NEVIK_SYSTEM_FUNCTION(L"version.dll", GetFileVersionInfoW);
  if (read == nullptr) return std::unexpected(last_error());
  const std::u16string name(path);
  // Windows ignores the handle parameter, so 0 is passed and the one from the size call is
  // dropped.
  return result(read(wide(name), 0, static_cast<DWORD>(buffer.size()), buffer.data()));
}

std::optional<std::span<const std::byte>> FileVersions::query_version_value(
    std::span<const std::byte> block, std::u16string_view sub_block) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"version.dll", VerQueryValueW);
  if (query == nullptr) return std::nullopt;
  const std::u16string name(sub_block);
  void* value = nullptr;
  UINT length = 0;
  if (!query(block.data(), wide(name), &value, &length)) return std::nullopt;
  // Nothing is copied: the span points into `block` and ends with the caller's buffer.
  return std::span<const std::byte>(static_cast<const std::byte*>(value), length);
}

}  // namespace nevik::win32
