#pragma once
// The recovery record "taskmgr-recovery.json" in memory and in its JSON form:
// which Debugger value an installation wrote, what the IFEO key held before,
// for which account and window program, and how far the replacement got.
// Reading here is only the strict form; whether a record fits the
// installation (version, clean before, expected replacement, image name,
// owner) is the caller's check.

#include "json/fields.h"
#include "taskmgr/observation.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace nevik::taskmgr {

// In the order the replacement moves through them.
enum class Phase : std::uint8_t { prepared, active, restoring, restored };

// "prepared", "active", "restoring", "restored".
std::string_view phase_name(Phase phase);

struct Journal {
  std::uint32_t version = 0;
  std::string owner;  // UTF-8, as in the file
  std::string image;  // UTF-8, as in the file
  Observation before;
  Value replacement;
  Phase phase = Phase::prepared;

  friend bool operator==(const Journal&, const Journal&) = default;
};

// Strict reading of the record's whole text: the object with exactly the six
// members, or the array of their six values in member order. A text that
// parse_strict refuses (syntax, a duplicated member, trailing text, a byte-
// order mark, a NUL, too deep) is Fault::malformed. Any refusal means the
// record is corrupt to the caller.
std::expected<Journal, json::Fault> parse_journal(std::string_view text);

// The record as it is written to disk: members in order, two spaces of
// indentation per level, one "bytes" element per line, LF line ends and no
// line feed after the final brace. A string holding invalid UTF-8 is
// written with U+FFFD in its place (read strings are always valid).
std::string journal_text(const Journal& journal);

// The file name of a product window program, ignoring ASCII letter case:
// "nevik-taskmgr-ui.exe", or "nevik-taskmgr-ui-" + 36 hexadecimal digits or
// hyphens in any arrangement + ".exe". Anything outside ASCII fails.
bool is_window_image_name(std::string_view name);
bool is_window_image_name(std::u16string_view name);

}  // namespace nevik::taskmgr
