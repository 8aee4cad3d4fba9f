// The simulated AccessCheck, on descriptors read through the seam as the
// refusal diagnosis reads them: the rules that decide `blocked` against
// `permissions`.

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace nevik::sim {
namespace {

const std::u16string key = u"SOFTWARE\\Nevik\\Check";
constexpr os::GenericMapping key_mapping{0x20019, 0x20006, 0x20019, 0xF003F};
constexpr std::uint8_t ci = 0x02, inherit_only = 0x08;

class SimAccessCheckTest : public testing::SimTest {
 protected:
  // AccessCheck of `desired` against the key with `dacl` (owner: Administrators).
  std::expected<os::AccessCheckResult, os::Win32Code> check(
      std::vector<SimAce> dacl, std::uint32_t desired, std::string owner = sids::administrators) {
    sim.set_registry_key_security(key, SimDescriptor{owner, sids::local_system, std::move(dacl)});
    std::vector<std::uint8_t> descriptor;
    {
      // Everyone may read the descriptor: the owner's implicit right is not
      // what is under test when opening.
      auto opened = sim.open_key(os::RootKey::local_machine, key, 0, 0x20000);
      if (!opened) return std::unexpected(opened.error());
      const auto size = sim.key_security_size(*opened, 7);
      auto read = sim.key_security(*opened, 7, size.size);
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
  const SimAce read_control_for_all{true, 0, 0x20000, sids::everyone};
  struct Case {
    const char* name;
    bool elevated;
    std::vector<SimAce> dacl;
    std::uint32_t desired;
    bool granted;
  };
  const Case cases[] = {
      {"allowed", true, {read_control_for_all, {true, ci, 0xF003F, sids::administrators}}, 3, true},
      {"denied first",
       true,
       {read_control_for_all,
        {false, 0, 0x2, sids::administrators},
        {true, 0, 0xF003F, sids::administrators}},
       2,
       false},
      {"denied first, other bit asked",
       true,
       {read_control_for_all,
        {false, 0, 0x2, sids::administrators},
        {true, 0, 0xF003F, sids::administrators}},
       1,
       true},
      {"denied after it was granted",
       true,
       {read_control_for_all,
        {true, 0, 0xF003F, sids::administrators},
        {false, 0, 0x2, sids::administrators}},
       2,
       true},
      {"inherit-only is skipped",
       true,
       {read_control_for_all, {true, ci | inherit_only, 0xF003F, sids::administrators}},
       2,
       false},
      {"generic read is mapped",
       true,
       {read_control_for_all, {true, 0, 0x80000000, sids::administrators}},
       1,
       true},
      {"generic read gives no set",
       true,
       {read_control_for_all, {true, 0, 0x80000000, sids::administrators}},
       2,
       false},
      {"deny-only group is not allowed",
       false,
       {read_control_for_all, {true, 0, 0xF003F, sids::administrators}},
       2,
       false},
      {"deny-only group is denied",
       false,
       {read_control_for_all,
        {false, 0, 0x2, sids::administrators},
        {true, 0, 0xF003F, sids::everyone}},
       2,
       false},
      {"no entry for the token",
       true,
       {read_control_for_all, {true, 0, 0xF003F, sids::local_system}},
       2,
       false},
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
  const auto owner = check({}, 0x20000 | 0x40000);
  ASSERT_TRUE(owner.has_value()) << owner.error();
  EXPECT_TRUE(owner->status);
  sim.set_registry_key_security(key, SimDescriptor{sids::local_system, sids::local_system, {}});
  EXPECT_EQ(sim.open_key(os::RootKey::local_machine, key, 0, 0x20000).error(), 5u);
}

}  // namespace
}  // namespace nevik::sim
