#pragma once
// The exact layout of every record the programs write: two spaces of
// indentation per level, one member or element per line, "name": value,
// commas at line ends, [] and {} for empty containers, LF only and no line
// feed after the final brace. Strings escape only what JSON requires and are
// otherwise written as UTF-8.

#include "json/strict.h"

#include <string>

namespace nevik::json {

// A value to be written. Objects keep their members in the order they were
// added, which is the order they are written in.
using OrderedNode = nlohmann::ordered_json;

// Never fails: a string holding invalid UTF-8 is written with U+FFFD in
// place of each ill-formed sequence instead of ending the process.
std::string write_pretty(const OrderedNode& value);

}  // namespace nevik::json
