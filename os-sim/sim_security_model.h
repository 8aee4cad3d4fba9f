#pragma once
// The one security model of the simulated Windows: SIDs, descriptors (from
// descriptor strings and in the self-relative binary form Windows hands out),
// tokens, and the access check that every open, create and AccessCheck runs.
// It follows Windows' rules closely enough that a fixture Windows would
// refuse is refused here too.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_security.h"  // ace_type, ace_flag
#include "os/security.h"

namespace nevik::sim {

// A SID in its binary form (revision, count, authority, sub-authorities).
struct Sid {
  std::vector<std::uint8_t> bytes;
  // "S-1-5-32-544" as ConvertStringSidToSidW reads it: an "s" of either case,
  // leading zeros, a hexadecimal authority, or a two-letter alias of the
  // descriptor strings; none for anything else.
  static std::optional<Sid> parse(std::u16string_view text);
  // A SID that a test or os-sim itself wrote; one that does not parse stops
  // the test.
  static Sid of(std::string_view text);
  // The form ConvertSidToStringSidW writes.
  std::u16string text() const;
  std::string narrow() const;
  friend auto operator<=>(const Sid&, const Sid&) = default;
};

struct Ace {
  std::uint8_t type = os::ace_type::access_allowed;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  Sid sid;
  friend bool operator==(const Ace&, const Ace&) = default;
};

// An entry of an object type, which may name the object types it is for.
inline bool is_object_type(std::uint8_t type) {
  return type == os::ace_type::access_allowed_object || type == os::ace_type::access_denied_object;
}

// SYSTEM_MANDATORY_LABEL_ACE: the object's integrity level and what lower
// levels may not do.
namespace label_policy {
inline constexpr std::uint32_t no_write_up = 0x1;
inline constexpr std::uint32_t no_read_up = 0x2;
inline constexpr std::uint32_t no_execute_up = 0x4;
}  // namespace label_policy
namespace integrity {
inline constexpr std::uint32_t low = 0x1000;
inline constexpr std::uint32_t medium = 0x2000;
inline constexpr std::uint32_t high = 0x3000;
inline constexpr std::uint32_t system = 0x4000;
}  // namespace integrity
struct Label {
  std::uint32_t level = integrity::medium;
  std::uint32_t policy = label_policy::no_write_up;
  friend bool operator==(const Label&, const Label&) = default;
};

// A security descriptor. A part may be left out (a descriptor given at
// create leaves the rest to the creator's defaults); a DACL that is present
// may be null (every access granted) or hold entries (none: nothing granted
// but the owner's implicit rights).
struct Descriptor {
  std::optional<Sid> owner;
  std::optional<Sid> group;
  bool dacl_present = false;
  std::optional<std::vector<Ace>> dacl;
  bool dacl_protected = false;
  std::optional<Label> label;
  friend bool operator==(const Descriptor&, const Descriptor&) = default;

  // As ConvertStringSecurityDescriptorToSecurityDescriptorW reads it: "O:",
  // "G:", "D:" and "S:" parts, ACE types A, D, OA, OD, AU and ML, the flag
  // and right letters or numeric masks, SIDs as strings or aliases. None for
  // a text Windows would refuse.
  static std::optional<Descriptor> parse(std::u16string_view sddl);
  // A descriptor string a test wrote; one that does not parse stops it.
  static Descriptor of(std::u16string_view sddl);
  // The descriptor string, for failure messages.
  std::string sddl() const;

  // The parts that `information` (security_information flags) names,
  // self-relative, as GetSecurityInfo and RegGetKeySecurity hand them out.
  std::vector<std::uint8_t> encode(std::uint32_t information) const;
  // Reads a self-relative descriptor; none when it is malformed or cut short.
  static std::optional<Descriptor> decode(std::span<const std::uint8_t> bytes);
};

// The generic mappings of the object types os-sim models.
namespace mapping {
inline constexpr os::GenericMapping file{0x00120089, 0x00120116, 0x001200A0, 0x001F01FF};
inline constexpr os::GenericMapping key{0x00020019, 0x00020006, 0x00020019, 0x000F003F};
inline constexpr os::GenericMapping event{0x00020001, 0x00020002, 0x00120000, 0x001F0003};
inline constexpr os::GenericMapping process{0x00020410, 0x00020BEA, 0x00121000, 0x001FFFFF};
inline constexpr os::GenericMapping token{0x00020008, 0x000200E0, 0x00020000, 0x000F01FF};
}  // namespace mapping

std::uint32_t map_generic(std::uint32_t mask, const os::GenericMapping& mapping);

// A token: its user, its groups (a group that is not enabled is deny-only:
// it matches denying entries only), its integrity level, the privileges it
// holds enabled, and what objects it creates get when their creator gives
// no owner or DACL.
struct Token {
  struct Group {
    Sid sid;
    bool enabled = true;
  };
  Sid user;
  std::vector<Group> groups;
  std::uint32_t integrity = integrity::medium;
  std::vector<std::u16string> enabled_privileges;
  Sid default_owner;
  std::vector<Ace> default_dacl;

  bool holds(const Sid& sid, bool for_denying) const;
};

// The token of an account signed in to the machine: the user, Everyone,
// Users, Authenticated Users and Interactive; Administrators enabled and
// high integrity when elevated, deny-only at medium integrity in the limited
// token of a split administrator; SYSTEM's own token for LocalSystem.
Token signed_in_token(const std::string& account, bool elevated, std::uint32_t elevation_type);

struct AccessResult {
  std::uint32_t granted = 0;
  bool allowed = false;
};

// Windows' access check: generic rights mapped; the mandatory label against
// the token's integrity level; the owner's implicit READ_CONTROL and
// WRITE_DAC unless an OWNER RIGHTS entry says otherwise; a null DACL grants
// everything, an empty one nothing; entries in order, inherit-only ones
// skipped, each deciding the rights it names that no earlier entry decided;
// MAXIMUM_ALLOWED grants all that is grantable; SeTakeOwnershipPrivilege
// grants WRITE_OWNER. `desired` holds no generic right when it comes from
// AccessCheck, which refuses them itself.
AccessResult check_access(const Descriptor& descriptor, const Token& token, std::uint32_t desired,
                          const os::GenericMapping& mapping);

// The descriptor of an object created below `parent` by `creator`: what the
// creator gave, the rest from the parent's inheritable entries (CREATOR
// OWNER and CREATOR GROUP replaced, generic rights mapped) or, when the
// parent passes none on, from the token's default DACL; the owner the
// creator's default owner.
Descriptor descriptor_for_new(const Descriptor* given, const Descriptor* parent, bool container,
                              const Token& creator, const os::GenericMapping& mapping);

// Well-known SIDs of the simulated machine.
namespace sids {
inline constexpr const char* everyone = "S-1-1-0";
inline constexpr const char* creator_owner = "S-1-3-0";
inline constexpr const char* creator_group = "S-1-3-1";
inline constexpr const char* owner_rights = "S-1-3-4";
inline constexpr const char* interactive = "S-1-5-4";
inline constexpr const char* authenticated_users = "S-1-5-11";
inline constexpr const char* local_system = "S-1-5-18";
inline constexpr const char* administrators = "S-1-5-32-544";
inline constexpr const char* users = "S-1-5-32-545";
inline constexpr const char* trusted_installer =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// The simulated signed-in user.
inline constexpr const char* user = "S-1-5-21-1111-2222-3333-1001";
// A second account of the same machine (another administrator, say).
inline constexpr const char* other_user = "S-1-5-21-1111-2222-3333-1002";
}  // namespace sids

}  // namespace nevik::sim
