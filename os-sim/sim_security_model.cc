#include "os-sim/sim_security_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "os/codes.h"
#include "text/utf.h"

namespace nevik::sim {
namespace {

// ---- SID text ----

struct Alias {
  std::u16string_view name;
  std::string_view sid;
};

constexpr Alias aliases[] = {
    {u"SY", "S-1-5-18"},     {u"LS", "S-1-5-19"},     {u"NS", "S-1-5-20"},
    {u"BA", "S-1-5-32-544"}, {u"BU", "S-1-5-32-545"}, {u"BG", "S-1-5-32-546"},
    {u"PU", "S-1-5-32-547"}, {u"WD", "S-1-1-0"},      {u"CO", "S-1-3-0"},
    {u"CG", "S-1-3-1"},      {u"OW", "S-1-3-4"},      {u"AU", "S-1-5-11"},
    {u"IU", "S-1-5-4"},      {u"AC", "S-1-15-2-1"},
    // Mandatory labels.
    {u"LW", "S-1-16-4096"},  {u"ME", "S-1-16-8192"},  {u"HI", "S-1-16-12288"},
    {u"SI", "S-1-16-16384"},
};

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A decimal number (leading zeros allowed) or, where `hex_allowed`, "0x"
// and hexadecimal digits, no larger than `max`.
std::optional<std::uint64_t> read_number(std::u16string_view text, std::uint64_t max,
                                         bool hex_allowed) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  if (hex_allowed && text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    for (const char16_t c : text.substr(2)) {
      const int digit = hex_value(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(digit);
      if (value > max) return std::nullopt;
    }
    return value;
  }
  for (const char16_t c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    if (value > max) return std::nullopt;
  }
  return value;
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[at + i];
  return v;
}
std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ---- Descriptor strings ----

struct Letters {
  std::u16string_view name;
  std::uint32_t value;
};

constexpr std::uint8_t mandatory_label_type = 0x11;  // SYSTEM_MANDATORY_LABEL_ACE_TYPE

constexpr Letters ace_types[] = {
    {u"A", os::ace_type::access_allowed},         {u"D", os::ace_type::access_denied},
    {u"AU", os::ace_type::system_audit},          {u"OA", os::ace_type::access_allowed_object},
    {u"OD", os::ace_type::access_denied_object},  {u"ML", mandatory_label_type},
};

constexpr Letters ace_flags[] = {
    {u"OI", os::ace_flag::object_inherit}, {u"CI", os::ace_flag::container_inherit},
    {u"NP", os::ace_flag::no_propagate_inherit}, {u"IO", os::ace_flag::inherit_only},
    {u"ID", os::ace_flag::inherited},      {u"SA", 0x40},
    {u"FA", 0x80},
};

constexpr Letters rights[] = {
    {u"GA", 0x10000000}, {u"GR", 0x80000000}, {u"GW", 0x40000000}, {u"GX", 0x20000000},
    {u"RC", 0x00020000}, {u"SD", 0x00010000}, {u"WD", 0x00040000}, {u"WO", 0x00080000},
    {u"RP", 0x00000010}, {u"WP", 0x00000020}, {u"CC", 0x00000001}, {u"DC", 0x00000002},
    {u"LC", 0x00000004}, {u"SW", 0x00000008}, {u"LO", 0x00000080}, {u"DT", 0x00000040},
    {u"CR", 0x00000100}, {u"FA", 0x001F01FF}, {u"FR", 0x00120089}, {u"FW", 0x00120116},
    {u"FX", 0x001200A0}, {u"KA", 0x000F003F}, {u"KR", 0x00020019}, {u"KW", 0x00020006},
    {u"KX", 0x00020019},
    // Mandatory label policy: no write up, no read up, no execute up.
    {u"NW", 0x00000001}, {u"NR", 0x00000002}, {u"NX", 0x00000004},
};

template <std::size_t N>
std::optional<std::uint32_t> letters_value(const Letters (&table)[N], std::u16string_view name) {
  for (const Letters& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

// Two-letter codes run together ("OICI", "FRFX"); none when one is unknown.
template <std::size_t N>
std::optional<std::uint32_t> letter_pairs(const Letters (&table)[N], std::u16string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto bits = letters_value(table, text.substr(i, 2));
    if (!bits) return std::nullopt;
    value |= *bits;
  }
  return value;
}

std::vector<std::u16string_view> split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::u16string_view::npos ? at : at - start));
    if (at == std::u16string_view::npos) return parts;
    start = at + 1;
  }
}

bool is_object_type(std::uint8_t type) {
  return type == os::ace_type::access_allowed_object || type == os::ace_type::access_denied_object;
}

std::optional<Ace> parse_ace(std::u16string_view text) {
  const auto fields = split(text, u';');
  if (fields.size() != 6) return std::nullopt;
  const auto type = letters_value(ace_types, fields[0]);
  const auto flags = letter_pairs(ace_flags, fields[1]);
  if (!type || !flags) return std::nullopt;
  std::optional<std::uint64_t> mask;
  if (!fields[2].empty() && is_digit(fields[2][0])) {
    mask = read_number(fields[2], 0xFFFF'FFFFULL, true);  // decimal, or "0x" and hexadecimal
  } else {
    mask = letter_pairs(rights, fields[2]);
  }
  const bool object = is_object_type(static_cast<std::uint8_t>(*type));
  if (!object && (!fields[3].empty() || !fields[4].empty())) return std::nullopt;
  const auto trustee = Sid::parse(fields[5]);
  if (!mask || !trustee) return std::nullopt;
  return Ace{static_cast<std::uint8_t>(*type), static_cast<std::uint8_t>(*flags),
             static_cast<std::uint32_t>(*mask), *trustee};
}

bool is_part_start(std::u16string_view text, std::size_t at) {
  return at + 1 < text.size() && text[at + 1] == u':' &&
         (text[at] == u'O' || text[at] == u'G' || text[at] == u'D' || text[at] == u'S');
}

// The SID after "O:" or "G:": a string SID (digits and dashes) or an alias.
std::optional<Sid> read_part_sid(std::u16string_view text, std::size_t& at) {
  std::size_t end = at;
  if (end + 1 < text.size() && (text[end] == u'S' || text[end] == u's') && text[end + 1] == u'-') {
    end += 2;
    while (end < text.size() && (is_digit(text[end]) || text[end] == u'-')) ++end;
  } else {
    end = std::min(at + 2, text.size());
  }
  auto sid = Sid::parse(text.substr(at, end - at));
  at = end;
  return sid;
}

// Flags and ACEs of a "D:" or "S:" part; a null list for NO_ACCESS_CONTROL.
bool read_acl(std::u16string_view text, std::size_t& at, std::optional<std::vector<Ace>>& aces,
              bool& is_protected) {
  aces.emplace();
  while (at < text.size() && text[at] != u'(' && !is_part_start(text, at)) {
    const std::u16string_view rest = text.substr(at);
    if (rest.starts_with(u"NO_ACCESS_CONTROL")) {
      aces.reset();
      at += 17;
    } else if (rest.starts_with(u"AI") || rest.starts_with(u"AR")) {
      at += 2;
    } else if (rest.starts_with(u"P")) {
      is_protected = true;
      at += 1;
    } else {
      return false;
    }
  }
  while (at < text.size() && text[at] == u'(') {
    const std::size_t close = text.find(u')', at);
    if (close == std::u16string_view::npos || !aces) return false;
    auto ace = parse_ace(text.substr(at + 1, close - at - 1));
    if (!ace) return false;
    aces->push_back(std::move(*ace));
    at = close + 1;
  }
  return true;
}

std::string hex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "0x%x", value);
  return buffer;
}

// ---- Binary form ----

constexpr std::uint16_t se_dacl_present = 0x0004;
constexpr std::uint16_t se_sacl_present = 0x0010;
constexpr std::uint16_t se_dacl_protected = 0x1000;
constexpr std::uint16_t se_self_relative = 0x8000;
constexpr std::size_t header_size = 20;
constexpr std::uint32_t label_information = 0x10;  // LABEL_SECURITY_INFORMATION

// The SID at `at`, if it lies wholly within `in`.
std::optional<Sid> sid_at(std::span<const std::uint8_t> in, std::size_t at) {
  if (at + 8 > in.size() || in[at] != 1) return std::nullopt;
  const std::size_t length = 8 + 4 * std::size_t{in[at + 1]};
  if (in[at + 1] > 15 || at + length > in.size()) return std::nullopt;
  return Sid{{in.begin() + static_cast<std::ptrdiff_t>(at),
              in.begin() + static_cast<std::ptrdiff_t>(at + length)}};
}

std::optional<std::vector<Ace>> acl_at(std::span<const std::uint8_t> in, std::size_t at) {
  if (at + 8 > in.size()) return std::nullopt;
  const std::uint8_t revision = in[at];
  const std::size_t size = get16(in, at + 2);
  const std::size_t count = get16(in, at + 4);
  if ((revision != 2 && revision != 4) || size < 8 || at + size > in.size()) return std::nullopt;
  const auto acl = in.subspan(at, size);
  std::vector<Ace> aces;
  std::size_t pos = 8;
  for (std::size_t i = 0; i < count; ++i) {
    if (pos + 8 > acl.size()) return std::nullopt;
    const std::size_t ace_size = get16(acl, pos + 2);
    if (ace_size < 8 || pos + ace_size > acl.size()) return std::nullopt;
    Ace ace;
    ace.type = acl[pos];
    ace.flags = acl[pos + 1];
    ace.mask = get32(acl, pos + 4);
    // An object ACE carries its flags (and the GUIDs they announce) first.
    std::size_t sid_offset = 8;
    if (is_object_type(ace.type)) {
      if (ace_size < 12) return std::nullopt;
      const std::uint32_t object_flags = get32(acl, pos + 8);
      sid_offset = 12 + ((object_flags & 1) ? 16 : 0) + ((object_flags & 2) ? 16 : 0);
    }
    auto sid = sid_at(acl.subspan(pos, ace_size), sid_offset);
    if (!sid) return std::nullopt;
    ace.sid = std::move(*sid);
    aces.push_back(std::move(ace));
    pos += ace_size;
  }
  return aces;
}

std::vector<std::uint8_t> acl_bytes(const std::vector<Ace>& aces) {
  std::vector<std::uint8_t> acl(8, 0);
  acl[0] = 2;  // ACL_REVISION
  for (const Ace& ace : aces) {
    const std::size_t fixed = is_object_type(ace.type) ? 12 : 8;
    std::vector<std::uint8_t> entry(fixed, 0);
    entry[0] = ace.type;
    entry[1] = ace.flags;
    put16(entry, 2, static_cast<std::uint16_t>(fixed + ace.sid.bytes.size()));
    put32(entry, 4, ace.mask);
    entry.insert(entry.end(), ace.sid.bytes.begin(), ace.sid.bytes.end());
    acl.insert(acl.end(), entry.begin(), entry.end());
  }
  put16(acl, 2, static_cast<std::uint16_t>(acl.size()));
  put16(acl, 4, static_cast<std::uint16_t>(aces.size()));
  return acl;
}

}  // namespace

// ---- Sid ----

std::optional<Sid> Sid::parse(std::u16string_view text) {
  for (const Alias& alias : aliases) {
    if (text == alias.name) return Sid::of(alias.sid);
  }
  if (text.size() < 2 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-') {
    return std::nullopt;
  }
  const auto numbers = split(text.substr(2), u'-');
  if (numbers.size() < 2 || numbers.size() > 17) return std::nullopt;
  if (read_number(numbers[0], 255, false) != 1u) return std::nullopt;
  const auto authority = read_number(numbers[1], 0xFFFF'FFFF'FFFFULL, true);
  if (!authority) return std::nullopt;
  Sid sid;
  sid.bytes.assign(8 + 4 * (numbers.size() - 2), 0);
  sid.bytes[0] = 1;
  sid.bytes[1] = static_cast<std::uint8_t>(numbers.size() - 2);
  for (int i = 0; i < 6; ++i) sid.bytes[2 + i] = static_cast<std::uint8_t>(*authority >> (8 * (5 - i)));
  for (std::size_t i = 2; i < numbers.size(); ++i) {
    const auto sub = read_number(numbers[i], 0xFFFF'FFFFULL, false);
    if (!sub) return std::nullopt;
    put32(sid.bytes, 8 + 4 * (i - 2), static_cast<std::uint32_t>(*sub));
  }
  return sid;
}

Sid Sid::of(std::string_view text) {
  auto parsed = parse(text::to_utf16(text));
  if (!parsed) {
    std::fprintf(stderr, "os-sim: not a SID: %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return std::move(*parsed);
}

std::string Sid::narrow() const {
  if (bytes.size() < 8) return "(not a SID)";
  std::uint64_t authority = 0;
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | bytes[2 + i];
  std::string out = "S-1-";
  if (authority <= 0xFFFF'FFFFULL) {
    out += std::to_string(authority);
  } else {
    char buffer[20];
    // Lower case, as RtlConvertSidToUnicodeString writes it.
    std::snprintf(buffer, sizeof(buffer), "0x%012llx", static_cast<unsigned long long>(authority));
    out += buffer;
  }
  for (std::size_t at = 8; at + 4 <= bytes.size(); at += 4) {
    out += "-" + std::to_string(get32(bytes, at));
  }
  return out;
}

std::u16string Sid::text() const { return text::to_utf16(narrow()); }

// ---- Descriptor ----

std::optional<Descriptor> Descriptor::parse(std::u16string_view sddl) {
  Descriptor d;
  std::size_t at = 0;
  while (at < sddl.size()) {
    if (!is_part_start(sddl, at)) return std::nullopt;
    const char16_t part = sddl[at];
    at += 2;
    if (part == u'O' || part == u'G') {
      auto sid = read_part_sid(sddl, at);
      if (!sid) return std::nullopt;
      (part == u'O' ? d.owner : d.group) = std::move(*sid);
    } else if (part == u'D') {
      if (!read_acl(sddl, at, d.dacl, d.dacl_protected)) return std::nullopt;
      d.dacl_present = true;
    } else {
      std::optional<std::vector<Ace>> sacl;
      bool sacl_protected = false;
      if (!read_acl(sddl, at, sacl, sacl_protected)) return std::nullopt;
      // Of a SACL only the mandatory label takes part in access.
      for (const Ace& ace : sacl.value_or(std::vector<Ace>{})) {
        if (ace.type != mandatory_label_type) continue;
        if (ace.sid.bytes.size() != 12 || ace.sid.bytes[7] != 16) return std::nullopt;
        d.label = Label{get32(ace.sid.bytes, 8), ace.mask};
      }
    }
  }
  return d;
}

Descriptor Descriptor::of(std::u16string_view sddl) {
  auto parsed = parse(sddl);
  if (!parsed) {
    std::fprintf(stderr, "os-sim: not a descriptor string: %s\n", text::to_utf8(sddl).c_str());
    std::abort();
  }
  return std::move(*parsed);
}

std::string Descriptor::sddl() const {
  std::string out;
  if (owner) out += "O:" + owner->narrow();
  if (group) out += "G:" + group->narrow();
  if (dacl_present) {
    out += "D:";
    if (dacl_protected) out += "P";
    if (!dacl) out += "NO_ACCESS_CONTROL";
    for (const Ace& ace : dacl.value_or(std::vector<Ace>{})) {
      out += "(" + std::to_string(ace.type) + ";" + hex(ace.flags) + ";" + hex(ace.mask) + ";;;" +
             ace.sid.narrow() + ")";
    }
  }
  if (label) out += "S:(ML;;" + hex(label->policy) + ";;;S-1-16-" + std::to_string(label->level) + ")";
  return out;
}

std::vector<std::uint8_t> Descriptor::encode(std::uint32_t information) const {
  std::vector<std::uint8_t> out(header_size, 0);
  out[0] = 1;
  std::uint16_t control = se_self_relative;
  const auto append = [&out](const std::vector<std::uint8_t>& part) {
    const auto at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), part.begin(), part.end());
    return at;
  };
  if ((information & label_information) && label) {
    control |= se_sacl_present;
    Sid level = Sid::of("S-1-16-0");
    put32(level.bytes, 8, label->level);
    put32(out, 12, append(acl_bytes({Ace{mandatory_label_type, 0, label->policy, level}})));
  }
  if ((information & os::security_information::dacl) && dacl_present) {
    control |= se_dacl_present;
    if (dacl_protected) control |= se_dacl_protected;
    if (dacl) put32(out, 16, append(acl_bytes(*dacl)));
  }
  if ((information & os::security_information::owner) && owner) put32(out, 4, append(owner->bytes));
  if ((information & os::security_information::group) && group) put32(out, 8, append(group->bytes));
  put16(out, 2, control);
  return out;
}

std::optional<Descriptor> Descriptor::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < header_size || bytes[0] != 1) return std::nullopt;
  const std::uint16_t control = get16(bytes, 2);
  if (!(control & se_self_relative)) return std::nullopt;
  Descriptor d;
  if (const std::uint32_t at = get32(bytes, 4); at != 0) {
    if (!(d.owner = sid_at(bytes, at))) return std::nullopt;
  }
  if (const std::uint32_t at = get32(bytes, 8); at != 0) {
    if (!(d.group = sid_at(bytes, at))) return std::nullopt;
  }
  if (control & se_dacl_present) {
    d.dacl_present = true;
    d.dacl_protected = (control & se_dacl_protected) != 0;
    if (const std::uint32_t at = get32(bytes, 16); at != 0) {
      if (!(d.dacl = acl_at(bytes, at))) return std::nullopt;
    }
  }
  if (const std::uint32_t at = get32(bytes, 12); (control & se_sacl_present) && at != 0) {
    const auto sacl = acl_at(bytes, at);
    if (!sacl) return std::nullopt;
    for (const Ace& ace : *sacl) {
      if (ace.type == mandatory_label_type && ace.sid.bytes.size() == 12) {
        d.label = Label{get32(ace.sid.bytes, 8), ace.mask};
      }
    }
  }
  return d;
}

// ---- Tokens ----

bool Token::holds(const Sid& sid, bool for_denying) const {
  if (user == sid) return true;
  return std::any_of(groups.begin(), groups.end(), [&](const Group& group) {
    return group.sid == sid && (group.enabled || for_denying);
  });
}

Token signed_in_token(const std::string& account, bool elevated, std::uint32_t elevation_type) {
  Token token;
  token.user = Sid::of(account);
  const bool system = account == sids::local_system;
  // SYSTEM's token is in neither Users nor Interactive.
  for (const char* group : {sids::everyone, sids::users, sids::authenticated_users,
                            sids::interactive}) {
    if (!system || group == sids::everyone || group == sids::authenticated_users) {
      token.groups.push_back({Sid::of(group), true});
    }
  }
  const bool administrator = system || elevated;
  if (administrator) {
    token.groups.push_back({Sid::of(sids::administrators), true});
  } else if (elevation_type == os::elevation_type::limited) {
    token.groups.push_back({Sid::of(sids::administrators), false});
  }
  token.integrity = system ? integrity::system : elevated ? integrity::high : integrity::medium;
  // An elevated administrator's objects belong to Administrators, as the
  // default owner policy of Windows has it.
  token.default_owner = administrator && !system ? Sid::of(sids::administrators) : token.user;
  token.default_dacl = {Ace{os::ace_type::access_allowed, 0, os::access::generic_all, token.default_owner},
                        Ace{os::ace_type::access_allowed, 0, os::access::generic_all,
                            Sid::of(sids::local_system)}};
  return token;
}

// ---- The access check ----

std::uint32_t map_generic(std::uint32_t mask, const os::GenericMapping& mapping) {
  namespace a = os::access;
  std::uint32_t mapped =
      mask & ~(a::generic_read | a::generic_write | a::generic_execute | a::generic_all);
  if (mask & a::generic_read) mapped |= mapping.read;
  if (mask & a::generic_write) mapped |= mapping.write;
  if (mask & a::generic_execute) mapped |= mapping.execute;
  if (mask & a::generic_all) mapped |= mapping.all;
  return mapped;
}

AccessResult check_access(const Descriptor& descriptor, const Token& token, std::uint32_t desired,
                          const os::GenericMapping& mapping) {
  namespace a = os::access;
  const bool maximum = (desired & a::maximum_allowed) != 0;
  const std::uint32_t wanted = map_generic(desired & ~a::maximum_allowed, mapping);
  // Everything an access mask can name, for MAXIMUM_ALLOWED.
  const std::uint32_t grantable = mapping.all | a::synchronize | a::del | a::read_control |
                                  a::write_dac | a::write_owner;

  // The mandatory label: an object without one counts as medium, no write up.
  const Label label = descriptor.label.value_or(Label{});
  std::uint32_t label_denies = 0;
  if (token.integrity < label.level) {
    if (label.policy & label_policy::no_write_up) {
      label_denies |= (mapping.write | a::del | a::write_dac | a::write_owner) &
                      ~(a::read_control | a::synchronize);
    }
    if (label.policy & label_policy::no_read_up) label_denies |= mapping.read & ~a::synchronize;
    if (label.policy & label_policy::no_execute_up) label_denies |= mapping.execute & ~a::synchronize;
  }

  std::uint32_t granted = 0;
  std::uint32_t denied = 0;
  if (!descriptor.dacl_present || !descriptor.dacl) {
    granted = grantable;
  } else {
    static const Sid owner_rights = Sid::of(sids::owner_rights);
    const bool is_owner = descriptor.owner && token.holds(*descriptor.owner, false);
    const bool owner_rights_named =
        std::any_of(descriptor.dacl->begin(), descriptor.dacl->end(), [&](const Ace& ace) {
          return ace.sid == owner_rights && !(ace.flags & os::ace_flag::inherit_only);
        });
    if (is_owner && !owner_rights_named) granted |= a::read_control | a::write_dac;
    for (const Ace& ace : *descriptor.dacl) {
      if (ace.flags & os::ace_flag::inherit_only) continue;
      const bool applies = ace.sid == owner_rights
                               ? is_owner
                               : token.holds(ace.sid, ace.type == os::ace_type::access_denied);
      if (!applies) continue;
      const std::uint32_t mask = map_generic(ace.mask, mapping);
      if (ace.type == os::ace_type::access_allowed) {
        granted |= mask & ~denied;
      } else if (ace.type == os::ace_type::access_denied) {
        denied |= mask & ~granted;
      }
    }
  }
  const bool may_take_ownership =
      std::find(token.enabled_privileges.begin(), token.enabled_privileges.end(),
                u"SeTakeOwnershipPrivilege") != token.enabled_privileges.end();
  if (may_take_ownership) granted |= a::write_owner;
  granted &= ~label_denies;

  if (maximum) {
    const std::uint32_t result = (granted & grantable) | (wanted & granted);
    if ((wanted & ~granted) != 0 || result == 0) return {0, false};
    return {result, true};
  }
  if ((wanted & ~granted) != 0) return {0, false};
  return {wanted, true};
}

// ---- Inheritance ----

Descriptor descriptor_for_new(const Descriptor* given, const Descriptor* parent, bool container,
                              const Token& creator, const os::GenericMapping& mapping) {
  namespace f = os::ace_flag;
  Descriptor d;
  d.owner = given && given->owner ? given->owner : creator.default_owner;
  d.group = given && given->group ? given->group : creator.user;
  d.dacl_present = true;
  if (given && given->dacl_present) {
    d.dacl = given->dacl;
    d.dacl_protected = given->dacl_protected;
  } else {
    std::vector<Ace> inherited;
    static const Sid creator_owner = Sid::of(sids::creator_owner);
    static const Sid creator_group = Sid::of(sids::creator_group);
    for (const Ace& ace : parent && parent->dacl ? *parent->dacl : std::vector<Ace>{}) {
      const bool to_files = (ace.flags & f::object_inherit) != 0;
      const bool to_folders = (ace.flags & f::container_inherit) != 0;
      if (container ? !(to_folders || (to_files && !(ace.flags & f::no_propagate_inherit)))
                    : !to_files) {
        continue;
      }
      const bool effective = container ? to_folders : true;
      const bool passes_on = container && !(ace.flags & f::no_propagate_inherit);
      const bool generic_trustee = ace.sid == creator_owner || ace.sid == creator_group;
      if (effective) {
        Ace copy = ace;
        copy.mask = map_generic(ace.mask, mapping);
        if (ace.sid == creator_owner) copy.sid = *d.owner;
        if (ace.sid == creator_group) copy.sid = *d.group;
        copy.flags = f::inherited;
        if (passes_on && !generic_trustee && copy.mask == ace.mask) {
          copy.flags |= ace.flags & (f::object_inherit | f::container_inherit);
        }
        inherited.push_back(std::move(copy));
      }
      // What the effective copy cannot pass on (a generic right or trustee)
      // goes on as an inherit-only entry.
      const bool copy_passed = effective && !generic_trustee && map_generic(ace.mask, mapping) == ace.mask;
      if (passes_on && !copy_passed) {
        Ace onward = ace;
        onward.flags = static_cast<std::uint8_t>(
            (ace.flags & (f::object_inherit | f::container_inherit)) | f::inherit_only | f::inherited);
        inherited.push_back(std::move(onward));
      }
    }
    // A parent that passes nothing on leaves the object to the token's default.
    d.dacl = inherited.empty() ? creator.default_dacl : std::move(inherited);
  }
  if (given && given->label) {
    d.label = given->label;
  } else if (creator.integrity < integrity::medium) {
    d.label = Label{creator.integrity, label_policy::no_write_up};
  }
  return d;
}

}  // namespace nevik::sim
