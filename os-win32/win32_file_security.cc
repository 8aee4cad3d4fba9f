/*
 * Reads and builds Windows security data through advapi32. Reading starts at security_info, which
 * yields an owned descriptor with pointers to its owner and DACL; the DACL is then walked by count
 * and index, and the SIDs found can be turned into text. In the other direction text becomes a SID
 * or a descriptor, and a descriptor can be given to a file as it is created.
 */
#include "os-win32/win32_file_security.h"

#include "os-win32/win32_internal.h"

#include <aclapi.h>
#include <sddl.h>

namespace nevik::win32 {

// ---- File security ----

os::Result<os::ObjectSecurity, os::Win32Code> FileSecurity::security_info(
    const os::Handle& object, std::uint32_t object_type, std::uint32_t information) {
  const auto get = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetSecurityInfo);
  if (get == nullptr) return std::unexpected(last_error());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = get(handle_of(object), static_cast<SE_OBJECT_TYPE>(object_type),
                           information, &owner, nullptr, &dacl, nullptr, &descriptor);
  // GetSecurityInfo returns its error code directly, so the status is reported and not the last
  // error.
  if (status != ERROR_SUCCESS) return std::unexpected(status);
  os::ObjectSecurity result;
  // The owner and DACL pointers lead into this one allocation, so the descriptor must be kept for
  // as long as either is used.
  result.descriptor = os::SecurityDescriptor(closer_, reinterpret_cast<std::uintptr_t>(descriptor));
  if (owner != nullptr) result.owner = os::SidRef{reinterpret_cast<std::uintptr_t>(owner)};
  // A null DACL leaves the field as it was: either `information` did not ask for it or the object
  // has none, which Windows treats as full access for everyone. A DACL with 0 entries is different
  // and grants nobody access.
  if (dacl != nullptr) result.dacl = os::AclRef{reinterpret_cast<std::uintptr_t>(dacl)};
  return result;
}

os::Result<std::uint32_t, os::Win32Code> FileSecurity::ace_count(os::AclRef acl) {
  const auto get = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetAclInformation);
  ACL_SIZE_INFORMATION info{};
  if (get == nullptr ||
      !get(reinterpret_cast<PACL>(acl.value), &info, sizeof(info), AclSizeInformation)) {
    return std::unexpected(last_error());
  }
  return info.AceCount;
}

namespace {
// The ACE types whose SID follows their object type GUIDs.
bool is_object_ace(BYTE type) {
  switch (type) {
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Indexes run from 0 to ace_count - 1. The trustee points into the ACL and lasts no longer than
// the memory holding it.
os::Result<os::Ace, os::Win32Code> FileSecurity::ace(os::AclRef acl, std::uint32_t index) {
  const auto get = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", GetAce);
  void* found = nullptr;
  if (get == nullptr || !get(reinterpret_cast<PACL>(acl.value), index, &found)) {
    return std::unexpected(last_error());
  }
  // Every ACE starts with its header and mask; all but the object ACEs then
  // hold the SID (the layout of ACCESS_ALLOWED_ACE).
  const auto* header = static_cast<const ACE_HEADER*>(found);
  const auto* laid_out = static_cast<const ACCESS_ALLOWED_ACE*>(found);
  os::Ace result{header->AceType, header->AceFlags, laid_out->Mask, std::nullopt};
  // ACCESS_ALLOWED_ACE is 12 bytes: header, mask and the first 4 bytes of the SID. A shorter ACE,
  // like an object ACE, is returned without a trustee.
  if (!is_object_ace(header->AceType) && header->AceSize >= sizeof(ACCESS_ALLOWED_ACE)) {
    result.trustee = os::SidRef{reinterpret_cast<std::uintptr_t>(&laid_out->SidStart)};
  }
  return result;
}

os::Result<std::u16string, os::Win32Code> FileSecurity::sid_to_string(os::SidRef sid) {
  return sid_string(reinterpret_cast<PSID>(sid.value));
}

os::Result<os::Sid, os::Win32Code> FileSecurity::string_to_sid(std::u16string_view text) {
  const auto convert = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", ConvertStringSidToSidW);
  // A view need not end in NUL, while the API reads up to one, hence the copy.
  const std::u16string terminated(text);
  PSID sid = nullptr;
  if (convert == nullptr || !convert(wide(terminated), &sid)) return std::unexpected(last_error());
  return os::Sid(closer_, reinterpret_cast<std::uintptr_t>(sid));
}

os::Result<os::SecurityDescriptor, os::Win32Code> FileSecurity::descriptor_from_sddl(
    std::u16string_view sddl, std::uint32_t revision) {
  const auto convert = NEVIK_SYSTEM_FUNCTION(
      L"advapi32.dll", ConvertStringSecurityDescriptorToSecurityDescriptorW);
  const std::u16string terminated(sddl);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (convert == nullptr || !convert(wide(terminated), revision, &descriptor, nullptr)) {
    return std::unexpected(last_error());
  }
  return os::SecurityDescriptor(closer_, reinterpret_cast<std::uintptr_t>(descriptor));
}

// Giving the descriptor at creation means the new file never exists with default permissions. If
// the disposition opens an existing file instead, Windows ignores the descriptor and the file
// keeps its own.
os::Result<os::Handle, os::Win32Code> FileSecurity::create_file_with_security(
    const os::FileOpen& open, const os::SecurityDescriptor& descriptor, bool inherit_handle) {
  SECURITY_ATTRIBUTES attributes = security_attributes(descriptor, inherit_handle);
  const HANDLE file = CreateFileW(wide(open.path), open.access, open.share, &attributes,
                                  open.disposition, open.flags_and_attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(file));
}

}  // namespace nevik::win32
