/*
 * Turns a Journal into JSON text and back, and tells whether a file name has the form of a window
 * program. Reading runs from the text through the strict parser to a node, then member by member
 * into a Journal, and ends at the first fault. Writing builds an ordered object and prints it. The
 * nested before and replacement forms go through the observation readers and writers, so the
 * record's format depends on those too. No state is kept between calls.
 */
#include "taskmgr/journal.h"

#include "base/try.h"
#include "json/pretty.h"
#include "json/strict.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace nevik::taskmgr {
namespace {

using json::Fault;
using json::Node;
using json::Read;

// Used for reading, while phase_name serves writing. The spellings must agree in both, or a record
// written here could not be read back.
constexpr std::pair<std::string_view, Phase> phase_names[] = {
    {"prepared", Phase::prepared},
    {"active", Phase::active},
    {"restoring", Phase::restoring},
    {"restored", Phase::restored},
};

// The same order is repeated by the structured binding in read_journal. Reordering one without the
// other would put values into the wrong fields.
constexpr std::array<std::string_view, 6> journal_members{
    "version", "owner", "image", "before", "replacement", "phase",
};

Read<Journal> read_journal(const Node& node) {
  auto members = NEVIK_TRY(json::record_members(node, journal_members));
  // A member that is absent comes back as a null pointer, so this check has to precede the
  // dereferences below.
  for (const Node* member : members) {
    if (member == nullptr) return std::unexpected(Fault::field_missing);
  }
  const auto& [version, owner, image, before, replacement, phase] = members;

  auto version_value = NEVIK_TRY(json::to_u32(*version));
  auto owner_text = NEVIK_TRY(json::to_string(*owner));
  auto image_text = NEVIK_TRY(json::to_string(*image));
  auto before_state = NEVIK_TRY(json::read_nested(*before, read_observation));
  auto replacement_value = NEVIK_TRY(json::read_nested(*replacement, read_value));
  auto phase_value = NEVIK_TRY(json::named_value(*phase, phase_names));
  return Journal{
      .version = version_value,
      .owner = std::move(owner_text),
      .image = std::move(image_text),
      .before = std::move(before_state),
      .replacement = std::move(replacement_value),
      .phase = phase_value,
  };
}

constexpr char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// Every unit is widened, never narrowed, so no character outside ASCII can
// pass for one inside it.
template <class Char>
bool window_image_name(std::basic_string_view<Char> name) {
  constexpr std::string_view plain = "nevik-taskmgr-ui.exe";
  constexpr std::string_view prefix = "nevik-taskmgr-ui-";
  constexpr std::string_view suffix = ".exe";
  constexpr std::size_t middle = 36;

  const auto unit = [&](std::size_t i) {
    // Going through the unsigned type first keeps a signed char from being sign-extended: byte
    // 0xE9 becomes 0xE9, not 0xFFFFFFE9.
    return ascii_lower(static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(name[i])));
  };
  const auto matches = [&](std::size_t at, std::string_view literal) {
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (unit(at + i) != static_cast<char32_t>(literal[i])) return false;
    }
    return true;
  };

  if (name.size() == plain.size()) return matches(0, plain);
  // The only other length is 17 + 36 + 4 = 57 units. Checking it first keeps every index below in
  // bounds, since unit does not check.
  if (name.size() != prefix.size() + middle + suffix.size()) return false;
  if (!matches(0, prefix) || !matches(prefix.size() + middle, suffix)) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + middle; ++i) {
    const char32_t c = unit(i);
    const bool allowed = (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || c == U'-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::string_view phase_name(Phase phase) {
  switch (phase) {
    case Phase::prepared: return "prepared";
    case Phase::active: return "active";
    case Phase::restoring: return "restoring";
    case Phase::restored: return "restored";
  }
  return {};
}

std::expected<Journal, json::Fault> parse_journal(std::string_view text) {
  const auto node = json::parse_strict(text);
  // The parser's own reason is dropped here, whereas faults found by read_journal reach the caller
  // unchanged.
  if (!node) return std::unexpected(Fault::malformed);
  return read_journal(*node);
}

std::string journal_text(const Journal& journal) {
  json::OrderedNode out = json::OrderedNode::object();
  out["version"] = journal.version;
  out["owner"] = journal.owner;
  out["image"] = journal.image;
  out["before"] = observation_to_json(journal.before);
  out["replacement"] = value_to_json(journal.replacement);
  out["phase"] = std::string(phase_name(journal.phase));
  return json::write_pretty(out);
}

bool is_window_image_name(std::string_view name) { return window_image_name(name); }

bool is_window_image_name(std::u16string_view name) { return window_image_name(name); }

}  // namespace nevik::taskmgr
