// The simulated AccessCheck, on descriptors read through the seam as the
// refusal diagnosis reads them: the rules that decide `blocked` against
// `permissions`.

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace nevik::sim {
namespace {

const std::u16string key = u"SOFTWARE\\Nevik\\Check";
constexpr os::GenericMapping key_mapping{0x20019, 0x20006, 0x20019, 0xF003F};

class SimAccessCheckTest : public testing::SimTest {
 protected:
  // AccessCheck of `desired` against the key with the DACL entries `dacl`
  // (owner: Administrators).
  std::expected<os::AccessCheckResult, os::Win32Code> check(std::u16string_view dacl,
                                                            std::uint32_t desired) {
    sim.set_registry_key_security(key, u"O:BAG:SYD:" + std::u16string(dacl));
    std::vector<std::uint8_t> descriptor;
    {
      // Everyone may read the descriptor: the owner's implicit right is not
      // what is under test when opening.
      auto opened = sim.open_key(os::RootKey::local_machine, key, 0, 0x20000);
      if (!opened) return std::unexpected(opened.error());
      const auto size = sim.key_security_size(*opened, 7);
      if (!size) return std::unexpected(size.error());
      auto read = sim.key_security(*opened, 7, *size);
      if (!read) return std::unexpected(read.error());
      descriptor = std::move(*read);
    }
    std::optional<os::Handle> identification;
    identification_token(identification);
    // A failure to get the token is reported already; the check cannot run.
    if (!identification) return std::unexpected(os::error::invalid_handle);
    return sim.access_check(descriptor, *identification, desired, key_mapping, 256);
  }

  // The program's token duplicated for identification, as the diagnosis
  // checks with it.
  void identification_token(std::optional<os::Handle>& out) {
    auto token = sim.open_current_process_token(0xA);
    ASSERT_TRUE(token) << "OpenProcessToken failed with " << token.error();
    auto identification = sim.duplicate_token(*token, 1);
    ASSERT_TRUE(identification) << "DuplicateToken failed with " << identification.error();
    out = std::move(*identification);
  }
};

TEST_F(SimAccessCheckTest, EntriesInOrderAgainstTheTokensGroups) {
  // Everyone may read the descriptor first: each case adds to that.
  struct Case {
    const char* name;
    bool elevated;
    std::u16string dacl;
    std::uint32_t desired;
    bool granted;
  };
  const Case cases[] = {
      {"allowed", true, u"(A;;RC;;;WD)(A;CI;0xF003F;;;BA)", 3, true},
      {"denied first", true, u"(A;;RC;;;WD)(D;;0x2;;;BA)(A;;0xF003F;;;BA)", 2, false},
      {"denied first, other bit asked", true, u"(A;;RC;;;WD)(D;;0x2;;;BA)(A;;0xF003F;;;BA)", 1,
       true},
      {"denied after it was granted", true, u"(A;;RC;;;WD)(A;;0xF003F;;;BA)(D;;0x2;;;BA)", 2, true},
      {"inherit-only is skipped", true, u"(A;;RC;;;WD)(A;CIIO;0xF003F;;;BA)", 2, false},
      {"generic read is mapped", true, u"(A;;RC;;;WD)(A;;0x80000000;;;BA)", 1, true},
      {"generic read gives no set", true, u"(A;;RC;;;WD)(A;;0x80000000;;;BA)", 2, false},
      {"deny-only group is not allowed", false, u"(A;;RC;;;WD)(A;;0xF003F;;;BA)", 2, false},
      {"deny-only group is denied", false, u"(A;;RC;;;WD)(D;;0x2;;;BA)(A;;0xF003F;;;WD)", 2, false},
      {"no entry for the token", true, u"(A;;RC;;;WD)(A;;0xF003F;;;SY)", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.set_token(c.elevated ? os::elevation_type::full : os::elevation_type::limited, c.elevated);
    const auto result = check(c.dacl, c.desired);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, c.granted);
    EXPECT_EQ(result->granted, c.granted ? c.desired : 0u);
  }
}

TEST_F(SimAccessCheckTest, OwnerMayReadAndChangeTheDescriptor) {
  sim.set_token(os::elevation_type::full, true);
  // No entry at all: the owner still has READ_CONTROL and WRITE_DAC.
  const auto owner = check(u"", 0x20000 | 0x40000);
  ASSERT_TRUE(owner.has_value()) << owner.error();
  EXPECT_TRUE(owner->status);
  sim.set_registry_key_security(key, u"O:SYG:SYD:");
  EXPECT_EQ(sim.open_key(os::RootKey::local_machine, key, 0, 0x20000).error(), 5u);
}

}  // namespace
}  // namespace nevik::sim
