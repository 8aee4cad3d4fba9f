/*
 * Overloads of PrintTo that GoogleTest finds by argument-dependent lookup, so a failed comparison
 * shows fields instead of raw bytes. They have to stay in the namespace of the types they print.
 */
#pragma once
// Readable failure messages for registry values and failures.

#include <cstdio>
#include <ostream>

#include "taskmgr/ifeo_key.h"

namespace nevik::taskmgr {

inline void PrintTo(const Value& value, std::ostream* out) {
  *out << "Value{kind " << value.kind << ", " << value.bytes.size() << " bytes";
  // One space, two hex digits and the NUL fill these four chars exactly.
  char hex[4];
  for (std::size_t i = 0; i < value.bytes.size() && i < 24; ++i) {
    std::snprintf(hex, sizeof(hex), " %02x", value.bytes[i]);
    *out << hex;
  }
  *out << (value.bytes.size() > 24 ? " ...}" : "}");
}

inline void PrintTo(const RegistryFailure& failure, std::ostream* out) {
  *out << failure.to_error().technical_text() << " (kind " << static_cast<int>(failure.kind())
       << ", call " << registry_call_name(failure.call().op) << " " << failure.call().access << ")";
}

inline void PrintTo(const TaskmgrError& error, std::ostream* out) {
  *out << kind_name(error.kind()) << ": " << error.technical_text();
}

}  // namespace nevik::taskmgr
