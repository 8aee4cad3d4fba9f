// Looking up a built-in group by name and reading the system's text for an
// error code, as the grant check and the error reports do it.

#include "contract/contract_fixture.h"

#include <cstdint>
#include <vector>

namespace nevik::contract {
namespace {

class IdentityMessagesContract : public SeamContract {};

TEST_F(IdentityMessagesContract, AdministratorsIsTheBuiltinAlias) {
  // Room for the largest SID (68 bytes) and any domain name.
  const auto found = sys.identity.lookup_account_name(u"", u"Administrators", 68, 256);
  ASSERT_TRUE(found.has_value()) << found.error();
  // S-1-5-32-544: revision 1, two sub-authorities, NT authority 5, then 32 and 544.
  const std::vector<std::uint8_t> administrators{1, 2, 0, 0, 0, 0, 0, 5,
                                                 32, 0, 0, 0, 0x20, 0x02, 0, 0};
  EXPECT_EQ(found->sid, administrators);
  EXPECT_EQ(found->domain, u"BUILTIN");
  EXPECT_EQ(found->type, 4u);  // SidTypeAlias
  const auto text = sys.identity.sid_bytes_to_string(found->sid);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, u"S-1-5-32-544");
}

TEST_F(IdentityMessagesContract, AnErrorsTextEndsWithTheLineBreakWindowsWrites) {
  for (const std::uint32_t code : {2u, 5u, 87u}) {
    SCOPED_TRACE(code);
    const auto message = sys.messages.system_message(code);
    ASSERT_TRUE(message.has_value()) << message.error();
    ASSERT_GT(message->size(), 2u);
    EXPECT_TRUE(message->ends_with(u"\r\n")) << text::to_utf8(*message);
    EXPECT_FALSE(message->substr(0, message->size() - 2).ends_with(u"\r\n"));
  }
}

}  // namespace
}  // namespace nevik::contract
