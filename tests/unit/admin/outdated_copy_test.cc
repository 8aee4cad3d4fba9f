/*
 * Checks how a runtime copy is judged outdated against the source it was made from. The copy's
 * version is first held against the minimum, then against the source's version; only equal
 * versions lead on to the file sizes, and only equal sizes to SHA-256 digests. The last comparison
 * is kept in a memo that outlives a call, so tests clear it whenever they need a fresh one.
 * Everything runs on a simulated Windows whose journal records the calls, and many expectations
 * count those calls to show at which step the decision fell.
 */
#include "admin/outdated_copy.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "admin/image/file_digest.h"
#include "admin_fixture.h"
#include "sim_fixture.h"
#include "text/utf.h"

namespace nevik::admin {
namespace {

using sim::Call;
using sim::SimFileVersion;

const std::u16string& dir = fixture::runtime_dir;
const std::u16string& copy_path = fixture::admin_copy;
const std::u16string& source_path = fixture::source_program;
// The grant names the copy by file name alone, relative to the directory passed beside it, but the
// source by its full path.
const Grant record{u"nevik-admin.exe", std::u16string(source_path)};

// The memo survives from one test to the next, so it is cleared on both sides: no test sees an
// earlier result or leaves its own behind.
class OutdatedCopy : public testing::SimTest {
 protected:
  void SetUp() override { forget_comparison_memo(); }
  void TearDown() override {
    forget_comparison_memo();
    SimTest::TearDown();
  }
  // Passing nullopt as the version leaves a file without a version resource, which is a different
  // case from a missing file.
  void program(std::u16string_view path, std::string content,
               std::optional<SimFileVersion> version) {
    sim.put_file(std::u16string(path), std::move(content));
    sim.set_file_version(std::u16string(path), version);
  }
  bool outdated() { return is_runtime_copy_outdated(system, dir, record); }
  // A running total since the test began, one for each file hashed: a full comparison of two files
  // adds 2, and one settled by version, size or memo adds 0.
  int digests() { return sim.journal().count(Call::create_hash); }
};

TEST(FileVersionOrder, BuildIsIgnoredAndPartsCompareAsNumbers) {
  EXPECT_EQ(compare_versions({0, 8, 0, 0}, {0, 8, 0, 5}), std::strong_ordering::equal);
  // As text "1.10" would sort before "1.2"; as numbers 10 is above 2.
  EXPECT_EQ(compare_versions({1, 10, 0, 0}, {1, 2, 3, 0}), std::strong_ordering::greater);
  EXPECT_EQ(compare_versions({0, 7, 9, 0}, {0, 8, 0, 0}), std::strong_ordering::less);
  EXPECT_EQ(compare_versions({2, 0, 0, 0}, {1, 65535, 65535, 65535}), std::strong_ordering::greater);
  // The third part decides, although the ignored builds, 0 and 9, point the other way.
  EXPECT_EQ(compare_versions({1, 2, 4, 0}, {1, 2, 3, 9}), std::strong_ordering::greater);
}

TEST(FileVersionOrder, TheMinimumCopyVersionIs080) {
  EXPECT_EQ(minimum_copy_version_text, "0.8.0");
  EXPECT_EQ(minimum_copy_version(), (FileVersion{0, 8, 0, 0}));
}

// The fixed block as VerQueryValueW hands it back: the checks of the pointer,
// the length and the signature.
TEST(FixedBlock, OnlyAWholeSignedBlockInsideTheBufferIsRead) {
  // The block starts at word 10, which is byte 40, and is 52 bytes long, so it ends at byte 92 of
  // 160. Its first word is the signature, and its third and fourth hold the version, two 16-bit
  // parts in each: 0x0001000A gives 1 and 10.
  std::array<std::uint32_t, 40> buffer{};
  buffer[10] = 0xFEEF04BD;
  buffer[12] = 0x0001000A;  // 1.10
  buffer[13] = 0x00030004;  // .3.4
  const auto block = std::as_bytes(std::span(buffer));
  EXPECT_EQ(fixed_file_version(block, block.subspan(40, 52)), (FileVersion{1, 10, 3, 4}));
  EXPECT_FALSE(fixed_file_version(block, block.subspan(40, 51)));               // too short
  // The buffer ends at byte 91 and the block at 92, so a single missing byte is enough to refuse
  // it.
  EXPECT_FALSE(fixed_file_version(block.first(91), block.subspan(40, 52)));     // past the end
  // Here the buffer begins at byte 44, 4 bytes after the block does: the start needs its own
  // check, not just the end.
  EXPECT_FALSE(fixed_file_version(block.subspan(44), block.subspan(40, 52)));   // before it
  // The spans are views of this array, so they see the changed word without being made again.
  buffer[10] = 0xFEEF04BC;
  EXPECT_FALSE(fixed_file_version(block, block.subspan(40, 52)));               // signature
}

TEST_F(OutdatedCopy, ReadsTheFileVersionWithTheFixedBlockQuery) {
  program(copy_path, "MZ", SimFileVersion{1, 2, 3, 4});
  const auto version = read_file_version(system, copy_path);
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, (FileVersion{1, 2, 3, 4}));
  // A read takes three calls in this order: the size of the resource, its data, then the query for
  // the root block, whose name is a single backslash.
  const auto requests = sim.journal().all_of<sim::VersionRequest>();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].call, Call::version_info_size);
  EXPECT_EQ(requests[0].path, copy_path);
  EXPECT_EQ(requests[1].call, Call::version_info);
  EXPECT_EQ(requests[1].size, 92u);  // the size the first call returned
  EXPECT_EQ(requests[2].sub_block, u"\\");
}

// GetFileVersionInfoSizeW's answer is taken from 52 bytes (the fixed block
// alone) to 1 MiB; outside that nothing is read (13). Inside it the data
// is asked for in a buffer of exactly that size; below 92 bytes the
// resource has no room for its fixed block, so the query finds none.
TEST_F(OutdatedCopy, AVersionResourceOf52BytesTo1MiBIsRead) {
  program(copy_path, "MZ", SimFileVersion{1, 2, 3, 4});
  // Sizes 52 and 53 pass the size check, so the data is read, yet the query finds no block: three
  // calls are made and the result is still an error.
  const struct {
    std::uint32_t size;
    bool data_read;
    bool version;
  } cases[] = {
      {51, false, false},        {52, true, false},         {53, true, false},
      {92, true, true},          {0xFFFFF, true, true},     {0x100000, true, true},
      {0x100001, false, false},  {0xFFFFFFFF, false, false},
  };
  for (const auto& c : cases) {
    sim.set_version_info_size(copy_path, c.size);
    // The journal also holds the requests of the earlier cases, so only those added after this
    // point belong to the current one.
    const std::size_t before = sim.journal().all_of<sim::VersionRequest>().size();
    const auto version = read_file_version(system, copy_path);
    const std::vector<sim::VersionRequest> all = sim.journal().all_of<sim::VersionRequest>();
    const std::vector<sim::VersionRequest> requests(all.begin() + static_cast<std::ptrdiff_t>(before),
                                                    all.end());
    ASSERT_EQ(requests.size(), c.data_read ? 3u : 1u) << c.size;
    if (c.data_read) {
      EXPECT_EQ(requests[1].call, Call::version_info) << c.size;
      EXPECT_EQ(requests[1].size, c.size);
    }
    if (c.version) {
      EXPECT_EQ(version, (FileVersion{1, 2, 3, 4})) << c.size;
    } else {
      // Both ways to fail end in the same code: a size out of range, and a resource too small for
      // its block.
      EXPECT_EQ(version, std::unexpected(13u)) << c.size;  // ERROR_INVALID_DATA
    }
  }
}

TEST_F(OutdatedCopy, VersionFailures) {
  program(copy_path, "MZ", std::nullopt);
  auto version = read_file_version(system, copy_path);
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error(), 1813u);  // ERROR_RESOURCE_TYPE_NOT_FOUND

  // The folder itself is missing, hence 3 (path not found) and not 2 (file not found).
  version = read_file_version(system, u"C:\\missing\\nevik.exe");
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error(), 3u);

  program(copy_path, "MZ", SimFileVersion{1, 2, 3, 4});
  sim.fail(Call::version_info, 5);
  version = read_file_version(system, copy_path);
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error(), 5u);

  sim.fail(Call::query_version_value, 1);
  EXPECT_FALSE(read_file_version(system, copy_path).has_value());

  // A size query or a read that fails without a code is invalid data.
  for (const Call call : {Call::version_info_size, Call::version_info}) {
    // Code 0 stands for a call that fails but leaves no error behind. Passed on as it is, it would
    // read as success, so 13 takes its place.
    sim.fail(call, 0);
    version = read_file_version(system, copy_path);
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error(), 13u);  // ERROR_INVALID_DATA
  }
}

TEST_F(OutdatedCopy, VersionsDecideBeforeTheFilesAre) {
  struct Case {
    std::optional<SimFileVersion> copy, source;
    bool outdated;
  };
  // A version that can't be read never makes the copy outdated by itself: the last two cases
  // answer false. The first is true without a source version because the minimum is tested on the
  // copy alone.
  const Case cases[] = {
      {SimFileVersion{0, 7, 9, 0}, std::nullopt, true},                 // below 0.8.0
      {SimFileVersion{1, 2, 3, 0}, SimFileVersion{1, 10, 0, 0}, true},  // 10 above 2
      {SimFileVersion{1, 10, 0, 0}, SimFileVersion{1, 2, 3, 0}, false}, // source older
      {std::nullopt, SimFileVersion{1, 10, 0, 0}, false},               // no copy version
      {SimFileVersion{1, 2, 3, 0}, std::nullopt, false},                // no source version
  };
  for (const Case& c : cases) {
    // The contents differ in length, 4 bytes against 13, so a decision by size would answer true.
    // The cases that expect false therefore show that the versions settled it.
    program(copy_path, "same", c.copy);
    program(source_path, "other content", c.source);
    forget_comparison_memo();
    EXPECT_EQ(outdated(), c.outdated);
    EXPECT_EQ(digests(), 0);
  }
}

TEST_F(OutdatedCopy, ACopyBelowTheMinimumIsOutdatedBeforeTheSourceIsRead) {
  program(copy_path, "MZ", SimFileVersion{0, 7, 9, 0});
  EXPECT_TRUE(outdated());
  for (const auto& request : sim.journal().all_of<sim::VersionRequest>()) {
    EXPECT_NE(request.path, source_path);
  }
  // The single size query is the copy's, and no file was opened, so the source was asked for
  // neither version, metadata nor content.
  EXPECT_EQ(sim.journal().count(Call::version_info_size), 1);
  EXPECT_TRUE(sim.file_opens().empty());
}

TEST_F(OutdatedCopy, EqualVersionsCompareSizeThenContent) {
  // 0.8.0.0 and 0.8.0.5 are equal here: the build is ignored.
  program(copy_path, "MZ-copy", SimFileVersion{0, 8, 0, 0});
  program(source_path, "MZ-copy", SimFileVersion{0, 8, 0, 5});
  EXPECT_FALSE(outdated());
  EXPECT_EQ(digests(), 2);

  // Without this the remembered answer could stand in for a fresh comparison. The version set for
  // the source stays in place when put_file changes its content; a source without a version would
  // give false below.
  forget_comparison_memo();
  sim.put_file(std::u16string(source_path), "MZ-cop!");  // same size, one byte off
  EXPECT_TRUE(outdated());
  EXPECT_EQ(digests(), 4);

  forget_comparison_memo();
  sim.put_file(std::u16string(source_path), "MZ-copy, longer");
  EXPECT_TRUE(outdated());
  EXPECT_EQ(digests(), 4);  // sizes differ: nothing hashed
}

TEST_F(OutdatedCopy, HashesFromTheStartIn65536ByteBlocks) {
  // 131172 bytes: two whole blocks and a rest of 100, so the short last block is covered too.
  const std::string content(65536 * 2 + 100, 'x');
  program(copy_path, content, SimFileVersion{1, 0, 0, 0});
  program(source_path, content, SimFileVersion{1, 0, 0, 0});
  EXPECT_FALSE(outdated());
  const std::vector<std::size_t> per_file{65536, 65536, 100};
  std::vector<std::size_t> both = per_file;
  both.insert(both.end(), per_file.begin(), per_file.end());
  // One file is hashed to its end before the other is begun; alternating between them would give
  // another order of sizes.
  EXPECT_EQ(sim.journal().of<std::size_t>(Call::hash_data), both);
  // Each read asks for a whole block, even where only 100 bytes are left; the hash then gets just
  // the bytes that arrived.
  for (const std::size_t size : sim.journal().of<std::size_t>(Call::read_file)) {
    EXPECT_EQ(size, 65536u);
  }
  // 262344 bytes in all, so no part of either file is read twice.
  EXPECT_EQ(sim.bytes_read(), 2 * content.size());
}

// The memo's key compares paths as names: letter case, either separator,
// doubled and trailing separators make no other file. (Resolving "." and
// ".." or non-ASCII case is for the file system; os-sim has neither.)
TEST_F(OutdatedCopy, TheSecondCallWithUnchangedFilesReadsNoByteHoweverThePathsAreSpelt) {
  program(copy_path, "MZ-copy", SimFileVersion{1, 2, 3, 0});
  // Same version and same size, one byte different: only the digests can tell, and the answer to
  // remember is true. Since files that can't be read give false, the calls below can't pass by
  // failing quietly.
  program(source_path, "MZ-cop!", SimFileVersion{1, 2, 3, 0});
  EXPECT_TRUE(outdated());
  const std::uint64_t read_before = sim.bytes_read();
  const int reads_before = sim.journal().count(Call::read_file);
  const std::pair<std::u16string, Grant> spellings[] = {
      {dir, record},
      {dir + u"\\", {u"nevik-admin.exe", u"C:/Users/u/AppData/Local/Nevik//nevik.exe"}},
      {u"c:\\PROGRAM FILES\\nevik privileged\\Runtime\\1.2.3\\s-1-5-21-1111-2222-3333-1001",
       {u"NEVIK-ADMIN.EXE", u"C:\\USERS\\U\\AppData\\local\\NEVIK\\Nevik.Exe"}},
      {u"C:/Program Files/Nevik Privileged/runtime/1.2.3/S-1-5-21-1111-2222-3333-1001/",
       {u"nevik-admin.exe", u"C:\\\\Users\\u\\AppData\\Local\\Nevik\\nevik.exe"}},
  };
  for (const auto& [directory, grant] : spellings) {
    EXPECT_TRUE(is_runtime_copy_outdated(system, directory, grant)) << text::to_utf8(directory);
    EXPECT_EQ(sim.bytes_read(), read_before) << text::to_utf8(directory);
  }
  // The byte count alone would miss a read that returned nothing, so the calls are counted as
  // well.
  EXPECT_EQ(sim.journal().count(Call::read_file), reads_before);
  EXPECT_EQ(digests(), 2);
}

// Both paths are the key: another copy or another source with the same
// size and time is compared afresh (here they are equal, the memo's pair
// was not).
TEST_F(OutdatedCopy, OtherFilesOfTheSameSizeAndTimeAreComparedAfresh) {
  const std::u16string other_dir =
      u"C:\\Program Files\\Nevik Privileged\\runtime\\1.2.4\\S-1-5-21-1111-2222-3333-1001";
  const Grant other_source{u"nevik-admin.exe", u"C:\\Users\\u\\AppData\\Local\\Nevik\\other.exe"};
  program(copy_path, "MZ-copy", SimFileVersion{1, 2, 3, 0});
  program(source_path, "MZ-cop!", SimFileVersion{1, 2, 3, 0});
  program(other_dir + u"\\nevik-admin.exe", "MZ-cop!", SimFileVersion{1, 2, 3, 0});
  program(other_source.source, "MZ-copy", SimFileVersion{1, 2, 3, 0});
  EXPECT_TRUE(outdated());
  EXPECT_EQ(digests(), 2);

  EXPECT_FALSE(is_runtime_copy_outdated(system, other_dir, record));  // another copy
  EXPECT_EQ(digests(), 4);
  // The memo holds one pair, and the comparison above took its place, so this one hashes again
  // (6). It also puts the first pair back, so that the next call differs from the memo in its
  // source alone; that makes 8.
  EXPECT_TRUE(outdated());
  EXPECT_FALSE(is_runtime_copy_outdated(system, dir, other_source));  // another source
  EXPECT_EQ(digests(), 8);
}

TEST_F(OutdatedCopy, AChangedSizeOrTimeHashesAgain) {
  program(copy_path, "MZ-copy", SimFileVersion{1, 2, 3, 0});
  program(source_path, "MZ-copy", SimFileVersion{1, 2, 3, 0});
  EXPECT_FALSE(outdated());
  EXPECT_EQ(digests(), 2);

  // Only the source's time changes here, and further down only the copy's. The answer stays the
  // same each time, so the two extra digests are the sole sign that the time of either file is
  // part of the key.
  sim.set_last_write_time(std::u16string(source_path), 133'900'000'000'000'000ULL);
  EXPECT_FALSE(outdated());
  EXPECT_EQ(digests(), 4);

  sim.set_last_write_time(std::u16string(copy_path), 133'900'000'000'000'001ULL);
  EXPECT_FALSE(outdated());
  EXPECT_EQ(digests(), 6);

  // A different size is decided without hashing, and replaces the memo.
  sim.put_file(std::u16string(copy_path), "MZ-copy2");
  EXPECT_TRUE(outdated());
  EXPECT_EQ(digests(), 6);
  sim.put_file(std::u16string(copy_path), "MZ-copy");
  EXPECT_FALSE(outdated());
  EXPECT_EQ(digests(), 8);
}

TEST_F(OutdatedCopy, UnreadableFilesAreNotOutdatedAndLeaveTheMemo) {
  program(copy_path, "MZ-copy", SimFileVersion{1, 2, 3, 0});
  // The files differ, so a comparison that got to its end would answer true. Each false below
  // comes from the failure alone.
  program(source_path, "MZ-cop!", SimFileVersion{1, 2, 3, 0});
  for (const Call call : {Call::file_information, Call::read_file, Call::open_sha256,
                          Call::hash_data, Call::finish_hash}) {
    // The failures follow the path of a comparison: metadata, reading, opening the hash, feeding
    // it, finishing it. The check after the loop needs all of these calls to work again.
    sim.fail(call, call == Call::read_file ? 5u : 0xC0000001u);
    EXPECT_FALSE(outdated()) << static_cast<int>(call);
  }
  // Nothing was remembered: the next call compares afresh and finds the difference.
  const int before = digests();
  // How many hashes the loop began depends on where each failure struck, so the count is relative.
  // Two more show that no digest was kept from a failed attempt.
  EXPECT_TRUE(outdated());
  EXPECT_EQ(digests(), before + 2);
}

TEST_F(OutdatedCopy, LinksAreFollowedForTheMetadata) {
  program(u"C:\\Nevik\\real.exe", "MZ-copy", SimFileVersion{1, 2, 3, 0});
  program(copy_path, "MZ-copy", SimFileVersion{1, 2, 3, 0});
  sim.make_link(std::u16string(source_path), u"C:\\Nevik\\real.exe");
  // A source without a readable version would give false as well, so the opens checked below are
  // what show that the comparison got as far as the files.
  EXPECT_FALSE(outdated());
  for (const auto& open : sim.file_opens()) {
    EXPECT_EQ(open.flags_and_attributes & 0x00200000u, 0u);  // never OPEN_REPARSE_POINT
  }
  // The metadata open: attributes only, sharing everything, folders too.
  ASSERT_FALSE(sim.file_opens().empty());
  const os::FileOpen first = sim.file_opens().front();
  // Asking for attributes alone and sharing read, write and delete (0x7) keeps this open from
  // getting in the way of others using the file. CreateFileW opens a folder only with the flag
  // 0x02000000, FILE_FLAG_BACKUP_SEMANTICS.
  EXPECT_EQ(first.access, 0x80u);
  EXPECT_EQ(first.share, 0x7u);
  EXPECT_EQ(first.flags_and_attributes, 0x02000000u);
}

TEST_F(OutdatedCopy, DigestMatchesTheKnownValue) {
  sim.put_file(u"C:\\t\\abc.txt", "abc");
  // The other tests only hold digests against each other, which a wrong hash used for both files
  // would also pass. The published SHA-256 value for "abc" ties the result to the algorithm
  // itself.
  const auto digest = file_sha256(system, u"C:\\t\\abc.txt");
  ASSERT_TRUE(digest.has_value());
  const unsigned char expected[32] = {
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
      0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(std::memcmp(digest->data(), expected, 32), 0);
}

}  // namespace
}  // namespace nevik::admin
