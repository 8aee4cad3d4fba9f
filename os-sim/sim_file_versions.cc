// Version resources. A file given a version carries the resource as Windows
// lays it out: the VS_VERSION_INFO header, then the fixed block at offset 40.

#include <array>
#include <cstring>

#include "os-sim/sim_state.h"

namespace nevik::sim {

namespace {

constexpr os::Win32Code resource_type_not_found = 1813;
// Three 16-bit fields take 6 bytes, the 15 characters of the key 30 and its terminator 2, which
// makes 38; padding to a multiple of 4 gives 40.
constexpr std::size_t fixed_offset = 40;
constexpr std::size_t block_size = fixed_offset + os::fixed_file_info_size;
constexpr std::u16string_view root_key = u"VS_VERSION_INFO";

template <class Value>
void put(std::vector<std::byte>& out, std::size_t at, Value value) {
  // Copying bytes needs no alignment at `at`, but nothing checks the range: `at` plus the value's
  // size must fit in `out`.
  std::memcpy(out.data() + at, &value, sizeof value);
}

std::vector<std::byte> resource_of(const SimFileVersion& v) {
  // The buffer starts zeroed, which supplies the key's terminator and the padding in bytes 36 to
  // 39.
  std::vector<std::byte> out(block_size);
  put(out, 0, static_cast<std::uint16_t>(block_size));
  // query_version_value reads this length back to recognise the block.
  put(out, 2, static_cast<std::uint16_t>(os::fixed_file_info_size));
  put(out, 4, std::uint16_t{0});
  for (std::size_t i = 0; i < root_key.size(); ++i) put(out, 6 + 2 * i, root_key[i]);
  // Each word packs two numbers, widened before the shift: 1 and 2 give 0x00010002.
  const std::uint32_t ms = (std::uint32_t{v.major} << 16) | v.minor;
  const std::uint32_t ls = (std::uint32_t{v.patch} << 16) | v.build;
  // The pair appears twice because the file version and the product version are the same. Thirteen
  // words of 4 bytes fill the 52 bytes after the header.
  const std::array<std::uint32_t, 13> fixed{
      os::fixed_file_info_signature, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x40004, 1, 0, 0, 0};
  for (std::size_t i = 0; i < fixed.size(); ++i) put(out, fixed_offset + 4 * i, fixed[i]);
  return out;
}

// The file a version call names (links followed, as LoadLibraryEx does).
std::expected<std::shared_ptr<FileNode>, os::Win32Code> version_file(Machine& s,
                                                                     std::u16string_view path) {
  const auto resolved = resolve_path(s, path, true);
  // Whatever the reason a path fails to resolve, the answer is file_not_found; a resolved path
  // without a node gets its code from missing_code.
  if (!resolved) return std::unexpected(os::error::file_not_found);
  const auto node = find_node(s, resolved->key);
  if (!node) return std::unexpected(missing_code(s, resolved->key));
  if (node->directory) return std::unexpected(os::error::access_denied);
  if (!node->version) return std::unexpected(resource_type_not_found);
  return node;
}

}  // namespace

void SimFileVersions::set_file_version(const std::u16string& path,
                                  std::optional<SimFileVersion> version) {
  // The whole version is replaced, including its `info_size`, so set_version_info_size must be
  // called after this. An empty version removes the resource.
  set_up_node(*state_, path, true).version = version;
}

void SimFileVersions::set_version_info_size(const std::u16string& path, std::uint32_t size) {
  FileNode& node = set_up_node(*state_, path, true);
  if (!node.version) std::abort();  // only a resource has a size
  // Only the reported size changes; resource_of still builds the full block.
  node.version->info_size = size;
}

os::Result<std::uint32_t, os::Win32Code> SimFileVersions::version_info_size(
    std::u16string_view path) {
  const VersionRequest record{Call::version_info_size, std::u16string(path), 0, {}};
  return journaled(*state_, Call::version_info_size, record, [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const std::uint32_t size = NEVIK_TRY(version_file(*state_, path))->version->info_size;
    // Zero means no size was set and selects the block's own size.
    return size != 0 ? size : static_cast<std::uint32_t>(block_size);
  });
}

os::Result<void, os::Win32Code> SimFileVersions::version_info(std::u16string_view path, std::span<std::byte> buffer) {
  const VersionRequest record{Call::version_info, std::u16string(path),
                              static_cast<std::uint32_t>(buffer.size()), {}};
  return journaled(*state_, Call::version_info, record, [&]() -> std::expected<void, os::Win32Code> {
    const auto node = NEVIK_TRY(version_file(*state_, path));
    const auto resource = resource_of(*node->version);
    // The shorter length wins, and both cases succeed: a 60-byte buffer gets the first 60 bytes,
    // while a 200-byte one gets 92 and keeps its remaining bytes as they were.
    std::memcpy(buffer.data(), resource.data(), std::min(buffer.size(), resource.size()));
    return {};
  });
}

std::optional<std::span<const std::byte>> SimFileVersions::query_version_value(
    std::span<const std::byte> block, std::u16string_view sub_block) {
  const VersionRequest record{Call::query_version_value, {}, 0, std::u16string(sub_block)};
  return journaled(*state_, Call::query_version_value, record, [&]() -> std::optional<std::span<const std::byte>> {
    // Only the root block, a single backslash, is answered. The size test must precede the reads
    // below.
    if (sub_block != u"\\" || block.size() < block_size) return std::nullopt;
    std::uint16_t value_length = 0;
    std::memcpy(&value_length, block.data() + 2, sizeof value_length);
    if (value_length != os::fixed_file_info_size) return std::nullopt;
    // The result points into the caller's block and is valid only as long as that is.
    return block.subspan(fixed_offset, os::fixed_file_info_size);
  });
}

}  // namespace nevik::sim
