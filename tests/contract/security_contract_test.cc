// The access check as the programs meet it, on both platforms: an open that
// the DACL refuses fails with 5, and the owner has READ_CONTROL and
// WRITE_DAC whatever the DACL says, and nothing more from being the owner.

#include <gtest/gtest.h>

#include <string>

#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

struct Probe {
  const char* name;
  std::uint32_t access;
  bool granted;
};

class SecurityContract : public SeamContract {
 protected:
  // Owned by the process's own user, named explicitly; the DACL grants
  // SYSTEM alone.
  os::SecurityDescriptor owned_for_system_alone() {
    const auto token = sys.security.open_current_process_token(os::access::token_query);
    const std::u16string owner = token ? sys.security.token_user(*token).value_or(u"") : u"";
    EXPECT_TRUE(owner.starts_with(u"S-1-5-")) << text::to_utf8(owner);
    auto converted = sys.file_security.descriptor_from_sddl(u"O:" + owner + u"D:P(A;;GA;;;SY)",
                                                            os::sddl_revision_1);
    EXPECT_TRUE(converted.has_value()) << error_of(converted);
    return converted ? std::move(*converted) : os::SecurityDescriptor();
  }

  // Opens such an event with each right in turn: those Wine agrees on, or
  // the others.
  void expect_owned_event_opens(bool wine_agrees);
};

// The owner's implicit rights on an event whose DACL grants SYSTEM alone.
struct EventProbe {
  Probe probe;
  bool wine_agrees;
};
const EventProbe owned_event_probes[] = {
    {{"READ_CONTROL", 0x00020000, true}, true},
    {{"WRITE_DAC", 0x00040000, true}, true},
    {{"both", 0x00060000, true}, true},
    {{"EVENT_MODIFY_STATE", 0x00000002, false}, true},
    {{"EVENT_QUERY_STATE", 0x00000001, false}, true},
    {{"READ_CONTROL and EVENT_MODIFY_STATE", 0x00020002, false}, true},
    {{"SYNCHRONIZE", 0x00100000, false}, false},
    {{"WRITE_OWNER", 0x00080000, false}, false},
    {{"DELETE", 0x00010000, false}, false},
};

void SecurityContract::expect_owned_event_opens(bool wine_agrees) {
  os::SecurityDescriptor secured = owned_for_system_alone();
  ASSERT_TRUE(secured);
  const std::u16string name = event_name(u"owned");
  auto event = sys.sync.create_event_with_security(name, true, false, secured, false);
  ASSERT_TRUE(event.has_value()) << error_of(event);
  EXPECT_FALSE(event->already_existed);
  for (const auto& [p, agrees] : owned_event_probes) {
    if (agrees != wine_agrees) continue;
    SCOPED_TRACE(p.name);
    EXPECT_EQ(error_of(sys.sync.open_event(name, p.access, false)), p.granted ? 0u : 5u);
  }
}

TEST_F(SecurityContract, AnEventsOwnerMayReadAndChangeTheDaclThatGrantsItNothing) {
  expect_owned_event_opens(true);
}

TEST_F(SecurityContract, AnEventsOwnerGetsNoOtherStandardRight) {
  if (host->under_wine()) {
    GTEST_SKIP() << "Wine gives an event's owner every standard right (DELETE, WRITE_OWNER and "
                    "SYNCHRONIZE too) whatever the DACL; Windows READ_CONTROL and WRITE_DAC alone";
  }
  expect_owned_event_opens(false);
}

TEST_F(SecurityContract, AFileOpenTheDaclRefusesFailsWith5AndTheOwnerKeepsItsImplicitRights) {
  if (host->under_wine()) {
    GTEST_SKIP() << "Wine keeps no file DACL: a descriptor given at create reads back as one "
                    "made from the Unix permissions, and opens are not checked against it";
  }
  const std::u16string path = scratch(u"owned.txt");
  {
    os::SecurityDescriptor secured = owned_for_system_alone();
    ASSERT_TRUE(secured);
    // The create itself is checked against the folder, not the new DACL.
    auto created = sys.file_security.create_file_with_security(
        os::FileOpen{path, os::access::generic_write, 0, os::disposition::create_new,
                     os::file_attribute::normal},
        secured, false);
    ASSERT_TRUE(created.has_value()) << error_of(created);
  }
  const Probe probes[] = {
      {"READ_CONTROL", 0x00020000, true},
      {"WRITE_DAC", 0x00040000, true},
      {"FILE_READ_DATA", 0x00000001, false},
      {"GENERIC_WRITE", 0x40000000, false},
      {"READ_CONTROL and FILE_WRITE_DATA", 0x00020002, false},
      {"WRITE_OWNER", 0x00080000, false},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    const auto opened = sys.files.create_file(os::FileOpen{
        path, p.access, os::share::read | os::share::write | os::share::del,
        os::disposition::open_existing, 0});
    EXPECT_EQ(error_of(opened), p.granted ? 0u : 5u);
  }
}

}  // namespace
}  // namespace nevik::contract
