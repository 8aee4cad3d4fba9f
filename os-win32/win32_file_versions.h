/*
 * Declares the version resource reader, which needs neither state nor a closer because the caller
 * supplies the buffer.
 */
#pragma once
// Version resources over version.dll.
// Pulls in no Windows header.

#include "os/file_versions.h"

namespace nevik::win32 {

class FileVersions final : public os::FileVersions {
 public:
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> version_info_size(
      std::u16string_view path) override;
  [[nodiscard]] os::Result<void, os::Win32Code> version_info(std::u16string_view path,
                                                             std::span<std::byte> buffer) override;
  // Returns nullopt for a missing value and for a missing DLL function alike, without an error
  // code.
  [[nodiscard]] std::optional<std::span<const std::byte>> query_version_value(
      std::span<const std::byte> block, std::u16string_view sub_block) override;
};

}  // namespace nevik::win32
