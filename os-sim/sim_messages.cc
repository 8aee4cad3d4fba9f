/*
 * Looks up a system message text by its code in a fixed table and journals each request.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {
namespace {

struct Message {
  std::uint32_t code;
  std::u16string_view text;
};

// Windows' English texts for the codes the programs meet.
constexpr Message messages[] = {
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {1337, u"The security ID structure is invalid.\r\n"},
    {0x80004005, u"Unspecified error\r\n"},
    {0x8007000E, u"Not enough memory resources are available to complete this operation.\r\n"},
};

}  // namespace

os::Result<std::u16string, os::Win32Code> SimMessages::system_message(std::uint32_t code) {
  return journaled(*state_, Call::system_message, call_arguments(code), [&]() -> std::expected<std::u16string, os::Win32Code> {
    for (const Message& message : messages) {
      // The text is returned with its closing CR LF, so a caller that puts it inside a line has to
      // trim it.
      if (message.code == code) return std::u16string(message.text);
    }
    // Codes are compared as whole 32-bit values: 0x80070005 does not match the entry for 5 and
    // ends here.
    return std::unexpected(os::error::mr_mid_not_found);
  });
}

}  // namespace nevik::sim
