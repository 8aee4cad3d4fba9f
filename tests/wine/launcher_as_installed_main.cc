// The launcher as it runs on an installed Windows, for the Wine run of
// `--nevik-launch` past the checks that Wine cannot pass: the whole
// launcher on the real seam with two answers given as Windows gives them.
//
// - Wine gives every file and folder to the user who runs it, so every
//   folder it inspects is said to carry what a folder made under Program
//   Files by an administrator carries: owner Administrators, SYSTEM and
//   Administrators full control, Users read and execute.
// - Wine gives every process a full elevated token and has no desktop
//   shell, so the token is said to be a standard user's (NotElevated).
//
// Everything else (the command line, the account, the records read through
// their handles, the events, the Task Scheduler, the version resources, the
// process start) is Wine's own.

#include <windows.h>

#include "contract/not_elevated.h"
#include "os-win32/win32_system.h"
#include "taskmgr/entrypoints/launcher/launcher_main.h"

namespace {

using namespace nevik;

// As Windows hands it out for a folder made in Program Files by an
// administrator (inherited ACEs; the creator owner's one is inherit-only).
constexpr std::u16string_view installed_folder_sddl =
    u"O:BAG:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)(A;OICIIOID;GA;;;CO)";

class AdministratorsOwnTheInstallation final : public os::FileSecurity {
 public:
  explicit AdministratorsOwnTheInstallation(os::FileSecurity& inner) : inner_(inner) {}

  os::Result<os::ObjectSecurity, os::Win32Code> security_info(const os::Handle& object,
                                                              std::uint32_t object_type,
                                                              std::uint32_t information) override {
    // Asked of the real handle first, so that its own failures stay Wine's.
    if (auto real = inner_.security_info(object, object_type, information); !real) return real;
    auto descriptor = inner_.descriptor_from_sddl(installed_folder_sddl, os::sddl_revision_1);
    if (!descriptor) return std::unexpected(descriptor.error());
    auto* raw = reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor->get());
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(raw, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted) || owner == nullptr ||
        !present || dacl == nullptr) {
      return std::unexpected(os::error::invalid_parameter);
    }
    os::ObjectSecurity security;
    security.descriptor = std::move(*descriptor);
    security.owner = os::SidRef{reinterpret_cast<std::uintptr_t>(owner)};
    security.dacl = os::AclRef{reinterpret_cast<std::uintptr_t>(dacl)};
    return security;
  }
  os::Result<std::uint32_t, os::Win32Code> ace_count(os::AclRef acl) override {
    return inner_.ace_count(acl);
  }
  os::Result<os::Ace, os::Win32Code> ace(os::AclRef acl, std::uint32_t index) override {
    return inner_.ace(acl, index);
  }
  os::Result<std::u16string, os::Win32Code> sid_to_string(os::SidRef sid) override {
    return inner_.sid_to_string(sid);
  }
  os::Result<os::Sid, os::Win32Code> string_to_sid(std::u16string_view text) override {
    return inner_.string_to_sid(text);
  }
  os::Result<os::SecurityDescriptor, os::Win32Code> descriptor_from_sddl(
      std::u16string_view sddl, std::uint32_t revision) override {
    return inner_.descriptor_from_sddl(sddl, revision);
  }
  os::Result<os::Handle, os::Win32Code> create_file_with_security(
      const os::FileOpen& open, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override {
    return inner_.create_file_with_security(open, descriptor, inherit_handle);
  }

 private:
  os::FileSecurity& inner_;
};

}  // namespace

int wmain() {
  (void)win32::restrict_dll_search_to_system_folder();
  const os::System wine = win32::system();
  contract::NotElevated security{wine.security};
  AdministratorsOwnTheInstallation file_security{wine.file_security};
  os::System system = os::with(os::with(wine, security), file_security);
  return taskmgr::launcher_main(system);
}
