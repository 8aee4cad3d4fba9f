/*
 * Gets the version numbers of a program file in stages: the size of its version block, the block
 * itself, the fixed part within it, and the four numbers packed there. read_file_version makes the
 * system calls and owns the buffer; fixed_file_version only checks and decodes bytes already in
 * memory. compare_versions then orders two results.
 */
#include "admin/image/file_version.h"

#include <cstring>
#include <functional>
#include <vector>

namespace nevik::admin {

namespace {

// Copying the bytes puts no alignment demand on the address. The caller must have made sure that
// four bytes can be read there.
std::uint32_t u32_at(const std::byte* at) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

std::strong_ordering compare_versions(const FileVersion& a, const FileVersion& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  return a.patch <=> b.patch;
}

std::optional<FileVersion> fixed_file_version(std::span<const std::byte> block,
                                              std::span<const std::byte> value) {
  if (value.size() < os::fixed_file_info_size || value.data() == nullptr) return std::nullopt;
  // Compared as addresses: the pointer comes from outside the buffer's type.
  const std::less<const std::byte*> before;
  const std::byte* begin = block.data();
  const std::byte* end = block.data() + block.size();
  if (before(value.data(), begin) || before(end, value.data())) return std::nullopt;
  // The subtraction relies on the range check above: a negative distance would turn into a huge
  // size and pass.
  if (static_cast<std::size_t>(end - value.data()) < os::fixed_file_info_size) return std::nullopt;
  const std::byte* fixed = value.data();
  if (u32_at(fixed) != os::fixed_file_info_signature) return std::nullopt;
  // Each word packs two numbers, the high half first: ms 0x00010002 gives major 1 and minor 2, and
  // ls holds patch and build the same way.
  const std::uint32_t ms = u32_at(fixed + 8);
  const std::uint32_t ls = u32_at(fixed + 12);
  return FileVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                     static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

std::expected<FileVersion, diagnostics::NativeCode> read_file_version(os::System& system,
                                                                     std::u16string_view path) {
  const auto size = system.file_versions.version_info_size(path);
  if (!size) return std::unexpected(diagnostics::code_or_invalid_data(size.error()));
  // Checked before the allocation, so a reported size cannot ask for more than the upper limit.
  if (*size < min_version_info_size || *size > max_version_info_size) {
    return std::unexpected(os::error::invalid_data);
  }
  // Whole 8-byte units, so the block is aligned for the structures in it.
  std::vector<std::uint64_t> storage((*size + 7) / 8);
  // A size of 53 takes 7 units, or 56 bytes; the span is cut back to the 53 reported.
  const std::span<std::byte> block =
      std::as_writable_bytes(std::span(storage)).first(*size);
  if (const auto read = system.file_versions.version_info(path, block); !read) {
    return std::unexpected(diagnostics::code_or_invalid_data(read.error()));
  }
  // The value refers to bytes in storage, so it must be decoded before this function returns; the
  // decoded version is a copy of its own.
  const auto value = system.file_versions.query_version_value(block, fixed_block_name);
  if (!value) return std::unexpected(os::error::invalid_data);
  const auto version = fixed_file_version(block, *value);
  if (!version) return std::unexpected(os::error::invalid_data);
  return *version;
}

}  // namespace nevik::admin
