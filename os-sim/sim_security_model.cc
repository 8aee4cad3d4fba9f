/*
 * Models Windows security data as plain values: SIDs, access lists, descriptors and tokens, and
 * the decisions made from them. A descriptor comes in either as a string, cut into parts, then
 * entries, then fields, or as self-relative bytes; both roads end in the same Descriptor, which
 * the access check and the inheritance code work on. Readers answer malformed input with nullopt,
 * while the `of` functions end the process, so they suit text that is known to be good. Nothing
 * here keeps state that changes between calls.
 */
#include "os-sim/sim_security_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ranges>

#include "os/codes.h"
#include "text/utf.h"

namespace nevik::sim {
namespace {

// ---- Names of descriptor strings ----

// An alias or letters of the descriptor strings and what it stands for.
template <class T>
struct Named {
  // Compared exactly, so a lower-case code is not found.
  std::u16string_view name;
  T value;
};

// The codes are looked up per table because the same letters differ in meaning: WD is Everyone as
// a trustee but WRITE_DAC as a right, and AU is a group as a trustee but auditing as an entry
// type.
template <class T, std::size_t N>
std::optional<T> value_named(const Named<T> (&table)[N], std::u16string_view name) {
  const auto entry = std::ranges::find(table, name, &Named<T>::name);
  if (entry == std::end(table)) return std::nullopt;
  return entry->value;
}

constexpr Named<std::string_view> aliases[] = {
    {u"SY", "S-1-5-18"},     {u"LS", "S-1-5-19"},     {u"NS", "S-1-5-20"},
    {u"BA", "S-1-5-32-544"}, {u"BU", "S-1-5-32-545"}, {u"BG", "S-1-5-32-546"},
    {u"PU", "S-1-5-32-547"}, {u"WD", "S-1-1-0"},      {u"CO", "S-1-3-0"},
    {u"CG", "S-1-3-1"},      {u"OW", "S-1-3-4"},      {u"AU", "S-1-5-11"},
    {u"IU", "S-1-5-4"},      {u"AC", "S-1-15-2-1"},
    // Mandatory labels.
    {u"LW", "S-1-16-4096"},  {u"ME", "S-1-16-8192"},  {u"HI", "S-1-16-12288"},
    {u"SI", "S-1-16-16384"},
};

constexpr std::uint8_t mandatory_label_type = 0x11;  // SYSTEM_MANDATORY_LABEL_ACE_TYPE

constexpr Named<std::uint8_t> ace_types[] = {
    {u"A", os::ace_type::access_allowed},         {u"D", os::ace_type::access_denied},
    {u"AU", os::ace_type::system_audit},          {u"OA", os::ace_type::access_allowed_object},
    {u"OD", os::ace_type::access_denied_object},  {u"ML", mandatory_label_type},
};

// SA and FA are the audit flags for successful and failed access. FA here is 0x80, not the file
// right of the same letters.
constexpr Named<std::uint8_t> ace_flags[] = {
    {u"OI", os::ace_flag::object_inherit}, {u"CI", os::ace_flag::container_inherit},
    {u"NP", os::ace_flag::no_propagate_inherit}, {u"IO", os::ace_flag::inherit_only},
    {u"ID", os::ace_flag::inherited},      {u"SA", 0x40},
    {u"FA", 0x80},
};

// NW, NR and NX share their bits with CC, DC and LC; the type of the entry tells which reading is
// meant.
constexpr Named<std::uint32_t> rights[] = {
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

// Two-letter codes run together ("OICI", "FRFX"); none when one is unknown.
template <class T, std::size_t N>
std::optional<T> letter_pairs(const Named<T> (&table)[N], std::u16string_view text) {
  // Empty text passes and gives 0, which is how an entry with no flags or no rights is read.
  if (text.size() % 2 != 0) return std::nullopt;
  T value = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto bits = value_named(table, text.substr(i, 2));
    if (!bits) return std::nullopt;
    // Codes add up by OR, so repeats do no harm: "FRFX" is 0x120089 | 0x1200A0 = 0x1200A9.
    value |= *bits;
  }
  return value;
}

// ---- Descriptor strings ----

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A decimal number (leading zeros allowed) or, where `hex_allowed`, "0x"
// and hexadecimal digits, no larger than `max`.
std::optional<std::uint64_t> read_number(std::u16string_view text, std::uint64_t max,
                                         bool hex_allowed) {
  // A leading zero does not mean octal: "010" is ten. A bare "0x" has no digits after it, stays in
  // base ten and then fails at the "x".
  int base = 10;
  if (hex_allowed && text.size() > 2 && (text.starts_with(u"0x") || text.starts_with(u"0X"))) {
    base = 16;
    text.remove_prefix(2);
  }
  // What is not ASCII becomes bytes that from_chars takes for no digit.
  const std::string digits = text::to_utf8(text);
  const char* const end = digits.data() + digits.size();
  std::uint64_t value = 0;
  const auto read = std::from_chars(digits.data(), end, value, base);
  // Three ways to fail: no digits or more than 64 bits (`ec`), something left after the digits
  // (`ptr`), or a value over the caller's limit. Callers narrow the result without checking again,
  // so `max` must fit their field.
  if (read.ec != std::errc{} || read.ptr != end || value > max) return std::nullopt;
  return value;
}

// Empty fields are kept, so "A;;GA;;;WD" gives six parts. The parts are views into `text`, which
// must outlive them.
std::vector<std::u16string_view> split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> parts;
  for (const auto part : std::views::split(text, separator)) {
    parts.emplace_back(part.begin(), part.end());
  }
  return parts;
}

// Whether `text` starts with `word`, which is then taken off it.
bool take(std::u16string_view& text, std::u16string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// Reads what stands between the parentheses: type, flags, rights, two object types and trustee.
// "A;OICI;FR;;;BU" becomes an allow entry with both inherit flags, mask 0x120089 and S-1-5-32-545.
std::optional<Ace> parse_ace(std::u16string_view text) {
  const auto fields = split(text, u';');
  if (fields.size() != 6) return std::nullopt;
  const auto type = value_named(ace_types, fields[0]);
  const auto flags = letter_pairs(ace_flags, fields[1]);
  if (!type || !flags) return std::nullopt;
  std::optional<std::uint64_t> mask;
  // None of the letter codes for rights starts with a digit, so the first character settles the
  // notation. An empty field goes to the letters and gives mask 0.
  if (!fields[2].empty() && is_digit(fields[2][0])) {
    mask = read_number(fields[2], 0xFFFF'FFFFULL, true);  // decimal, or "0x" and hexadecimal
  } else {
    mask = letter_pairs(rights, fields[2]);
  }
  // Only an object entry names object types.
  if (!is_object_type(*type) && (!fields[3].empty() || !fields[4].empty())) return std::nullopt;
  const auto trustee = Sid::parse(fields[5]);
  if (!mask || !trustee) return std::nullopt;
  return Ace{*type, *flags, static_cast<std::uint32_t>(*mask), *trustee};
}

// Marks where one part of the string ends and the next begins, since no separator stands between
// them.
bool is_part_start(std::u16string_view text) {
  return text.size() > 1 && text[1] == u':' && std::u16string_view(u"OGDS").contains(text[0]);
}

// The SID after "O:" or "G:": a string SID (digits and dashes) or an alias.
std::optional<Sid> read_part_sid(std::u16string_view& text) {
  // An alias is two characters. A string SID runs to the first character that is neither digit nor
  // dash, so "S-1-5-18G:BA" yields "S-1-5-18" and leaves "G:BA".
  std::size_t end = 2;
  if (text.starts_with(u"S-") || text.starts_with(u"s-")) {
    while (end < text.size() && (is_digit(text[end]) || text[end] == u'-')) ++end;
  }
  const std::u16string_view sid = text.substr(0, end);
  // The view may be shorter than `end` when the text runs out, so its own size is what gets
  // removed.
  text.remove_prefix(sid.size());
  return Sid::parse(sid);
}

// Flags and ACEs of a "D:" or "S:" part; a null list for NO_ACCESS_CONTROL.
bool read_acl(std::u16string_view& text, std::optional<std::vector<Ace>>& aces,
              bool& is_protected) {
  // Starts as an empty list, which is not the same as a null one: an empty list names nobody,
  // while a null list lets check_access grant everything.
  aces.emplace();
  // Flags may be run together, as in "PAI(A;;GA;;;SY)". The loop must also stop at a new part, or
  // "D:" followed directly by "S:" would be taken for an unknown flag. AI and AR are accepted
  // without being recorded.
  while (!text.empty() && !text.starts_with(u'(') && !is_part_start(text)) {
    if (take(text, u"NO_ACCESS_CONTROL")) {
      aces.reset();
    } else if (take(text, u"P")) {
      is_protected = true;
    } else if (!take(text, u"AI") && !take(text, u"AR")) {
      return false;
    }
  }
  while (text.starts_with(u'(')) {
    const std::size_t close = text.find(u')');
    // Entries after NO_ACCESS_CONTROL are refused, because a null list has no place for them.
    if (close == std::u16string_view::npos || !aces) return false;
    auto ace = parse_ace(text.substr(1, close - 1));
    if (!ace) return false;
    aces->push_back(std::move(*ace));
    text.remove_prefix(close + 1);
  }
  return true;
}

// "0x" and lower-case hexadecimal digits, at least `digits` of them.
std::string hex(std::uint64_t value, int digits = 1) {
  // Room for "0x", the 16 digits of the largest 64-bit value and the terminator.
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return buffer;
}

// What a test or os-sim itself wrote; text that does not parse stops the test.
template <class T>
T parsed_or_abort(std::optional<T> parsed, const char* what, std::string_view text) {
  if (!parsed) {
    // The length is passed along because a string_view need not end in a null character.
    std::fprintf(stderr, "os-sim: not %s: %.*s\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
  }
  return std::move(*parsed);
}

// ---- Binary form ----

constexpr std::uint16_t se_dacl_present = 0x0004;
constexpr std::uint16_t se_sacl_present = 0x0010;
constexpr std::uint16_t se_dacl_protected = 0x1000;
constexpr std::uint16_t se_self_relative = 0x8000;
// Revision at 0, control bits at 2, then four offsets of 4 bytes each: owner at 4, group at 8,
// SACL at 12, DACL at 16.
constexpr std::size_t header_size = 20;
constexpr std::uint32_t label_information = 0x10;  // LABEL_SECURITY_INFORMATION

// The binary form's numbers: `size` bytes, little-endian.
std::uint32_t get(std::span<const std::uint8_t> in, std::size_t at, std::size_t size) {
  // Does no bounds check: the caller must have made sure that `at + size` lies within `in`. `size`
  // is at most 4, the width of the result.
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= std::uint32_t{in[at + i]} << (8 * i);
  return v;
}
// Overwrites bytes that must already exist and does not grow `out`. Bits of `v` above `size` bytes
// are dropped.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::size_t v, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The SID at `at`, if it lies wholly within `in`.
std::optional<Sid> sid_at(std::span<const std::uint8_t> in, std::size_t at) {
  if (at + 8 > in.size() || in[at] != 1) return std::nullopt;
  // Byte 1 counts the sub-authorities of 4 bytes each that follow the 8 fixed bytes: S-1-5-32-544
  // has two, so it is 16 bytes long.
  const std::size_t length = 8 + 4 * std::size_t{in[at + 1]};
  if (in[at + 1] > 15 || at + length > in.size()) return std::nullopt;
  const auto sid = in.subspan(at, length);
  return Sid{{sid.begin(), sid.end()}};
}

std::optional<std::vector<Ace>> acl_at(std::span<const std::uint8_t> in, std::size_t at) {
  if (at + 8 > in.size() || (in[at] != 2 && in[at] != 4)) return std::nullopt;  // the revision
  const std::size_t size = get(in, at + 2, 2);
  // From here on the list's own size is the limit, so an entry cannot reach into whatever follows
  // the list in the descriptor.
  if (size < 8 || at + size > in.size()) return std::nullopt;
  const auto acl = in.subspan(at, size);
  // The count is taken from the input and fits in 16 bits, which bounds this allocation. If it
  // promises more entries than there are bytes, the loop returns nullopt.
  std::vector<Ace> aces(get(acl, 4, 2));
  std::size_t pos = 8;
  for (Ace& ace : aces) {
    if (pos + 8 > acl.size()) return std::nullopt;
    const std::size_t ace_size = get(acl, pos + 2, 2);
    if (ace_size < 8 || pos + ace_size > acl.size()) return std::nullopt;
    // Narrowed to the one entry, so that sid_at refuses a SID that would run on into the next.
    const auto entry = acl.subspan(pos, ace_size);
    // An object ACE carries its flags (and the GUIDs they announce) first.
    std::size_t sid_offset = 8;
    if (is_object_type(entry[0])) {
      if (ace_size < 12) return std::nullopt;
      const std::uint32_t object_flags = get(entry, 8, 4);
      // Each GUID takes 16 bytes: with both flags set the SID starts at 12 + 32 = 44, with neither
      // at 12.
      sid_offset = 12 + ((object_flags & 1) ? 16 : 0) + ((object_flags & 2) ? 16 : 0);
    }
    auto sid = sid_at(entry, sid_offset);
    if (!sid) return std::nullopt;
    ace = Ace{entry[0], entry[1], get(entry, 4, 4), std::move(*sid)};
    // Steps by the stated size rather than the SID's length, so spare bytes after a SID are
    // skipped.
    pos += ace_size;
  }
  return aces;
}

std::vector<std::uint8_t> acl_bytes(const std::vector<Ace>& aces) {
  std::vector<std::uint8_t> acl(8, 0);
  acl[0] = 2;  // ACL_REVISION
  for (const Ace& ace : aces) {
    // An object entry's flags stay 0: it names no object types.
    const std::size_t at = acl.size();
    // `at` is an index, not a pointer, because growing the vector can move its bytes. An allow
    // entry for S-1-5-18 takes 8 + 12 = 20 bytes, which makes a list of that single entry 28 bytes
    // long.
    acl.resize(at + (is_object_type(ace.type) ? 12 : 8), 0);
    acl.insert(acl.end(), ace.sid.bytes.begin(), ace.sid.bytes.end());
    acl[at] = ace.type;
    acl[at + 1] = ace.flags;
    put(acl, at + 2, acl.size() - at, 2);
    put(acl, at + 4, ace.mask, 4);
  }
  // Size and count go in last, once all entries have been appended.
  put(acl, 2, acl.size(), 2);
  put(acl, 4, aces.size(), 2);
  return acl;
}

}  // namespace

// ---- Sid ----

std::optional<Sid> Sid::parse(std::u16string_view text) {
  if (const auto alias = value_named(aliases, text)) return Sid::of(*alias);
  if (!text.starts_with(u"S-") && !text.starts_with(u"s-")) return std::nullopt;
  const auto numbers = split(text.substr(2), u'-');
  // Revision and authority plus at most 15 sub-authorities, the same limit that sid_at keeps.
  if (numbers.size() < 2 || numbers.size() > 17) return std::nullopt;
  // An unreadable revision is nullopt, which also compares unequal to 1.
  if (read_number(numbers[0], 255, false) != 1u) return std::nullopt;
  const auto authority = read_number(numbers[1], 0xFFFF'FFFF'FFFFULL, true);
  if (!authority) return std::nullopt;
  Sid sid;
  sid.bytes.assign(8 + 4 * (numbers.size() - 2), 0);
  sid.bytes[0] = 1;
  sid.bytes[1] = static_cast<std::uint8_t>(numbers.size() - 2);
  // The authority is stored with its highest byte first, unlike the sub-authorities: 5 becomes 00
  // 00 00 00 00 05.
  for (int i = 0; i < 6; ++i) sid.bytes[2 + i] = static_cast<std::uint8_t>(*authority >> (8 * (5 - i)));
  for (std::size_t i = 2; i < numbers.size(); ++i) {
    const auto sub = read_number(numbers[i], 0xFFFF'FFFFULL, false);
    if (!sub) return std::nullopt;
    put(sid.bytes, 8 + 4 * (i - 2), *sub, 4);
  }
  return sid;
}

Sid Sid::of(std::string_view text) {
  return parsed_or_abort(parse(text::to_utf16(text)), "a SID", text);
}

std::string Sid::narrow() const {
  // Keeps the reads of the authority bytes below within bounds, as a default-made Sid or one
  // filled by hand may be too short.
  if (bytes.size() < 8) return "(not a SID)";
  std::uint64_t authority = 0;
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | bytes[2 + i];
  // From 2^32 on in hexadecimal, as RtlConvertSidToUnicodeString writes it.
  std::string out = "S-1-";
  // 2^32 itself is written as 0x000100000000, padded to twelve digits.
  out += authority <= 0xFFFF'FFFFULL ? std::to_string(authority) : hex(authority, 12);
  for (std::size_t at = 8; at + 4 <= bytes.size(); at += 4) {
    out += "-" + std::to_string(get(bytes, at, 4));
  }
  return out;
}

std::u16string Sid::text() const { return text::to_utf16(narrow()); }

// ---- Descriptor ----

std::optional<Descriptor> Descriptor::parse(std::u16string_view sddl) {
  // Parts may come in any order, and a later part of the same kind replaces the earlier one. An
  // empty string gives a descriptor in which nothing is present.
  Descriptor d;
  while (!sddl.empty()) {
    if (!is_part_start(sddl)) return std::nullopt;
    const char16_t part = sddl[0];
    sddl.remove_prefix(2);
    if (part == u'O' || part == u'G') {
      if (!((part == u'O' ? d.owner : d.group) = read_part_sid(sddl))) return std::nullopt;
    } else if (part == u'D') {
      if (!read_acl(sddl, d.dacl, d.dacl_protected)) return std::nullopt;
      d.dacl_present = true;
    } else {
      std::optional<std::vector<Ace>> sacl;
      bool sacl_protected = false;
      if (!read_acl(sddl, sacl, sacl_protected)) return std::nullopt;
      // Of a SACL only the mandatory label takes part in access.
      for (const Ace& ace : sacl.value_or(std::vector<Ace>{})) {
        if (ace.type != mandatory_label_type) continue;
        // Twelve bytes means exactly one sub-authority, and byte 7 is the lowest byte of the
        // authority: the form S-1-16-level.
        if (ace.sid.bytes.size() != 12 || ace.sid.bytes[7] != 16) return std::nullopt;
        // The sub-authority is the level and the mask is the policy: "(ML;;NW;;;HI)" gives level
        // 12288 and policy 1.
        d.label = Label{get(ace.sid.bytes, 8, 4), ace.mask};
      }
    }
  }
  return d;
}

Descriptor Descriptor::of(std::u16string_view sddl) {
  return parsed_or_abort(parse(sddl), "a descriptor string", text::to_utf8(sddl));
}

std::string Descriptor::sddl() const {
  std::string out;
  if (owner) out += "O:" + owner->narrow();
  if (group) out += "G:" + group->narrow();
  if (dacl_present) {
    out += "D:";
    if (dacl_protected) out += "P";
    // Keeps the null list apart from the empty one, which prints as "D:" with nothing after it.
    if (!dacl) out += "NO_ACCESS_CONTROL";
    for (const Ace& ace : dacl.value_or(std::vector<Ace>{})) {
      // The type is written in decimal, flags and mask in hexadecimal:
      // "(0;0x0;0x1f01ff;;;S-1-5-18)".
      out += "(" + std::to_string(ace.type) + ";" + hex(ace.flags) + ";" + hex(ace.mask) + ";;;" +
             ace.sid.narrow() + ")";
    }
  }
  if (label) out += "S:(ML;;" + hex(label->policy) + ";;;S-1-16-" + std::to_string(label->level) + ")";
  return out;
}

// `information` selects the parts to write, as in a security query. A part that was not asked for
// or is not set keeps offset 0 in the header.
std::vector<std::uint8_t> Descriptor::encode(std::uint32_t information) const {
  std::vector<std::uint8_t> out(header_size, 0);
  out[0] = 1;
  std::uint16_t control = se_self_relative;
  // Each part goes after what is there, its offset into the header's `field`.
  const auto place = [&out](std::size_t field, const std::vector<std::uint8_t>& part) {
    // The offset must be taken before the part is appended. A label list of 28 bytes goes to 20,
    // right after the header, and the next part to 48.
    put(out, field, out.size(), 4);
    out.insert(out.end(), part.begin(), part.end());
  };
  if ((information & label_information) && label) {
    control |= se_sacl_present;
    const Sid level = Sid::of("S-1-16-" + std::to_string(label->level));
    place(12, acl_bytes({Ace{mandatory_label_type, 0, label->policy, level}}));
  }
  if ((information & os::security_information::dacl) && dacl_present) {
    control |= se_dacl_present;
    if (dacl_protected) control |= se_dacl_protected;
    // A null list sets the present bit but leaves the offset 0, and decode turns that pair back
    // into a null list.
    if (dacl) place(16, acl_bytes(*dacl));
  }
  if ((information & os::security_information::owner) && owner) place(4, owner->bytes);
  if ((information & os::security_information::group) && group) place(8, group->bytes);
  // Written last because the parts above add their bits to `control`.
  put(out, 2, control, 2);
  return out;
}

std::optional<Descriptor> Descriptor::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < header_size || bytes[0] != 1) return std::nullopt;
  const std::uint32_t control = get(bytes, 2, 2);
  // In the absolute form the header holds pointers instead of offsets, so it cannot be read here.
  if (!(control & se_self_relative)) return std::nullopt;
  // The header holds each part's offset; 0 leaves the part out.
  const auto read = [bytes](std::size_t field, auto reader, auto& part) {
    const std::uint32_t at = get(bytes, field, 4);
    // Offset 0 counts as success and leaves `part` untouched; otherwise the assignment is tested,
    // so a part that cannot be read fails the whole descriptor.
    return at == 0 || (part = reader(bytes, at));
  };
  Descriptor d;
  std::optional<std::vector<Ace>> sacl;
  d.dacl_present = (control & se_dacl_present) != 0;
  d.dacl_protected = d.dacl_present && (control & se_dacl_protected) != 0;
  // The offsets of the two lists count only when their control bit is set; those of owner and
  // group have no such bit.
  if (!read(4, sid_at, d.owner) || !read(8, sid_at, d.group) ||
      (d.dacl_present && !read(16, acl_at, d.dacl)) ||
      ((control & se_sacl_present) && !read(12, acl_at, sacl))) {
    return std::nullopt;
  }
  for (const Ace& ace : sacl.value_or(std::vector<Ace>{})) {
    if (ace.type == mandatory_label_type && ace.sid.bytes.size() == 12) {
      d.label = Label{get(ace.sid.bytes, 8, 4), ace.mask};
    }
  }
  return d;
}

// ---- Tokens ----

bool Token::holds(const Sid& sid, bool for_denying) const {
  // The user counts for allowing and denying alike. A group that is not enabled is deny-only: it
  // matches just when the caller asks on behalf of a denying entry.
  if (user == sid) return true;
  return std::ranges::any_of(groups, [&](const Group& group) {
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
  if (administrator || elevation_type == os::elevation_type::limited) {
    // Enabled for SYSTEM and elevated accounts, deny-only for the limited half of a split
    // administrator; other tokens lack the group altogether.
    token.groups.push_back({Sid::of(sids::administrators), administrator});
  }
  token.integrity = system ? integrity::system : elevated ? integrity::high : integrity::medium;
  // An elevated administrator's objects belong to Administrators, as the
  // default owner policy of Windows has it.
  token.default_owner = administrator && !system ? Sid::of(sids::administrators) : token.user;
  // Used by descriptor_for_new when there is neither a given DACL nor anything to inherit.
  token.default_dacl = {Ace{os::ace_type::access_allowed, 0, os::access::generic_all, token.default_owner},
                        Ace{os::ace_type::access_allowed, 0, os::access::generic_all,
                            Sid::of(sids::local_system)}};
  return token;
}

// ---- The access check ----

std::uint32_t map_generic(std::uint32_t mask, const os::GenericMapping& mapping) {
  namespace a = os::access;
  // Generic bits are replaced, not kept: with a file's mapping, generic read alone turns into
  // 0x120089. Specific bits pass through unchanged.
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
  // MAXIMUM_ALLOWED is a request, not a right, so it is split off before the comparison with what
  // was granted.
  const bool maximum = (desired & a::maximum_allowed) != 0;
  const std::uint32_t wanted = map_generic(desired & ~a::maximum_allowed, mapping);
  // Everything an access mask can name, for MAXIMUM_ALLOWED.
  const std::uint32_t grantable = mapping.all | a::synchronize | a::del | a::read_control |
                                  a::write_dac | a::write_owner;

  // The mandatory label: an object without one counts as medium, no write up.
  // No policy takes SYNCHRONIZE, no write up not READ_CONTROL either.
  const Label label = descriptor.label.value_or(Label{});
  std::uint32_t label_denies = 0;
  if (token.integrity < label.level) {
    if (label.policy & label_policy::no_write_up) {
      // The write mapping commonly contains READ_CONTROL, as FW = 0x120116 does with 0x20000;
      // leaving it in would stop lower tokens from reading the descriptor.
      label_denies |= (mapping.write & ~a::read_control) | a::del | a::write_dac | a::write_owner;
    }
    if (label.policy & label_policy::no_read_up) label_denies |= mapping.read;
    if (label.policy & label_policy::no_execute_up) label_denies |= mapping.execute;
    label_denies &= ~a::synchronize;
  }

  std::uint32_t granted = 0;
  std::uint32_t denied = 0;
  if (!descriptor.dacl_present || !descriptor.dacl) {
    // No DACL or a null one restricts nobody, yet the label below can still take rights away.
    granted = grantable;
  } else {
    static const Sid owner_rights = Sid::of(sids::owner_rights);
    // Passing false means that a deny-only group does not make the token an owner.
    const bool is_owner = descriptor.owner && token.holds(*descriptor.owner, false);
    const bool owner_rights_named = std::ranges::any_of(*descriptor.dacl, [&](const Ace& ace) {
      return ace.sid == owner_rights && !(ace.flags & os::ace_flag::inherit_only);
    });
    // An owner may read the descriptor and change its DACL without any entry saying so, unless an
    // effective entry for owner rights takes over that decision.
    if (is_owner && !owner_rights_named) granted |= a::read_control | a::write_dac;
    for (const Ace& ace : *descriptor.dacl) {
      if (ace.flags & os::ace_flag::inherit_only) continue;
      const bool applies = ace.sid == owner_rights
                               ? is_owner
                               : token.holds(ace.sid, ace.type == os::ace_type::access_denied);
      if (!applies) continue;
      const std::uint32_t mask = map_generic(ace.mask, mapping);
      if (ace.type == os::ace_type::access_allowed) {
        // The first entry to mention a bit decides it, so order matters: deny 0x2 then allow 0x3
        // grants 0x1, while allow 0x3 then deny 0x2 grants 0x3.
        granted |= mask & ~denied;
      } else if (ace.type == os::ace_type::access_denied) {
        denied |= mask & ~granted;
      }
    }
  }
  const auto& privileges = token.enabled_privileges;
  // Comes after the DACL, so no denying entry can cancel it, but before the label, which can.
  if (std::ranges::find(privileges, u"SeTakeOwnershipPrivilege") != privileges.end()) {
    granted |= a::write_owner;
  }
  // Has to be the last change to `granted`, so that the label overrules owner, entries and
  // privilege alike.
  granted &= ~label_denies;

  // All or nothing: one missing right fails the request, and no partial mask is returned.
  if ((wanted & ~granted) != 0) return {0, false};
  // Reports what was asked for, not all that could be had. Asking for 0 therefore succeeds with 0,
  // whereas MAXIMUM_ALLOWED fails below if nothing is left.
  if (!maximum) return {wanted, true};
  const std::uint32_t result = (granted & grantable) | wanted;
  return {result, result != 0};
}

// ---- Inheritance ----

Descriptor descriptor_for_new(const Descriptor* given, const Descriptor* parent, bool container,
                              const Token& creator, const os::GenericMapping& mapping) {
  namespace f = os::ace_flag;
  Descriptor d = given ? *given : Descriptor{};
  // Owner and group must be settled first, as inherited entries for the creator are rewritten to
  // them further down.
  if (!d.owner) d.owner = creator.default_owner;
  if (!d.group) d.group = creator.user;
  // Without this label the object would count as medium, and a creator below that could not write
  // to what it made.
  if (!d.label && creator.integrity < integrity::medium) {
    d.label = Label{creator.integrity, label_policy::no_write_up};
  }
  // A given DACL, even a null one, is taken as it is; nothing from the parent is merged into it.
  if (d.dacl_present) return d;
  d.dacl_present = true;
  d.dacl_protected = false;
  std::vector<Ace> inherited;
  static const Sid creator_owner = Sid::of(sids::creator_owner);
  static const Sid creator_group = Sid::of(sids::creator_group);
  for (const Ace& ace : parent && parent->dacl ? *parent->dacl : std::vector<Ace>{}) {
    const std::uint8_t inherit = ace.flags & (f::object_inherit | f::container_inherit);
    // A file takes what files inherit; a folder what folders inherit, and
    // it passes on both unless propagation stops at it.
    const bool effective =
        (ace.flags & (container ? f::container_inherit : f::object_inherit)) != 0;
    // Includes entries that do not act on this folder itself: one with just OI still travels on to
    // the files below.
    const bool passes_on = container && inherit != 0 && !(ace.flags & f::no_propagate_inherit);
    const std::uint32_t mask = map_generic(ace.mask, mapping);
    // A copy that names a generic right or trustee cannot pass it on: an
    // inherit-only entry goes on in its stead.
    const bool copy_passes = effective && passes_on && mask == ace.mask &&
                             ace.sid != creator_owner && ace.sid != creator_group;
    if (effective) {
      // The flags start afresh, so an entry that was inherit-only on the parent takes effect on
      // the child.
      Ace copy{ace.type, f::inherited, mask, ace.sid};
      if (ace.sid == creator_owner) copy.sid = *d.owner;
      if (ace.sid == creator_group) copy.sid = *d.group;
      if (copy_passes) copy.flags |= inherit;
      inherited.push_back(std::move(copy));
    }
    if (passes_on && !copy_passes) {
      // Carries the unmapped mask and original trustee so that each level can resolve them for
      // itself. For a folder under an OICI entry granting GA to CO, the copy names the owner with
      // mapped rights, and this second entry keeps CO and GA with flags 0x1B.
      const auto onward = static_cast<std::uint8_t>(inherit | f::inherit_only | f::inherited);
      inherited.push_back(Ace{ace.type, onward, ace.mask, ace.sid});
    }
  }
  // An empty list would leave no entry granting anything, so the creator's default stands in when
  // nothing was inherited.
  d.dacl = inherited.empty() ? creator.default_dacl : std::move(inherited);
  return d;
}

}  // namespace nevik::sim
