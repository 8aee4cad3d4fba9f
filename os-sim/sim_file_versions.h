#pragma once
// FileVersions of the simulated Windows: version resources.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimFileVersions : public os::FileVersions, protected virtual SimPart {
 public:
  // Version resources: a file given a version carries a resource with that
  // fixed block; any other file (or one given none) has no resource
  // (GetFileVersionInfoSizeW: 1813).
  void set_file_version(const std::u16string& path, std::optional<SimFileVersion> version);
  // What GetFileVersionInfoSizeW answers for a file given a version (by
  // default the resource's own 92 bytes). GetFileVersionInfoW copies the
  // resource into at most that many bytes; VerQueryValueW finds no fixed
  // block in fewer than 92.
  void set_version_info_size(const std::u16string& path, std::uint32_t size);

  // ---- The seam ----
  os::Result<std::uint32_t, os::Win32Code> version_info_size(std::u16string_view path) override;
  os::Result<void, os::Win32Code> version_info(std::u16string_view path, std::span<std::byte> buffer) override;
  std::optional<std::span<const std::byte>> query_version_value(
      std::span<const std::byte> block, std::u16string_view sub_block) override;
};

}  // namespace nevik::sim
