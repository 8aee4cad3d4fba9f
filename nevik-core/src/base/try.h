#pragma once
// Passing an error on. `NEVIK_TRY(expr)` is the value of a `std::expected`
// (nothing for `std::expected<void, E>`), or returns its error from the
// enclosing function; `NEVIK_TRY_MAP(expr, mapper)` returns
// `std::unexpected(mapper(error))` instead, for a caller whose error type
// differs. A line that does more than pass the error on is written out.
//
// Both are statement expressions, a GNU extension that g++ and clang accept;
// `__extension__` keeps -Wpedantic quiet about it here and nowhere else.

#include <expected>
#include <utility>

namespace nevik::base::detail {

// The value is moved out: the expected is the macro's own temporary. The
// call inside stays a use of a [[nodiscard]] result; clang also warns when
// the value taken out is dropped (g++ does not look into the expression).
template <class T, class E>
[[nodiscard]] T take_value(std::expected<T, E>&& result) {
  return std::move(*result);
}
template <class E>
void take_value(std::expected<void, E>&&) {}

}  // namespace nevik::base::detail

#define NEVIK_TRY(...)                                                     \
  __extension__({                                                          \
    auto nevik_try_result_ = (__VA_ARGS__);                                \
    if (!nevik_try_result_) {                                              \
      return std::unexpected(std::move(nevik_try_result_).error());        \
    }                                                                      \
    ::nevik::base::detail::take_value(std::move(nevik_try_result_));       \
  })

// `mapper` is any callable of the error (a function, a lambda), so it comes
// last: a lambda's commas need no parentheses.
#define NEVIK_TRY_MAP(expr, ...)                                           \
  __extension__({                                                          \
    auto nevik_try_result_ = (expr);                                       \
    if (!nevik_try_result_) {                                              \
      return std::unexpected(                                              \
          (__VA_ARGS__)(std::move(nevik_try_result_).error()));            \
    }                                                                      \
    ::nevik::base::detail::take_value(std::move(nevik_try_result_));       \
  })
