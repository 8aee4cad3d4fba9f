#include "text/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace nevik::text {
namespace {

using Elements = std::vector<std::u16string>;

// Readable form for failure messages: ASCII as is, everything else as \uXXXX.
std::string show(std::u16string_view text) {
  std::string out = "<";
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + ">";
}

std::string show(const Elements& elements) {
  std::string out = "[";
  for (const auto& element : elements) out += show(element) + " ";
  return out + "]";
}

TEST(SplitCommandLine, TrickyForms) {
  struct Case {
    std::u16string_view line;
    Elements expected;
  };
  const Case cases[] = {
      {u"", {u""}},
      {u"prog", {u"prog"}},
      {u"prog   ", {u"prog"}},
      {u"prog a  b", {u"prog", u"a", u"b"}},
      {u" a b", {u"", u"a", u"b"}},
      // Program names: quotes toggle and vanish, backslashes are literal.
      {u"\"C:\\Program Files\\app.exe\" a", {u"C:\\Program Files\\app.exe", u"a"}},
      {u"C:\\Pro\"gram Fi\"les\\x.exe rest", {u"C:\\Program Files\\x.exe", u"rest"}},
      {u"\"C:\\dir\\\\\" x", {u"C:\\dir\\\\", u"x"}},
      {u"\"C:\\dir\\\" x", {u"C:\\dir\\", u"x"}},
      {u"\"a\"\"b\" c", {u"ab", u"c"}},
      {u"\"open name", {u"open name"}},
      {u"\"\" x", {u"", u"x"}},
      // Backslashes before a quote: halved; an odd run makes the quote literal.
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p \\\"", {u"p", u"\""}},
      {u"p a\\\\b\\c", {u"p", u"a\\\\b\\c"}},
      // Trailing backslashes.
      {u"p a\\", {u"p", u"a\\"}},
      {u"p a\\\\", {u"p", u"a\\\\"}},
      {u"p \"a\\\\\"", {u"p", u"a\\"}},
      {u"p \"a\\\\\\\\\" b", {u"p", u"a\\\\", u"b"}},
      {u"p \"a\\\" b", {u"p", u"a\" b"}},
      // Two quotes inside a quoted section: one literal quote, still quoted.
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p \"a\"\"b c\" d", {u"p", u"a\"b c", u"d"}},
      {u"p \"\"\"\"", {u"p", u"\""}},
      {u"p \"a\\\\\"\"b\"", {u"p", u"a\\\"b"}},
      // Outside quotes two quotes open and close an empty section.
      {u"p a\"\"b", {u"p", u"ab"}},
      {u"p a\"b\"c", {u"p", u"abc"}},
      {u"p \"\" \"\"", {u"p", u"", u""}},
      {u"p \"", {u"p", u""}},
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
      // Tabs separate like blanks; other control characters do not.
      {u"p\ta\t\tb", {u"p", u"a", u"b"}},
      {u"p \"a\tb\"", {u"p", u"a\tb"}},
      {u"p a\nb", {u"p", u"a\nb"}},
      {u"\"C:\\A\\nevik-taskmgr-launcher.exe\" --task-manager C:\\Windows\\system32\\Taskmgr.exe /7",
       {u"C:\\A\\nevik-taskmgr-launcher.exe", u"--task-manager",
        u"C:\\Windows\\system32\\Taskmgr.exe", u"/7"}},
  };
  for (const Case& c : cases) {
    const Elements got = split_command_line(c.line);
    EXPECT_EQ(got, c.expected) << "line: " << show(c.line) << "\n got: " << show(got)
                               << "\n want: " << show(c.expected);
  }
}

TEST(QuoteCommandArgument, EscapesOnlyBackslashesThatMeetAQuote) {
  struct Case {
    std::u16string_view text;
    std::u16string_view quoted;
  };
  const Case cases[] = {
      {u"", u"\"\""},
      {u"abc", u"\"abc\""},
      {u"a b\tc", u"\"a b\tc\""},
      {u"\"", u"\"\\\"\""},
      {u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},  // two backslashes before a quote: five
      {u"a\\\\", u"\"a\\\\\\\\\""},           // two at the end: four, then the quote
      {u"a\\b\\\\c", u"\"a\\b\\\\c\""},       // elsewhere: unchanged
      {u"\\\"\\", u"\"\\\\\\\"\\\\\""},
      {u"C:\\Program Files\\", u"\"C:\\Program Files\\\\\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_command_argument(c.text), c.quoted) << "text: " << show(c.text);
  }
}

// Quoting each argument and splitting the joined line must give the
// arguments back, whatever they hold.
TEST(QuoteCommandArgument, RoundTripsThroughSplitting) {
  const std::u16string path_units[] = {u"a", u"Z", u"\\", u"\\", u" ", u":", u".", u"\u00E9",
                                       u"\U0001F600"};
  const std::u16string argument_units[] = {u"a",  u"Z",  u" ",      u"\t",     u"\"",
                                           u"\"", u"\\", u"\\",     u"\\\\",   u"-",
                                           u"/",  u"\u00E9", u"\u4E2D", u"\U0001F600",
                                           std::u16string(1, char16_t{0xD800})};
  std::mt19937 random(20240613);
  const auto pick = [&](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };

  for (int n = 0; n < 5000; ++n) {
    std::u16string path;
    for (std::size_t i = 0, length = 1 + pick(24); i < length; ++i) {
      path += path_units[pick(std::size(path_units))];
    }
    Elements expected{path};
    for (std::size_t a = 0, count = pick(7); a < count; ++a) {
      std::u16string argument;
      for (std::size_t i = 0, length = pick(14); i < length; ++i) {
        argument += argument_units[pick(std::size(argument_units))];
      }
      expected.push_back(std::move(argument));
    }

    // The program path is written the way Windows writes an application
    // name: in plain quotes, as paths hold no quote.
    std::u16string line = u"\"" + path + u"\"";
    for (std::size_t a = 1; a < expected.size(); ++a) {
      line += u" " + quote_command_argument(expected[a]);
    }

    const Elements got = split_command_line(line);
    if (got != expected) {
      FAIL() << "case " << n << "\n line: " << show(line) << "\n want: " << show(expected)
             << "\n got: " << show(got);
    }
  }
}

}  // namespace
}  // namespace nevik::text
