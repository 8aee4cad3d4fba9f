#pragma once
// Security descriptors of the simulated Windows in the self-relative binary
// form that Windows itself hands out, so the bytes that RegGetKeySecurity
// gives are the bytes that AccessCheck reads, and a descriptor cut short or
// read without its owner fails as on Windows. Private to os-sim.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_security.h"  // ace_type, ace_flag
#include "os/security.h"

namespace nevik::sim::descriptor {

using Sid = std::vector<std::uint8_t>;

// "S-1-5-32-544" in its binary form; none for a text that is not a SID.
std::optional<Sid> parse_sid(std::string_view text);
std::string sid_text(const Sid& sid);

struct Ace {
  std::uint8_t type = os::ace_type::access_allowed;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  Sid sid;
};

struct Descriptor {
  std::optional<Sid> owner;
  std::optional<Sid> group;
  std::optional<std::vector<Ace>> dacl;  // none: no DACL, every access granted
};

// The parts of `descriptor` that `information` (security_information
// flags) names, self-relative.
std::vector<std::uint8_t> encode(const Descriptor& descriptor, std::uint32_t information);
// Reads a self-relative descriptor; none when it is malformed or cut short.
std::optional<Descriptor> decode(std::span<const std::uint8_t> bytes);

// A token's identity: its user and its groups. A group that is not enabled
// is deny-only: it matches denying entries only.
struct Group {
  Sid sid;
  bool enabled = true;
};
struct Identity {
  Sid user;
  std::vector<Group> groups;
};

std::uint32_t map_generic(std::uint32_t mask, const os::GenericMapping& mapping);

// AccessCheck of `desired` (no generic bits) against the descriptor: the
// owner's implicit READ_CONTROL and WRITE_DAC, then the entries in order,
// skipping inherit-only ones, a denying entry denying what is not yet
// granted.
os::AccessCheckResult evaluate(const Descriptor& descriptor, const Identity& identity,
                               std::uint32_t desired, const os::GenericMapping& mapping);

// The descriptor of a key created below `parent`: the container-inherited
// entries of the parent with generic rights mapped, CREATOR OWNER replaced
// by the new owner.
Descriptor inherit(const Descriptor& parent, const Sid& owner, const Sid& group,
                   const os::GenericMapping& mapping);

}  // namespace nevik::sim::descriptor
