/*
 * Splits a command line in one forward pass with a single index, and quotes single arguments so
 * that this pass gives them back. The program name is read first by its own simpler rule, then a
 * loop reads arguments until the line ends. Both directions count backslashes before acting on
 * them, because only a quote after them gives them a special meaning. Quoted output belongs after
 * the program name, where escapes are undone.
 */
#include "text/command_line.h"

#include <cstddef>
#include <utility>

namespace nevik::text {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> elements;
  std::size_t i = 0;

  // The program name knows no escapes: a path cannot hold a quote, and a
  // backslash before the closing quote is part of the path.
  std::u16string program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      program.push_back(c);
    }
  }
  elements.push_back(std::move(program));

  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;

    std::u16string argument;
    quoted = false;
    while (i < line.size()) {
      const char16_t c = line[i];
      if (!quoted && is_blank(c)) break;
      if (c == u'\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++run;
          ++i;
        }
        // Three backslashes and a quote give one backslash and a literal quote; two and a quote
        // give one backslash, and the quote is left for the next round.
        if (i < line.size() && line[i] == u'"') {
          argument.append(run / 2, u'\\');
          if (run % 2 == 1) {
            argument.push_back(u'"');
            ++i;
          }
          // For an even run the quote is handled as any other quote below.
        } else {
          argument.append(run, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument.push_back(u'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    // Pushed even when empty, so that a bare pair of quotes counts as an argument.
    elements.push_back(std::move(argument));
  }
  return elements;
}

std::u16string quote_command_argument(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out.push_back(u'"');
  std::size_t pending = 0;
  for (const char16_t c : text) {
    if (c == u'\\') {
      ++pending;
      continue;
    }
    if (c == u'"') {
      out.append(2 * pending + 1, u'\\');
    } else {
      out.append(pending, u'\\');
    }
    pending = 0;
    out.push_back(c);
  }
  // The closing quote follows, so trailing backslashes are doubled; otherwise an odd run would
  // turn it into a literal quote.
  out.append(2 * pending, u'\\');
  out.push_back(u'"');
  return out;
}

}  // namespace nevik::text
