/*
 * Declares the advapi32 side of os::FileSecurity. Descriptors, SIDs and file handles made here go
 * out as owners released through the closer, while AclRef and SidRef are plain pointers into
 * memory that something else keeps alive.
 */
#pragma once
// Descriptors, ACLs and SIDs over advapi32, and files created with a descriptor.
// Pulls in no Windows header.

#include "os/file_security.h"

namespace nevik::win32 {

class FileSecurity final : public os::FileSecurity {
 public:
  explicit FileSecurity(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<os::ObjectSecurity, os::Win32Code> security_info(
      const os::Handle& object, std::uint32_t object_type, std::uint32_t information) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> ace_count(os::AclRef acl) override;
  // An `acl` from security_info is usable only while the descriptor returned with it lives.
  [[nodiscard]] os::Result<os::Ace, os::Win32Code> ace(os::AclRef acl,
                                                       std::uint32_t index) override;
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> sid_to_string(os::SidRef sid) override;
  [[nodiscard]] os::Result<os::Sid, os::Win32Code> string_to_sid(std::u16string_view text) override;
  [[nodiscard]] os::Result<os::SecurityDescriptor, os::Win32Code> descriptor_from_sddl(
      std::u16string_view sddl, std::uint32_t revision) override;
  [[nodiscard]] os::Result<os::Handle, os::Win32Code> create_file_with_security(
      const os::FileOpen& open, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override;

 private:
  // Not owned, so it has to outlive this object.
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
