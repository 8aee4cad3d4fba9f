#pragma once
// The file version of a program file, from its fixed version block.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "diagnostics/native_code.h"
#include "os/system.h"

namespace nevik::admin {

struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  std::uint16_t build = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Major, minor, patch; the build is ignored.
std::strong_ordering compare_versions(const FileVersion& a, const FileVersion& b);

// A version resource is accepted from 52 bytes (the fixed block alone) to 1 MiB.
inline constexpr std::uint32_t min_version_info_size = 52;
inline constexpr std::uint32_t max_version_info_size = 0x100000;
inline constexpr std::u16string_view fixed_block_name = u"\\";

// The four numbers of a fixed block that VerQueryValueW reported as `value`
// within `block`: none unless the value is at least 52 bytes, lies inside
// the block with 52 bytes to spare, and carries the block's signature.
std::optional<FileVersion> fixed_file_version(std::span<const std::byte> block,
                                              std::span<const std::byte> value);

// Fails with the Win32 code of the failed call (13 where the call gave
// none, or for a resource out of size or without a valid fixed block).
std::expected<FileVersion, diagnostics::NativeCode> read_file_version(os::System& system,
                                                                     std::u16string_view path);

}  // namespace nevik::admin
