#pragma once
// Version resources of program files (version.dll).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "os/codes.h"

namespace nevik::os {

// The fixed version block (VS_FIXEDFILEINFO) is 52 bytes and starts with
// this signature.
inline constexpr std::uint32_t fixed_file_info_size = 52;
inline constexpr std::uint32_t fixed_file_info_signature = 0xFEEF04BD;

class FileVersions {
 public:
  virtual ~FileVersions() = default;
  // SetLastError(0), then GetFileVersionInfoSizeW: the size it returns, or,
  // when that is 0, the thread's last error (which may be 0).
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> version_info_size(
      std::u16string_view path) = 0;
  // GetFileVersionInfoW into `buffer` (its size is the length passed).
  [[nodiscard]] virtual Result<void, Win32Code> version_info(std::u16string_view path,
                                                             std::span<std::byte> buffer) = 0;
  // VerQueryValueW on a block read by version_info: the pointer and the
  // length Windows returned, unchecked (the caller checks that they lie in
  // the block); none when the call fails.
  [[nodiscard]] virtual std::optional<std::span<const std::byte>> query_version_value(
      std::span<const std::byte> block, std::u16string_view sub_block) = 0;
};

}  // namespace nevik::os
