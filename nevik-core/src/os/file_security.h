#pragma once
// File security: the owner and DACL of an open file or folder, SIDs and
// security descriptors in their string forms, and files created with an
// explicit descriptor.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "os/codes.h"
#include "os/files.h"
#include "os/owned.h"
#include "os/security.h"  // security_information

namespace nevik::os {

// SE_OBJECT_TYPE.
namespace se_object {
inline constexpr std::uint32_t file = 1;  // SE_FILE_OBJECT
}  // namespace se_object

// ACE_HEADER::AceType.
namespace ace_type {
inline constexpr std::uint8_t access_allowed = 0;
inline constexpr std::uint8_t access_denied = 1;
inline constexpr std::uint8_t system_audit = 2;
inline constexpr std::uint8_t access_allowed_object = 5;
inline constexpr std::uint8_t access_denied_object = 6;
}  // namespace ace_type

// ACE_HEADER::AceFlags.
namespace ace_flag {
inline constexpr std::uint8_t object_inherit = 0x01;
inline constexpr std::uint8_t container_inherit = 0x02;
inline constexpr std::uint8_t no_propagate_inherit = 0x04;
inline constexpr std::uint8_t inherit_only = 0x08;
inline constexpr std::uint8_t inherited = 0x10;
}  // namespace ace_flag

// SDDL_REVISION_1, the only revision of the descriptor string format.
inline constexpr std::uint32_t sddl_revision_1 = 1;

// A SID or an ACL inside an object the caller owns (a security descriptor,
// an owned SID). Valid only as long as that object is.
struct SidRef {
  std::uintptr_t value = 0;
};
struct AclRef {
  std::uintptr_t value = 0;
};

inline SidRef sid_ref(const Sid& sid) { return SidRef{sid.get()}; }

// What GetSecurityInfo hands back: the descriptor to release and the owner
// and DACL inside it. No owner: the descriptor has none (or it was not
// asked for); no DACL: a null DACL (or it was not asked for).
struct ObjectSecurity {
  SecurityDescriptor descriptor;
  std::optional<SidRef> owner;
  std::optional<AclRef> dacl;
};

// One ACE as GetAce finds it. The trustee is given for every ACE laid out
// as header, mask and SID, that is all but the object ACEs (whose SID
// follows their object types).
struct Ace {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  std::optional<SidRef> trustee;
};

class FileSecurity {
 public:
  virtual ~FileSecurity() = default;
  // GetSecurityInfo(object, object_type, information); fails with the code
  // it returns.
  [[nodiscard]] virtual Result<ObjectSecurity, Win32Code> security_info(
      const Handle& object, std::uint32_t object_type, std::uint32_t information) = 0;
  // GetAclInformation(AclSizeInformation): the number of ACEs.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> ace_count(AclRef acl) = 0;
  // GetAce.
  [[nodiscard]] virtual Result<Ace, Win32Code> ace(AclRef acl, std::uint32_t index) = 0;
  // ConvertSidToStringSidW; the string Windows allocated is released here.
  [[nodiscard]] virtual Result<std::u16string, Win32Code> sid_to_string(SidRef sid) = 0;
  // ConvertStringSidToSidW.
  [[nodiscard]] virtual Result<Sid, Win32Code> string_to_sid(std::u16string_view text) = 0;
  // ConvertStringSecurityDescriptorToSecurityDescriptorW.
  [[nodiscard]] virtual Result<SecurityDescriptor, Win32Code> descriptor_from_sddl(
      std::u16string_view sddl, std::uint32_t revision) = 0;
  // CreateFileW with SECURITY_ATTRIBUTES holding `descriptor` and
  // `inherit_handle`. Windows applies the descriptor only to a file it
  // creates.
  [[nodiscard]] virtual Result<Handle, Win32Code> create_file_with_security(
      const FileOpen& open, const SecurityDescriptor& descriptor, bool inherit_handle) = 0;
};

}  // namespace nevik::os
