// Version resources of program files and SHA-256 digests, on both platforms.

#include <cstdio>
#include <string>

#include "admin/image/file_digest.h"
#include "admin/image/file_version.h"
#include "contract/contract_fixture.h"

namespace nevik::contract {
namespace {

// Each byte gives exactly two digits, with a leading zero where needed, so 0x0a becomes "0a" and
// 32 bytes become 64 characters. The third char of the buffer holds snprintf's terminator.
std::string hex(std::span<const std::byte> digest) {
  std::string out;
  char two[3];
  for (const std::byte b : digest) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(b));
    out += two;
  }
  return out;
}

// Each step that fails returns its own words in place of the digest, so a failed comparison shows
// which of the four calls refused.
std::string sha256_of(os::System& sys, std::string_view data) {
  auto algorithm = sys.digests.open_sha256();
  if (!algorithm) return "open failed";
  auto hash = sys.digests.create_hash(*algorithm);
  if (!hash) return "create failed";
  if (!sys.digests.hash_data(*hash, bytes(data))) return "hash failed";
  std::array<std::byte, 32> digest{};
  if (!sys.digests.finish_hash(*hash, digest)) return "finish failed";
  return hex(digest);
}

TEST_F(SeamContract, FileVersionsOfTheFixturePrograms) {
  const std::pair<std::u16string_view, admin::FileVersion> cases[] = {
      {u"0.7.9.0", {0, 7, 9, 0}}, {u"0.8.0.0", {0, 8, 0, 0}},    {u"0.8.0.5", {0, 8, 0, 5}},
      {u"1.2.3.0", {1, 2, 3, 0}}, {u"1.10.0.0", {1, 10, 0, 0}},
  };
  for (const auto& [name, expected] : cases) {
    // A program that cannot be read ends the test, because the next check dereferences the result;
    // a wrong version is reported and the loop goes on.
    const auto version = admin::read_file_version(sys, host->version_fixture(name));
    ASSERT_TRUE(version.has_value()) << text::to_utf8(name) << ": " << version.error();
    EXPECT_EQ(*version, expected) << text::to_utf8(name);
  }
}

TEST_F(SeamContract, AProgramWithoutAVersionResourceHasNoVersion) {
  const auto version = admin::read_file_version(sys, host->version_fixture(u"none"));
  ASSERT_FALSE(version.has_value());
  // ERROR_RESOURCE_TYPE_NOT_FOUND on Windows; Wine gives ERROR_RESOURCE_DATA_NOT_FOUND.
  EXPECT_EQ(version.error(), host->under_wine() ? 1812u : 1813u);
}

TEST_F(SeamContract, Sha256OfTheStandardExamples) {
  EXPECT_EQ(sha256_of(sys, "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_of(sys, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Even empty text goes through hash_data, so a call with no bytes has to succeed.
  EXPECT_EQ(sha256_of(sys, ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(SeamContract, Sha256OfAMebibyteFileReadInBlocks) {
  // Byte i is (7i + i / 4096) mod 256; sha256sum of the same bytes on the host.
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    // 7i alone repeats every 256 bytes. The added i / 4096 makes each of the 256 pages different:
    // byte 0 is 0, byte 4096 is (28672 + 1) & 0xFF = 1. A block skipped, repeated or read out of
    // order therefore changes the digest.
    data[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  }
  const std::u16string path = scratch(u"mebibyte.bin");
  put(path, data);
  const auto digest = admin::file_sha256(sys, path);
  ASSERT_TRUE(digest.has_value()) << digest.error().code;
  EXPECT_EQ(hex(*digest), "3ed6ee444c4c2833b1fbae831778768fda7196c052b2f57562058c53407c4c66");
}

}  // namespace
}  // namespace nevik::contract
