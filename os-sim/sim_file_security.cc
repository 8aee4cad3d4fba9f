#include "os-sim/sim_state.h"

namespace nevik::sim {
namespace {

// ---- SID strings ----

struct Alias {
  std::u16string_view name;
  std::u16string_view sid;
};

constexpr Alias aliases[] = {
    {u"SY", u"S-1-5-18"},     {u"LS", u"S-1-5-19"},     {u"NS", u"S-1-5-20"},
    {u"BA", u"S-1-5-32-544"}, {u"BU", u"S-1-5-32-545"}, {u"BG", u"S-1-5-32-546"},
    {u"PU", u"S-1-5-32-547"}, {u"WD", u"S-1-1-0"},      {u"CO", u"S-1-3-0"},
    {u"CG", u"S-1-3-1"},      {u"AU", u"S-1-5-11"},     {u"IU", u"S-1-5-4"},
    {u"AC", u"S-1-15-2-1"},
    // Mandatory labels.
    {u"LW", u"S-1-16-4096"},  {u"ME", u"S-1-16-8192"},  {u"HI", u"S-1-16-12288"},
    {u"SI", u"S-1-16-16384"},
};

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::u16string decimal(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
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

// The SID a string names, in the form ConvertSidToStringSidW writes it:
// revision 1, the authority in decimal (hexadecimal from 2^32 on), up to 15
// sub-authorities of 32 bits. Windows reads an "s" of either case and leading
// zeros, and the two-letter aliases of descriptor strings.
std::optional<std::u16string> canonical_sid(std::u16string_view text) {
  for (const Alias& alias : aliases) {
    if (text == alias.name) return std::u16string(alias.sid);
  }
  if (text.size() < 2 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-') {
    return std::nullopt;
  }
  std::vector<std::u16string_view> numbers;
  for (std::size_t start = 2;;) {
    const std::size_t dash = text.find(u'-', start);
    numbers.push_back(text.substr(start, dash == std::u16string_view::npos ? dash : dash - start));
    if (dash == std::u16string_view::npos) break;
    start = dash + 1;
  }
  if (numbers.size() < 2 || numbers.size() > 17) return std::nullopt;
  if (read_number(numbers[0], 255, false) != 1u) return std::nullopt;
  const auto authority = read_number(numbers[1], 0xFFFF'FFFF'FFFFULL, true);
  if (!authority) return std::nullopt;
  std::u16string out = u"S-1-";
  if (*authority <= 0xFFFF'FFFFULL) {
    out += decimal(*authority);
  } else {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%012llX", static_cast<unsigned long long>(*authority));
    out += std::u16string(hex, hex + 14);
  }
  for (std::size_t i = 2; i < numbers.size(); ++i) {
    const auto sub = read_number(numbers[i], 0xFFFF'FFFFULL, false);
    if (!sub) return std::nullopt;
    out += u"-" + decimal(*sub);
  }
  return out;
}

// ---- Descriptor strings ----

struct Letters {
  std::u16string_view name;
  std::uint32_t value;
};

constexpr Letters ace_types[] = {
    {u"A", os::ace_type::access_allowed},         {u"D", os::ace_type::access_denied},
    {u"AU", os::ace_type::system_audit},          {u"OA", os::ace_type::access_allowed_object},
    {u"OD", os::ace_type::access_denied_object},
    {u"ML", 0x11},  // SYSTEM_MANDATORY_LABEL_ACE_TYPE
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

std::optional<SimFileAce> parse_ace(std::u16string_view text) {
  const auto fields = split(text, u';');
  if (fields.size() != 6) return std::nullopt;
  const auto type = letters_value(ace_types, fields[0]);
  const auto flags = letter_pairs(ace_flags, fields[1]);
  if (!type || !flags) return std::nullopt;
  std::optional<std::uint64_t> mask;
  if (fields[2].size() > 2 && fields[2][0] == u'0' && (fields[2][1] == u'x' || fields[2][1] == u'X')) {
    mask = read_number(fields[2], 0xFFFF'FFFFULL, true);
  } else if (!fields[2].empty() && is_digit(fields[2][0])) {
    mask = read_number(fields[2], 0xFFFF'FFFFULL, false);
  } else {
    mask = letter_pairs(rights, fields[2]);
  }
  const bool object = *type == os::ace_type::access_allowed_object ||
                      *type == os::ace_type::access_denied_object;
  if (!object && (!fields[3].empty() || !fields[4].empty())) return std::nullopt;
  const auto trustee = canonical_sid(fields[5]);
  if (!mask || !trustee) return std::nullopt;
  return SimFileAce{static_cast<std::uint8_t>(*type), static_cast<std::uint8_t>(*flags),
                static_cast<std::uint32_t>(*mask), *trustee};
}

bool is_part_start(std::u16string_view text, std::size_t at) {
  return at + 1 < text.size() && text[at + 1] == u':' &&
         (text[at] == u'O' || text[at] == u'G' || text[at] == u'D' || text[at] == u'S');
}

// The SID after "O:" or "G:": a string SID (digits and dashes) or an alias.
std::optional<std::u16string> read_part_sid(std::u16string_view text, std::size_t& at) {
  std::size_t end = at;
  if (end + 1 < text.size() && (text[end] == u'S' || text[end] == u's') && text[end + 1] == u'-') {
    end += 2;
    while (end < text.size() && (is_digit(text[end]) || text[end] == u'-')) ++end;
  } else {
    end = std::min(at + 2, text.size());
  }
  auto sid = canonical_sid(text.substr(at, end - at));
  at = end;
  return sid;
}

// Flags and ACEs of a "D:" or "S:" part; a null list for NO_ACCESS_CONTROL.
bool read_acl(std::u16string_view text, std::size_t& at, std::optional<std::vector<SimFileAce>>& aces,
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

}  // namespace

std::optional<SimFileSecurity> parse_sddl(std::u16string_view sddl) {
  SimFileSecurity security;
  security.dacl_present = false;  // until a "D:" part says otherwise
  security.dacl.reset();
  std::size_t at = 0;
  while (at < sddl.size()) {
    if (!is_part_start(sddl, at)) return std::nullopt;
    const char16_t part = sddl[at];
    at += 2;
    if (part == u'O' || part == u'G') {
      auto sid = read_part_sid(sddl, at);
      if (!sid) return std::nullopt;
      (part == u'O' ? security.owner : security.group) = std::move(*sid);
    } else if (part == u'D') {
      if (!read_acl(sddl, at, security.dacl, security.dacl_protected)) return std::nullopt;
      security.dacl_present = true;
    } else {
      std::optional<std::vector<SimFileAce>> sacl;
      bool sacl_protected = false;
      if (!read_acl(sddl, at, sacl, sacl_protected)) return std::nullopt;  // kept nowhere
    }
  }
  return security;
}

// ---- Set-up and records ----

void SimWindows::set_default_security(std::u16string_view sddl) {
  auto security = parse_sddl(sddl);
  if (!security || !security->owner || !security->dacl_present) std::abort();  // a test set-up fault
  state_->default_security = std::move(*security);
}

void SimWindows::set_security(const std::u16string& path, std::u16string_view sddl) {
  const auto resolved = resolve_path(*state_, path, false);
  const auto node = resolved ? find_node(*state_, resolved->key) : nullptr;
  auto security = parse_sddl(sddl);
  if (!node || !security || !security->dacl_present) std::abort();  // a test set-up fault
  node->security = std::move(*security);
}

std::optional<SimFileSecurity> SimWindows::security_of(const std::u16string& path) const {
  const auto resolved = resolve_path(*state_, path, false);
  const auto node = resolved ? find_node(*state_, resolved->key) : nullptr;
  if (!node) return std::nullopt;
  return node->security;
}

const std::vector<SecuredCreate>& SimWindows::secured_creates() const {
  return state_->secured_creates;
}
const std::vector<SecurityQuery>& SimWindows::security_queries() const {
  return state_->security_queries;
}
const std::vector<SddlConversion>& SimWindows::sddl_conversions() const {
  return state_->sddl_conversions;
}

// ---- The seam ----

namespace {

template <os::ObjectKind Kind>
os::Owned<Kind> add_owned(SimWindows& sim, SimWindows::State& s, Object object) {
  const std::uintptr_t id = s.next_handle;
  s.next_handle += 4;
  s.handles.emplace(id, std::move(object));
  return os::Owned<Kind>(sim, id);
}

std::uintptr_t lend(SimWindows::State& s, const std::shared_ptr<DescriptorObj>& descriptor,
                    BorrowedPart::Part part, std::size_t index = 0) {
  const std::uintptr_t id = s.next_handle;
  s.next_handle += 4;
  s.borrowed.emplace(id, BorrowedPart{descriptor, part, index});
  return id;
}

// The descriptor a borrowed SID or ACL lies in. Using one after its
// descriptor was released is a fault of the caller that Windows would not
// report; os-sim stops the test.
const BorrowedPart* borrowed_part(SimWindows::State& s, std::uintptr_t id,
                                  std::shared_ptr<DescriptorObj>& descriptor) {
  const auto it = s.borrowed.find(id);
  if (it == s.borrowed.end()) return nullptr;
  descriptor = it->second.descriptor.lock();
  if (!descriptor) {
    std::fprintf(stderr, "os-sim: a SID or ACL used after its security descriptor was released\n");
    std::abort();
  }
  return &it->second;
}

bool may_read_control(std::uint32_t access) {
  return wants(access, os::access::read_control | os::access::generic_read | all_rights);
}

}  // namespace

std::expected<os::ObjectSecurity, os::Win32Code> SimWindows::security_info(
    const os::Handle& object, std::uint32_t object_type, std::uint32_t information) {
  state_->security_queries.push_back(SecurityQuery{object_type, information});
  if (const auto f = injected(*state_, Call::security_info)) return std::unexpected(*f);
  const auto handle = object_as<FileHandleObj>(state_->handles, object);
  if (!handle) return std::unexpected(os::error::invalid_handle);
  if (object_type != os::se_object::file) return std::unexpected(os::error::invalid_parameter);
  if (!may_read_control(handle->access)) return std::unexpected(os::error::access_denied);

  auto descriptor = std::make_shared<DescriptorObj>();
  const SimFileSecurity& security = handle->node->security;
  if (information & os::security_information::owner) descriptor->security.owner = security.owner;
  if (information & os::security_information::group) descriptor->security.group = security.group;
  descriptor->security.dacl.reset();
  if (information & os::security_information::dacl) {
    descriptor->security.dacl = security.dacl;
    descriptor->security.dacl_protected = security.dacl_protected;
  }
  os::ObjectSecurity result;
  if (descriptor->security.owner) {
    result.owner = os::SidRef{lend(*state_, descriptor, BorrowedPart::Part::owner)};
  }
  if (descriptor->security.dacl) {
    result.dacl = os::AclRef{lend(*state_, descriptor, BorrowedPart::Part::dacl)};
  }
  result.descriptor =
      add_owned<os::ObjectKind::security_descriptor>(*this, *state_, std::move(descriptor));
  return result;
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::ace_count(os::AclRef acl) {
  if (const auto f = injected(*state_, Call::ace_count)) return std::unexpected(*f);
  std::shared_ptr<DescriptorObj> descriptor;
  const BorrowedPart* part = borrowed_part(*state_, acl.value, descriptor);
  if (part == nullptr || part->part != BorrowedPart::Part::dacl) {
    return std::unexpected(os::error::invalid_acl);
  }
  return static_cast<std::uint32_t>(descriptor->security.dacl->size());
}

std::expected<os::Ace, os::Win32Code> SimWindows::ace(os::AclRef acl, std::uint32_t index) {
  if (const auto f = injected(*state_, Call::get_ace)) return std::unexpected(*f);
  std::shared_ptr<DescriptorObj> descriptor;
  const BorrowedPart* part = borrowed_part(*state_, acl.value, descriptor);
  if (part == nullptr || part->part != BorrowedPart::Part::dacl) {
    return std::unexpected(os::error::invalid_acl);
  }
  const auto& aces = *descriptor->security.dacl;
  if (index >= aces.size()) return std::unexpected(os::error::invalid_parameter);
  const SimFileAce& found = aces[index];
  os::Ace out{found.type, found.flags, found.mask, std::nullopt};
  const bool object = found.type == os::ace_type::access_allowed_object ||
                      found.type == os::ace_type::access_denied_object;
  if (!object) out.trustee = os::SidRef{lend(*state_, descriptor, BorrowedPart::Part::trustee, index)};
  return out;
}

std::expected<std::u16string, os::Win32Code> SimWindows::sid_to_string(os::SidRef sid) {
  if (const auto f = injected(*state_, Call::sid_to_string)) return std::unexpected(*f);
  if (const auto it = state_->handles.find(sid.value); it != state_->handles.end()) {
    if (const auto* owned = std::get_if<std::shared_ptr<SidObj>>(&it->second)) {
      return (*owned)->text;
    }
    return std::unexpected(os::error::invalid_sid);
  }
  std::shared_ptr<DescriptorObj> descriptor;
  const BorrowedPart* part = borrowed_part(*state_, sid.value, descriptor);
  if (part == nullptr) return std::unexpected(os::error::invalid_sid);
  switch (part->part) {
    case BorrowedPart::Part::owner:
      return *descriptor->security.owner;
    case BorrowedPart::Part::trustee:
      return (*descriptor->security.dacl)[part->index].trustee;
    case BorrowedPart::Part::dacl:
      break;
  }
  return std::unexpected(os::error::invalid_sid);
}

std::expected<os::Sid, os::Win32Code> SimWindows::string_to_sid(std::u16string_view text) {
  if (const auto f = injected(*state_, Call::string_to_sid)) return std::unexpected(*f);
  auto canonical = canonical_sid(text);
  if (!canonical) return std::unexpected(os::error::invalid_sid);
  auto sid = std::make_shared<SidObj>(SidObj{std::move(*canonical)});
  return add_owned<os::ObjectKind::sid>(*this, *state_, std::move(sid));
}

std::expected<os::SecurityDescriptor, os::Win32Code> SimWindows::descriptor_from_sddl(
    std::u16string_view sddl, std::uint32_t revision) {
  state_->sddl_conversions.push_back(SddlConversion{std::u16string(sddl), revision});
  if (const auto f = injected(*state_, Call::descriptor_from_sddl)) return std::unexpected(*f);
  if (revision != os::sddl_revision_1) return std::unexpected(os::error::unknown_revision);
  auto security = parse_sddl(sddl);
  if (!security) return std::unexpected(os::error::invalid_parameter);
  auto descriptor =
      std::make_shared<DescriptorObj>(DescriptorObj{std::move(*security), std::u16string(sddl)});
  return add_owned<os::ObjectKind::security_descriptor>(*this, *state_, std::move(descriptor));
}

std::expected<os::Handle, os::Win32Code> SimWindows::create_file_with_security(
    const os::FileOpen& open, const os::SecurityDescriptor& descriptor, bool inherit_handle) {
  const auto found = object_as<DescriptorObj>(state_->handles, descriptor);
  state_->secured_creates.push_back(
      SecuredCreate{open, found ? found->sddl : std::u16string(), inherit_handle});
  if (!found) return std::unexpected(os::error::invalid_parameter);
  // The same CreateFileW, with the descriptor for the object it may create;
  // what the descriptor leaves out comes from the creator's default.
  SimFileSecurity applied = found->security;
  const SimFileSecurity& fallback = state_->default_security;
  if (!applied.owner) applied.owner = fallback.owner;
  if (!applied.group) applied.group = fallback.group;
  if (!applied.dacl_present) {
    applied.dacl = fallback.dacl;
    applied.dacl_protected = fallback.dacl_protected;
    applied.dacl_present = true;
  }
  return create_file_as(open, &applied);
}

}  // namespace nevik::sim
