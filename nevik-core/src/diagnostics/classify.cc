#include "diagnostics/classify.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "diagnostics/native_code.h"
#include "text/utf.h"

namespace nevik::diagnostics {
namespace {

constexpr std::size_t max_scalars = 4096;
// No scalar, and no ill-formed sequence that stands for one, is longer.
constexpr std::size_t max_bytes_per_scalar = 4;

// The bounded, ASCII-lower-cased copy that every step reads: as UTF-8 for
// byte positions and as scalars for the walk over parentheses.
struct Normalised {
  std::string bytes;
  std::u32string scalars;
};

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A byte length that holds the first max_scalars scalars and splits none.
// Every byte that is not a continuation byte starts a scalar of its own (a
// character or an ill-formed sequence), so the scalars end before the byte
// that starts the next one after max_scalars; and no scalar, nor any
// ill-formed sequence standing for one, is longer than four bytes.
std::size_t bounded_length(std::string_view message) {
  const std::size_t limit = std::min(message.size(), max_scalars * max_bytes_per_scalar);
  std::size_t starts = 0;
  for (std::size_t i = 0; i < limit; ++i) {
    if (!is_continuation(message[i]) && ++starts > max_scalars) return i;
  }
  return limit;
}

Normalised normalise(std::string_view message) {
  // Cutting the bytes first keeps the work bounded however long the message.
  const std::u16string units = text::to_utf16(message.substr(0, bounded_length(message)));
  std::u16string kept;
  kept.reserve(units.size());
  Normalised out;
  out.scalars.reserve(std::min(units.size(), max_scalars));
  for (std::size_t i = 0; i < units.size() && out.scalars.size() < max_scalars; ++i) {
    char16_t unit = units[i];
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    kept.push_back(unit);
    char32_t scalar = unit;
    // to_utf16 leaves no unpaired surrogate behind.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      const char16_t low = units[++i];
      kept.push_back(low);
      scalar = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
               (static_cast<char32_t>(low) - 0xDC00);
    }
    out.scalars.push_back(scalar);
  }
  out.bytes = text::to_utf8(kept);
  return out;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::optional<std::uint32_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return std::nullopt;  // upper case is gone after normalising
}

// "os error {digits}", not glued to a preceding word.
std::optional<NativeCode> find_os_error(std::string_view text) {
  constexpr std::string_view marker = "os error ";
  for (std::size_t at = text.find(marker); at != std::string_view::npos;
       at = text.find(marker, at + 1)) {
    if (at > 0 && is_ascii_alnum(text[at - 1])) continue;
    std::size_t i = at + marker.size();
    std::uint64_t value = 0;
    bool fits = true;
    const std::size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (!fits) continue;
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      fits = value <= 0xFFFFFFFFu;
    }
    if (i == first || !fits) continue;
    return static_cast<NativeCode>(value);
  }
  return std::nullopt;
}

// "0x" + exactly eight hex digits with the top bit set, not glued to a
// preceding word.
std::optional<std::uint32_t> hresult_at(std::string_view text, std::size_t at) {
  if (at > 0 && is_ascii_alnum(text[at - 1])) return std::nullopt;
  std::uint32_t value = 0;
  std::size_t i = at + 2;
  for (; i < text.size() && i < at + 2 + 8; ++i) {
    const auto digit = hex_value(text[i]);
    if (!digit) return std::nullopt;
    value = (value << 4) | *digit;
  }
  if (i != at + 2 + 8) return std::nullopt;
  if (i < text.size() && hex_value(text[i])) return std::nullopt;
  if ((value & 0x80000000u) == 0) return std::nullopt;
  return value;
}

template <class Accept>
std::optional<std::uint32_t> find_hresult(std::string_view text, Accept accept) {
  for (std::size_t at = text.find("0x"); at != std::string_view::npos; at = text.find("0x", at + 1)) {
    const auto value = hresult_at(text, at);
    if (value && accept(*value)) return value;
  }
  return std::nullopt;
}

// "(5)" or "（5）" after a sentence that ends in "." or "。".
std::optional<NativeCode> find_parenthesised(std::u32string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    char32_t closing;
    if (text[i] == U'(') {
      closing = U')';
    } else if (text[i] == U'\uFF08') {
      closing = U'\uFF09';
    } else {
      continue;
    }
    std::size_t end = i;
    while (end > 0 && text::is_white_space(text[end - 1])) --end;
    if (end == 0 || (text[end - 1] != U'.' && text[end - 1] != U'\u3002')) continue;
    // The first closing character must follow 1 to 5 digits; anything else
    // before it would fail the digit test.
    std::size_t k = i + 1;
    NativeCode value = 0;
    while (k < text.size() && k - i - 1 < 5 && is_ascii_digit(text[k])) {
      value = value * 10 + static_cast<NativeCode>(text[k] - U'0');
      ++k;
    }
    if (k == i + 1 || k >= text.size() || text[k] != closing) continue;
    return value;
  }
  return std::nullopt;
}

struct Keyword {
  std::array<std::string_view, 4> needles;
  std::string_view result;
};

constexpr std::array<Keyword, 7> keywords{{
    {{"access denied", "access is denied", "permission denied"}, "access denied"},
    {{"timed out", "timeout"}, "timeout"},
    {{"cancel"}, "cancelled"},
    {{"signature", "certificate"}, "signature or certificate validation failed"},
    {{"not found", "does not exist"}, "not found"},
    {{"network", "connection", "http", "dns"}, "network error"},
    {{"invalid", "unsupported", "incompatible"}, "invalid or unsupported data"},
}};

// Table K without the restart codes and without the product codes.
constexpr std::array<NativeCode, 24> os_error_kinds{
    2, 3, 1060, 5, 13, 87, 32, 33, 170, 80, 183, 109,
    232, 233, 121, 258, 1460, 10060, 12002, 1223, 10061, 11001, 12007, 12029};

std::string os_error_text(NativeCode code) {
  std::string text = "os error ";
  text += std::to_string(code);
  for (const NativeCode known : os_error_kinds) {
    if (known != code) continue;
    std::string kind = native_code_kind_text(code);
    kind += " (";
    kind += text;
    kind += ")";
    return kind;
  }
  return text;
}

}  // namespace

std::string classify_message_text(std::string_view message) {
  const Normalised text = normalise(message);
  if (const auto code = find_os_error(text.bytes)) return os_error_text(*code);
  if (const auto wrapped = find_hresult(text.bytes, [](std::uint32_t v) { return (v >> 16) == 0x8007; })) {
    return os_error_text(*wrapped & 0xFFFF);
  }
  if (const auto code = find_parenthesised(text.scalars)) return os_error_text(*code);
  if (const auto any = find_hresult(text.bytes, [](std::uint32_t) { return true; })) {
    std::string result = "hresult 0x";
    result += hex8_lower(*any);
    return result;
  }
  for (const Keyword& keyword : keywords) {
    for (const std::string_view needle : keyword.needles) {
      if (!needle.empty() && text.bytes.find(needle) != std::string::npos) {
        return std::string(keyword.result);
      }
    }
  }
  return "operation failed";
}

}  // namespace nevik::diagnostics
