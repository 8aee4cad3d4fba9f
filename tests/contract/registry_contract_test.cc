// What the IFEO key access relies on from the registry and AccessCheck,
// against the simulated Windows and against the real registry under Wine:
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution
// Options\taskmgr.exe itself, or under Windows the key that the run names
// in its place (NEVIK_CONTRACT_IFEO_KEY; the conformance kit's run does, see
// tests/wine/ifeo_redirect.h). Each test starts without that key and
// deletes it at the end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_result.h"
#include "contract/contract_system.h"
#include "contract/registry_printers.h"
#include "contract/registry_values.h"
#include "taskmgr/ifeo_key.h"

namespace nevik::contract {
namespace {

using taskmgr::Observation;
using taskmgr::Value;

using testing::utf16_bytes;

// Makes registry and access-check calls through the host's seam and checks both the raw Win32
// error numbers and what observe_ifeo_key and change_debugger_value make of them. SetUp claims the
// key only when it does not exist yet, and TearDown deletes only a claimed key before it looks for
// handles left open. The access-check tests build on this: they create the key, read its security
// descriptor once, and then check it against duplicated tokens.
const std::u16string& key_path = testing::ifeo_key_path;
constexpr auto hklm = os::RootKey::local_machine;
// The sum of the owner (1), group (2) and DACL (4) bits of a security information value.
constexpr std::uint32_t owner_group_dacl = 7;
// What generic read, write, execute and all mean for a registry key, in that order. The rights
// asked for in these tests are specific ones already, so the mapping does not change them.
constexpr os::GenericMapping key_mapping{0x20019, 0x20006, 0x20019, 0xF003F};

class RegistryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host->run_as_elevated_administrator()) {
      GTEST_SKIP() << "changing HKEY_LOCAL_MACHINE needs an elevated administrator";
    }
    // Asks for the right to query values just to learn whether the key exists. The skip returns
    // before owns_key_ is set, so TearDown leaves a key that was there before untouched.
    if (auto existing = sys.registry.open_key(hklm, key_path, 0, 1)) {
      GTEST_SKIP() << "this machine has an IFEO key for taskmgr.exe; the tests would change it";
    }
    owns_key_ = true;
  }

  void TearDown() override {
    if (owns_key_) host->delete_registry_tree(key_path);
    // Where the host's count includes the test framework's own handles, a failed or skipped test
    // is not judged by it. A host that cannot count returns no number, and the check below is
    // passed over.
    if (host->counts_framework_handles() && (HasFailure() || IsSkipped())) return;
    if (const auto left = host->objects_left_open()) {
      EXPECT_EQ(*left, 0u) << host->describe_open_objects();
    }
  }

  // The default access 3 is query value (1) plus set value (2). On failure the caller gets an
  // empty key, which it has to test before use.
  os::RegistryKey create(const std::u16string& path, std::uint32_t access = 3) {
    auto key = sys.registry.create_key(hklm, path, 0, access);
    // The text after the << is evaluated only when the expectation fails, so error() is not called
    // on a result that holds a key.
    EXPECT_TRUE(key.has_value()) << key.error();
    return key ? std::move(*key) : os::RegistryKey();
  }

  // A failed observation returns the blank Observation, the same as for a missing key, but the
  // test has been marked as failed by then.
  Observation observe() {
    const auto observed = taskmgr::observe_ifeo_key(sys);
    EXPECT_TRUE(observed.has_value()) << observed.error().to_error().technical_text();
    return observed.value_or(Observation{});
  }

  std::optional<Value> debugger() { return observe().debugger; }

  // An empty optional removes the Debugger value and a filled one writes it, type and bytes
  // together.
  void change(const std::optional<Value>& value) {
    const auto changed = taskmgr::change_debugger_value(sys, value);
    EXPECT_TRUE(changed.has_value()) << changed.error().error.technical_text();
  }

  std::unique_ptr<ContractHost> host = make_contract_host();
  os::System& sys = host->system();
  bool owns_key_ = false;
};

// ---- Observation ----

TEST_F(RegistryContract, MissingKeyObservesAsTheCleanKey) {
  EXPECT_EQ(observe(), Observation{});
  // The access 9 is query value (1) plus enumerate subkeys (8); 2 is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(sys.registry.open_key(hklm, key_path, 0, 9).error(), 2u);
}

TEST_F(RegistryContract, SubkeyOrUseFilterMakesTheKeyFiltered) {
  os::RegistryKey key = create(key_path, 3);
  ASSERT_TRUE(key);
  EXPECT_EQ(observe(), Observation{});

  // A REG_DWORD 0 counts as much as any other UseFilter.
  const std::vector<std::uint8_t> zero{0, 0, 0, 0};
  ASSERT_EQ(error_of(sys.registry.set_value(key, u"UseFilter", os::registry_type::dword, zero)),
            0u);
  EXPECT_EQ(observe(), (Observation{std::nullopt, true}));
  // Removed again before the subkey is made, so that each of the two causes is seen to filter the
  // key by itself.
  ASSERT_EQ(error_of(sys.registry.delete_value(key, u"UseFilter")), 0u);
  EXPECT_EQ(observe(), Observation{});

  {
    os::RegistryKey subkey = create(key_path + u"\\nevik-contract");
    ASSERT_TRUE(subkey);
  }
  EXPECT_EQ(observe(), (Observation{std::nullopt, true}));
}

TEST_F(RegistryContract, EnumerationAndQueryResults) {
  os::RegistryKey created = create(key_path);
  ASSERT_TRUE(created);
  ASSERT_EQ(error_of(sys.registry.set_value(created, u"Debugger", 1, utf16_bytes(u"abcd"))), 0u);
  // Closes the writable handle. What follows goes through a handle opened without the right to set
  // values, which the last check of this test depends on.
  created.reset();
  auto key = sys.registry.open_key(hklm, key_path, 0, 9);
  ASSERT_TRUE(key.has_value()) << key.error();

  EXPECT_EQ(error_of(sys.registry.enum_key(*key, 0, 256)), 259u);
  { os::RegistryKey subkey = create(key_path + u"\\abcdef"); }
  // The subkey was made through another handle after this one was opened, and the enumeration
  // still finds it at index 0. Index 1 then gives 259, ERROR_NO_MORE_ITEMS, which marks the end.
  EXPECT_EQ(error_of(sys.registry.enum_key(*key, 0, 256)), 0u);
  EXPECT_EQ(error_of(sys.registry.enum_key(*key, 1, 256)), 259u);

  const auto size = sys.registry.query_value_size(*key, u"DEBUGGER");  // names ignore case
  ASSERT_TRUE(size.has_value()) << size.error();
  EXPECT_EQ(size->type, 1u);
  EXPECT_EQ(size->size, 8u);
  // The value takes 8 bytes, so a buffer of 7 is refused with 234, ERROR_MORE_DATA.
  EXPECT_EQ(sys.registry.query_value(*key, u"Debugger", 7).error(), 234u);
  const auto read = sys.registry.query_value(*key, u"Debugger", 10);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->size, 8u);
  // The buffer keeps its full 10 bytes, with two zeros after the data, so a reader has to go by
  // size and not by the buffer's length.
  EXPECT_EQ(read->buffer, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0}));
  EXPECT_EQ(sys.registry.query_value_size(*key, u"UseFilter").error(), 2u);
  EXPECT_EQ(sys.registry.query_value(*key, u"UseFilter", 4).error(), 2u);
  // Opened without KEY_SET_VALUE.
  EXPECT_EQ(error_of(sys.registry.set_value(*key, u"Debugger", 1, utf16_bytes(u"x"))), 5u);
}

// ---- Changing the Debugger value ----

TEST_F(RegistryContract, SetDeleteAndFlush) {
  const Value command = taskmgr::expected_debugger_value(u"C:\\Program Files\\Nevik Privileged");
  // Deleting on a missing key does not create it.
  change(std::nullopt);
  EXPECT_EQ(sys.registry.open_key(hklm, key_path, 0, 1).error(), 2u);

  change(command);
  EXPECT_EQ(debugger(), command);
  // The same bytes under type 2, REG_EXPAND_SZ, so the comparison below fails if the type is lost
  // on the way.
  const Value expand{2, command.bytes};
  change(expand);
  EXPECT_EQ(debugger(), expand);

  change(std::nullopt);
  EXPECT_EQ(observe(), Observation{});
  change(std::nullopt);  // already gone
  // The open succeeds, so removing the value has left the key itself in place. The raw delete then
  // reports 2 for a value that is gone, a result that change() has just accepted without an error.
  auto key = sys.registry.open_key(hklm, key_path, 0, 3);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(error_of(sys.registry.delete_value(*key, u"Debugger")), 2u);
  EXPECT_EQ(error_of(sys.registry.flush_key(*key)), 0u);
}

TEST_F(RegistryContract, StringsAreStoredExactlyWhateverFollowsThem) {
  // Each value lies in a buffer followed by NUL characters, which is where
  // RegSetValueExW looks when it decides to add a terminator.
  const std::vector<std::vector<std::uint8_t>> cases{
      utf16_bytes(u"\"C:\\A\\nevik-taskmgr-launcher.exe\" --task-manager"),  // no terminator
      {0x61, 0x00, 0x62},                                              // odd length
      {0x61},                                                          // one byte
      {0x61, 0x00, 0x00, 0x00, 0x00, 0x00},                            // two terminators
      {},                                                              // empty
  };
  for (const std::uint32_t type : {os::registry_type::sz, os::registry_type::expand_sz}) {
    for (const auto& bytes : cases) {
      SCOPED_TRACE(::testing::Message() << "type " << type << ", " << bytes.size() << " bytes");
      std::vector<std::uint8_t> buffer = bytes;
      buffer.insert(buffer.end(), 8, 0);
      // Writes the value with its eight extra zeros first. This creates the key for the open below
      // and makes the exact value replace a longer one: for the single byte 0x61, nine bytes give
      // way to one.
      change(Value{type, buffer});
      {
        auto key = sys.registry.open_key(hklm, key_path, 0, 3);
        ASSERT_TRUE(key.has_value()) << key.error();
        ASSERT_EQ(error_of(sys.registry.set_value(*key, u"Debugger", type,
                                                  std::span(buffer).first(bytes.size()))),
                  0u);
      }
      EXPECT_EQ(debugger(), (Value{type, bytes}));
    }
  }
}

TEST_F(RegistryContract, ValuesOver16384BytesAreRefused) {
  const Value longest{1, std::vector<std::uint8_t>(16384, 0x41)};
  change(longest);
  EXPECT_EQ(debugger(), longest);

  // The write itself succeeds with one byte over the limit; it is the observation that refuses the
  // value, as 16384 is the largest size it accepts.
  change(Value{1, std::vector<std::uint8_t>(16385, 0x41)});
  EXPECT_EQ(taskmgr::observe_ifeo_key(sys).error(), taskmgr::RegistryFailure::value_too_long());
  EXPECT_EQ(taskmgr::observe_ifeo_key_or_error(sys).error(),
            taskmgr::TaskmgrError::of(taskmgr::TaskmgrError::Kind::valueTooLong));
}

// A volatile key (REG_OPTION_VOLATILE, 1) takes only volatile subkeys: a
// non-volatile one, also several levels at once, is refused with 1021 and
// nothing is made. A key that exists opens whatever the option, and a
// non-volatile key takes subkeys of either kind.
TEST_F(RegistryContract, AVolatileKeyTakesOnlyVolatileSubkeys) {
  constexpr std::uint32_t volatile_option = 1;
  // Returns 0 or the error code. The key's handle closes when the lambda returns, so none is left
  // open when the tree is deleted further down.
  const auto made = [&](const std::u16string& path, std::uint32_t options) {
    auto key = sys.registry.create_key(hklm, path, options, 3);
    return key ? 0u : key.error();
  };
  const auto opened = [&](const std::u16string& path) {
    auto key = sys.registry.open_key(hklm, path, 0, 1);
    return key ? 0u : key.error();
  };
  const std::u16string lasting = key_path + u"\\lasting";
  ASSERT_EQ(made(key_path, volatile_option), 0u);
  EXPECT_EQ(made(lasting, 0), 1021u);  // ERROR_CHILD_MUST_BE_VOLATILE
  EXPECT_EQ(made(lasting + u"\\deeper", 0), 1021u);
  EXPECT_EQ(opened(lasting), 2u);
  EXPECT_EQ(made(key_path + u"\\passing", volatile_option), 0u);
  EXPECT_EQ(made(key_path, 0), 0u);
  EXPECT_EQ(made(lasting, 0), 1021u);  // still volatile

  // The option counts only when a key is made, so the key has to be deleted before it can come
  // back as a non-volatile one.
  host->delete_registry_tree(key_path);
  ASSERT_EQ(made(key_path, 0), 0u);
  EXPECT_EQ(made(lasting, 0), 0u);
  EXPECT_EQ(made(key_path + u"\\passing", volatile_option), 0u);
}

// ---- The access check of the refusal diagnosis ----

class AccessCheckContract : public RegistryContract {
 protected:
  // The key's owner, group and DACL, read as the diagnosis reads them.
  std::vector<std::uint8_t> key_descriptor(std::uint32_t information = owner_group_dacl) {
    // 0x20000 is READ_CONTROL, which is enough to read the owner, the group and the DACL.
    auto key = sys.registry.open_key(hklm, key_path, 0, 0x20000);
    EXPECT_TRUE(key.has_value()) << key.error();
    if (!key) return {};
    const std::uint32_t size = sys.registry.key_security_size(*key, information).value_or(0);
    // A descriptor in self-relative form starts with a header of 20 bytes, so a useful one has to
    // be longer than that.
    EXPECT_GT(size, 20u);
    EXPECT_EQ(sys.registry.key_security(*key, information, size - 1).error(), 122u);
    // Rounded up to a multiple of 8, so 100 becomes 107 / 8 * 8 = 104; one byte less than the
    // reported size was refused with 122 just before.
    const auto read = sys.registry.key_security(*key, information, (size + 7) / 8 * 8);
    EXPECT_TRUE(read.has_value()) << read.error();
    return read.value_or(std::vector<std::uint8_t>{});
  }

  std::expected<os::AccessCheckResult, os::Win32Code> check(const os::Handle& token,
                                                            std::uint32_t desired) {
    return sys.security.access_check(descriptor, token, desired, key_mapping, 256);
  }

  void SetUp() override {
    RegistryContract::SetUp();
    // A skip in the base SetUp returns from that function alone. Without this check the key would
    // be created on a machine where the tests must not change it.
    if (IsSkipped()) return;
    { os::RegistryKey key = create(key_path); }
    descriptor = key_descriptor();
  }

  std::vector<std::uint8_t> descriptor;
};

TEST_F(AccessCheckContract, ElevatedTokenIsGrantedWhatItCanOpen) {
  auto token = sys.security.open_current_process_token(0x8 | 0x2);
  ASSERT_TRUE(token.has_value()) << token.error();
  // AccessCheck takes an impersonation token only.
  EXPECT_EQ(check(*token, 2).error(), 1309u);

  // Level 1 is identification: enough for an access check, though not for acting as the user.
  auto identification = sys.security.duplicate_token(*token, 1);
  ASSERT_TRUE(identification.has_value()) << identification.error();
  for (const std::uint32_t desired : {1u, 2u, 3u, 8u, 0x20000u}) {
    SCOPED_TRACE(desired);
    const auto granted = check(*identification, desired);
    ASSERT_TRUE(granted.has_value()) << granted.error();
    EXPECT_TRUE(granted->status);
    // Compared for equality, so the check must grant exactly the rights asked for and not the
    // wider set that the token could get.
    EXPECT_EQ(granted->granted, desired);
  }

  // Without TOKEN_DUPLICATE the token cannot be duplicated.
  auto query_only = sys.security.open_current_process_token(0x8);
  ASSERT_TRUE(query_only.has_value()) << query_only.error();
  EXPECT_EQ(sys.security.duplicate_token(*query_only, 1).error(), 5u);
}

TEST_F(AccessCheckContract, DescriptorWithoutOwnerIsNotChecked) {
  // The value 4 reads the DACL alone, so the descriptor has neither owner nor group. The check
  // then fails as a call, with 1338 (ERROR_INVALID_SECURITY_DESCR), and does not report a refusal.
  const std::vector<std::uint8_t> dacl_only = key_descriptor(4);
  auto token = sys.security.open_current_process_token(0x8 | 0x2);
  ASSERT_TRUE(token.has_value()) << token.error();
  auto identification = sys.security.duplicate_token(*token, 1);
  ASSERT_TRUE(identification.has_value()) << identification.error();
  EXPECT_EQ(sys.security.access_check(dacl_only, *identification, 2, key_mapping, 256).error(),
            1338u);
}

TEST_F(AccessCheckContract, AdministratorsDenyOnlyIsRefusedTheWrite) {
  auto restricted = host->administrators_deny_only_token();
  if (!restricted) GTEST_SKIP() << "this host cannot make a restricted token";
  auto identification = sys.security.duplicate_token(*restricted, 1);
  ASSERT_TRUE(identification.has_value()) << identification.error();
  // A refusal is an ordinary result and not an error: the call succeeds, status is false and no
  // right is granted. A group that is deny-only counts for entries that deny and is passed over by
  // those that allow, so the administrators' write access is lost.
  const auto refused = check(*identification, 2);
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_FALSE(refused->status);
  EXPECT_EQ(refused->granted, 0u);
}

}  // namespace
}  // namespace nevik::contract
