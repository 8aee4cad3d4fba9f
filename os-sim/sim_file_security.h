#pragma once
// File security of the simulated Windows: file descriptors, SIDs and descriptor strings.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimFileSecurity : public os::FileSecurity, protected virtual SimPart {
 public:
  // File security. Every open and create is checked against the object's
  // descriptor (and, to create, delete or rename, its folder's) for the
  // program's token. The machine starts as Windows ships it
  // (sim_shipped_security.h): the drive root, Program Files, the system
  // folder, C:\Users and the user's profile. What the set-up functions above
  // make inherits from its folder as if the folder's owner had made it (an
  // installer, elevated, where the owner is TrustedInstaller, SYSTEM or
  // Administrators); what the programs make inherits as Windows has it, or
  // takes the descriptor it was created with. set_security replaces an
  // object's descriptor.
  void set_security(const std::u16string& path, std::u16string_view sddl);
  std::optional<Descriptor> security_of(const std::u16string& path) const;

  // ---- The seam ----
  os::Result<os::ObjectSecurity, os::Win32Code> security_info(const os::Handle& object,
                                                                 std::uint32_t object_type,
                                                                 std::uint32_t information) override;
  os::Result<std::uint32_t, os::Win32Code> ace_count(os::AclRef acl) override;
  os::Result<os::Ace, os::Win32Code> ace(os::AclRef acl, std::uint32_t index) override;
  os::Result<std::u16string, os::Win32Code> sid_to_string(os::SidRef sid) override;
  os::Result<os::Sid, os::Win32Code> string_to_sid(std::u16string_view text) override;
  os::Result<os::SecurityDescriptor, os::Win32Code> descriptor_from_sddl(
      std::u16string_view sddl, std::uint32_t revision) override;
  os::Result<os::Handle, os::Win32Code> create_file_with_security(
      const os::FileOpen& open, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override;
};

}  // namespace nevik::sim
