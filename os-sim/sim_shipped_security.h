#pragma once
// The security of the places the programs touch, as a fresh Windows 10/11
// ships them (icacls and Get-Acl of a fresh install, in descriptor-string
// form). The simulated machine starts with these; a fixture that needs
// something else says so with set_security.

#include <string>
#include <string_view>

namespace nevik::sim::shipped {

// C:\ : Administrators and SYSTEM full control, Users read and execute,
// Authenticated Users may make folders and modify what is below them.
inline constexpr char16_t drive_root[] =
    u"O:SYG:SYD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
    u"(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";

// C:\Program Files and C:\Windows\System32: owner TrustedInstaller with full
// control; SYSTEM and Administrators modify on the folder itself and full
// control on what is below it; Users and app packages read and execute;
// CREATOR OWNER full control below. Inherited by what is created below.
inline constexpr char16_t program_files[] =
    u"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
    u"G:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
    u"D:PAI(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
    u"(A;CIIO;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
    u"(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
    u"(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)"
    u"(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)";
inline constexpr const char16_t* system_folder = program_files;

// C:\Users: SYSTEM and Administrators full control, Users and Everyone
// read and execute.
inline constexpr char16_t users_folder[] =
    u"O:SYG:SYD:PAI(A;OICIIO;GA;;;SY)(A;;FA;;;SY)(A;OICIIO;GA;;;BA)(A;;FA;;;BA)"
    u"(A;OICIIO;GXGR;;;BU)(A;;0x1200a9;;;BU)(A;;0x1200a9;;;WD)";

// A user's profile (and so its Local AppData): owned by the user; the user,
// SYSTEM and Administrators full control.
inline std::u16string profile(std::u16string_view user) {
  const std::u16string sid(user);
  return u"O:" + sid + u"G:" + sid + u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + sid + u")";
}

// The Image File Execution Options key and what is below it: Administrators
// and SYSTEM full control, Users read.
inline constexpr char16_t ifeo_key[] =
    u"O:BAG:SYD:(A;CI;KR;;;BU)(A;CI;KA;;;BA)(A;CI;KA;;;SY)";

}  // namespace nevik::sim::shipped
