#pragma once
// Windows command lines: splitting a process command line into its elements
// and quoting an argument so that splitting gives it back unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace nevik::text {

// Splits a command line the way Windows programs do. The first element is
// the program name (up to the first blank or tab outside double quotes; its
// quotes only toggle quoting and are dropped). The rest are the arguments:
// blanks and tabs outside quotes separate them; n backslashes before a
// double quote give n/2 backslashes and, for odd n, a literal quote, for even
// n a quote that toggles quoting; other backslashes are literal; inside
// quotes two double quotes in a row give one literal quote. Always returns
// at least the program name, which may be empty.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

// Encloses the text in double quotes, always, escaping quotes and the
// backslashes before them so that split_command_line returns the text as
// one argument.
std::u16string quote_command_argument(std::u16string_view text);

}  // namespace nevik::text
