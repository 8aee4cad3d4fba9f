/*
 * Turns SIDs and security descriptors into the bytes Windows uses and back, and works out access
 * and inheritance on the parsed form. decode reads its parts through sid_at and acl_at, which
 * check bounds before they read, and one malformed part fails the whole descriptor. encode goes
 * the other way, appending each part behind a fixed header and storing its offset there. evaluate
 * and inherit take a parsed Descriptor and share map_generic, so entries with generic rights are
 * compared and handed down as specific ones.
 */
#include "os-sim/sim_descriptor.h"

#include <charconv>

#include "os/codes.h"

namespace nevik::sim::descriptor {
namespace {

constexpr std::uint16_t se_dacl_present = 0x0004;
constexpr std::uint16_t se_self_relative = 0x8000;
constexpr std::uint8_t acl_revision = 2;
constexpr std::size_t header_size = 20;

// Low byte first, whatever the host's byte order. The vector must already reach past the field, as
// nothing here grows it.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t v = 0;
  // Runs from the highest byte down, so the bytes 20 02 00 00 (hex) give 0x220, or 544.
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[at + i];
  return v;
}

// The SID at `at`, if it lies wholly within `in`.
std::optional<Sid> sid_at(std::span<const std::uint8_t> in, std::size_t at) {
  if (at + 8 > in.size() || in[at] != 1) return std::nullopt;
  // The second byte counts the sub-authorities of four bytes each: a count of 2 makes a SID of 16
  // bytes.
  const std::size_t length = 8 + 4 * std::size_t{in[at + 1]};
  if (in[at + 1] > 15 || at + length > in.size()) return std::nullopt;
  return Sid(in.begin() + static_cast<std::ptrdiff_t>(at),
             in.begin() + static_cast<std::ptrdiff_t>(at + length));
}

std::optional<std::vector<Ace>> acl_at(std::span<const std::uint8_t> in, std::size_t at) {
  if (at + 8 > in.size()) return std::nullopt;
  const std::uint8_t revision = in[at];
  const std::size_t size = get16(in, at + 2);
  const std::size_t count = get16(in, at + 4);
  if ((revision != 2 && revision != 4) || size < 8 || at + size > in.size()) return std::nullopt;
  // From here on the bounds are those of the ACL's own stated size, so an entry can't run on into
  // whatever follows the ACL in the descriptor.
  const auto acl = in.subspan(at, size);
  std::vector<Ace> aces;
  std::size_t pos = 8;
  for (std::size_t i = 0; i < count; ++i) {
    if (pos + 8 > acl.size()) return std::nullopt;
    const std::size_t ace_size = get16(acl, pos + 2);
    // A size below 8 wouldn't cover the entry's own header, and a size of 0 would leave pos
    // standing still and read the same entry again.
    if (ace_size < 8 || pos + ace_size > acl.size()) return std::nullopt;
    Ace ace;
    ace.type = acl[pos];
    ace.flags = acl[pos + 1];
    ace.mask = get32(acl, pos + 4);
    // Only these two types have their SID read, and it must fit inside the entry. Other types keep
    // an empty sid, and evaluate passes over them.
    if (ace.type == os::ace_type::access_allowed || ace.type == os::ace_type::access_denied) {
      auto sid = sid_at(acl.subspan(pos, ace_size), 8);
      if (!sid) return std::nullopt;
      ace.sid = std::move(*sid);
    }
    aces.push_back(std::move(ace));
    pos += ace_size;
  }
  return aces;
}

bool holds(const Identity& identity, const Sid& sid, bool for_denying) {
  if (identity.user == sid) return true;
  for (const Group& group : identity.groups) {
    if (group.sid == sid && (group.enabled || for_denying)) return true;
  }
  return false;
}

}  // namespace

std::optional<Sid> parse_sid(std::string_view text) {
  if (!text.starts_with("S-1-")) return std::nullopt;
  text.remove_prefix(4);
  std::vector<std::uint64_t> parts;
  while (!text.empty()) {
    std::uint64_t part = 0;
    // For an unsigned number from_chars takes neither a sign nor leading space and reports
    // overflow, so "S-1--5" fails here.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), part);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    parts.push_back(part);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.empty()) {
      // A hyphen must have a number after it, which refuses "S-1-5-".
      if (text.front() != '-' || text.size() == 1) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  // Sixteen parts are the authority and 15 sub-authorities, the same limit sid_at has. The
  // authority must fit its six bytes.
  if (parts.empty() || parts.size() > 16 || parts[0] >= (std::uint64_t{1} << 48))
    return std::nullopt;
  Sid sid(8 + 4 * (parts.size() - 1));
  sid[0] = 1;
  sid[1] = static_cast<std::uint8_t>(parts.size() - 1);
  // The authority is stored high byte first, unlike the sub-authorities: for "S-1-5-32-544" the 5
  // lands in sid[7], while 32 starts at sid[8] with its low byte.
  for (int i = 0; i < 6; ++i) sid[2 + i] = static_cast<std::uint8_t>(parts[0] >> (8 * (5 - i)));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] > 0xFFFFFFFFu) return std::nullopt;
    put32(sid, 8 + 4 * (i - 1), static_cast<std::uint32_t>(parts[i]));
  }
  return sid;
}

std::string sid_text(const Sid& sid) {
  if (sid.size() < 8) return "(not a SID)";
  std::uint64_t authority = 0;
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | sid[2 + i];
  std::string text = "S-1-" + std::to_string(authority);
  // Goes by the vector's length, not by the count byte in sid[1].
  for (std::size_t at = 8; at + 4 <= sid.size(); at += 4)
    text += "-" + std::to_string(get32(sid, at));
  return text;
}

std::vector<std::uint8_t> encode(const Descriptor& descriptor, std::uint32_t information) {
  // Offsets start as zero, which decode takes as a part that is absent. A part that was asked for
  // but that the descriptor lacks stays that way too.
  std::vector<std::uint8_t> out(header_size, 0);
  out[0] = 1;
  std::uint16_t control = se_self_relative;
  const auto append = [&out](const std::vector<std::uint8_t>& part) {
    // The offset has to be taken before the insert. The first part appended starts at 20, right
    // behind the header.
    const auto at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), part.begin(), part.end());
    return at;
  };
  // A DACL without entries is still written, as a bare 8-byte ACL. It must stay distinct from no
  // DACL, for which evaluate grants everything.
  if ((information & os::security_information::dacl) && descriptor.dacl) {
    control |= se_dacl_present;
    std::vector<std::uint8_t> acl(8, 0);
    acl[0] = acl_revision;
    for (const Ace& ace : *descriptor.dacl) {
      std::vector<std::uint8_t> entry(8, 0);
      entry[0] = ace.type;
      entry[1] = ace.flags;
      put16(entry, 2, static_cast<std::uint16_t>(8 + ace.sid.size()));
      put32(entry, 4, ace.mask);
      entry.insert(entry.end(), ace.sid.begin(), ace.sid.end());
      acl.insert(acl.end(), entry.begin(), entry.end());
    }
    // Size and count are filled in once the entries are there: one entry with a 16-byte SID takes
    // 24 bytes and makes an ACL of 32.
    put16(acl, 2, static_cast<std::uint16_t>(acl.size()));
    put16(acl, 4, static_cast<std::uint16_t>(descriptor.dacl->size()));
    put32(out, 16, append(acl));
  }
  if ((information & os::security_information::owner) && descriptor.owner) {
    put32(out, 4, append(*descriptor.owner));
  }
  if ((information & os::security_information::group) && descriptor.group) {
    put32(out, 8, append(*descriptor.group));
  }
  put16(out, 2, control);
  return out;
}

std::optional<Descriptor> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < header_size || bytes[0] != 1) return std::nullopt;
  const std::uint16_t control = get16(bytes, 2);
  if (!(control & se_self_relative)) return std::nullopt;
  Descriptor descriptor;
  if (const std::uint32_t at = get32(bytes, 4); at != 0) {
    if (!(descriptor.owner = sid_at(bytes, at))) return std::nullopt;
  }
  if (const std::uint32_t at = get32(bytes, 8); at != 0) {
    if (!(descriptor.group = sid_at(bytes, at))) return std::nullopt;
  }
  // The flag and the offset must both be set. With either missing the descriptor has no DACL,
  // which is not an error.
  if (const std::uint32_t at = get32(bytes, 16); (control & se_dacl_present) && at != 0) {
    if (!(descriptor.dacl = acl_at(bytes, at))) return std::nullopt;
  }
  return descriptor;
}

std::uint32_t map_generic(std::uint32_t mask, const os::GenericMapping& mapping) {
  namespace a = os::access;
  // The generic bits are taken out first and then replaced by what the mapping gives for each;
  // specific bits pass through unchanged.
  std::uint32_t mapped =
      mask & ~(a::generic_read | a::generic_write | a::generic_execute | a::generic_all);
  if (mask & a::generic_read) mapped |= mapping.read;
  if (mask & a::generic_write) mapped |= mapping.write;
  if (mask & a::generic_execute) mapped |= mapping.execute;
  if (mask & a::generic_all) mapped |= mapping.all;
  return mapped;
}

os::AccessCheckResult evaluate(const Descriptor& descriptor, const Identity& identity,
                               std::uint32_t desired, const os::GenericMapping& mapping) {
  if (!descriptor.dacl) return {desired, true};
  std::uint32_t granted = 0;
  // Passing false means that a disabled group that owns the object brings no implicit rights.
  if (descriptor.owner && holds(identity, *descriptor.owner, false)) {
    granted |= desired & (os::access::read_control | os::access::write_dac);
  }
  for (const Ace& ace : *descriptor.dacl) {
    // Order decides, since only bits still open can be denied. With 0x3 desired, allowing 0x1 and
    // then denying 0x3 fails on 0x2, but allowing 0x3 first ends the loop before the denial is
    // reached.
    const std::uint32_t remaining = desired & ~granted;
    if (remaining == 0) break;
    if (ace.flags & os::ace_flag::inherit_only) continue;
    const std::uint32_t mask = map_generic(ace.mask, mapping);
    if (ace.type == os::ace_type::access_allowed && holds(identity, ace.sid, false)) {
      granted |= mask & remaining;
    } else if (ace.type == os::ace_type::access_denied && holds(identity, ace.sid, true) &&
               (mask & remaining)) {
      return {0, false};
    }
  }
  // All or nothing: a partial grant is reported as no access at all.
  if (granted == desired) return {desired, true};
  return {0, false};
}

Descriptor inherit(const Descriptor& parent, const Sid& owner, const Sid& group,
                   const os::GenericMapping& mapping) {
  // Dereferenced unchecked, so the literal must remain a text that parse_sid accepts.
  static const Sid creator_owner = *parse_sid("S-1-3-0");
  Descriptor child;
  child.owner = owner;
  child.group = group;
  child.dacl.emplace();
  if (!parent.dacl) {
    // A parent without a DACL gives a child without one. Leaving the empty list in place would
    // instead shut out all but the owner's implicit rights.
    child.dacl.reset();
    return child;
  }
  for (const Ace& ace : *parent.dacl) {
    if (!(ace.flags & os::ace_flag::container_inherit)) continue;
    Ace copy = ace;
    copy.mask = map_generic(ace.mask, mapping);
    if (copy.sid == creator_owner) copy.sid = owner;
    // With no_propagate_inherit the copy loses container_inherit, so the check above drops it one
    // level further down. Otherwise it goes on being inherited, and clearing inherit_only makes it
    // count for the child itself.
    copy.flags = ace.flags & os::ace_flag::no_propagate_inherit
                     ? os::ace_flag::inherited
                     : static_cast<std::uint8_t>((ace.flags & ~os::ace_flag::inherit_only) |
                                                 os::ace_flag::inherited);
    child.dacl->push_back(std::move(copy));
  }
  return child;
}

}  // namespace nevik::sim::descriptor
