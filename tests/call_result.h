#pragma once
// The code a seam call reported, for tests that compare codes of calls that
// give a value and calls that give nothing alike.

#include <expected>

namespace nevik {

// The failure of a call, or 0 when it succeeded.
template <class T, class E>
E error_of(const std::expected<T, E>& result) {
  return result ? E{} : result.error();
}

}  // namespace nevik
