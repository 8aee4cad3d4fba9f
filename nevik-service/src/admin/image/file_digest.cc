/*
 * Opens a file, feeds it block by block to a SHA-256 hash and returns the finished digest. The
 * first step that fails ends the call with its code.
 */
#include "admin/image/file_digest.h"

#include <span>
#include <string>
#include <vector>

namespace nevik::admin {

namespace {

std::unexpected<DigestFailure> crypto_failure(os::NtStatus status) {
  return std::unexpected(DigestFailure{static_cast<std::uint32_t>(status)});
}

std::unexpected<DigestFailure> file_failure(os::Win32Code code) {
  return std::unexpected(DigestFailure{code});
}

}  // namespace

std::expected<Sha256, DigestFailure> file_sha256(os::System& system, std::u16string_view path) {
  const auto file = system.files.create_file(os::FileOpen{
      std::u16string(path), digest_access, digest_share, os::disposition::open_existing, 0});
  if (!file) return file_failure(file.error());
  const auto algorithm = system.digests.open_sha256();
  if (!algorithm) return crypto_failure(algorithm.error());
  const auto hash = system.digests.create_hash(*algorithm);
  if (!hash) return crypto_failure(hash.error());

  std::vector<std::byte> block(digest_block_size);
  for (;;) {
    const auto read = system.files.read_file(*file, block);
    if (!read) return file_failure(read.error());
    // A read of zero bytes marks the end, so an empty file yields the digest of empty input.
    if (*read == 0) break;
    // Hashes just the bytes of this read: after a full block, a last read of 4464 bytes leaves
    // older data in the rest of the buffer.
    if (const auto fed = system.digests.hash_data(*hash, std::span(block).first(*read)); !fed) {
      return crypto_failure(fed.error());
    }
  }
  Sha256 digest{};
  if (const auto finished = system.digests.finish_hash(*hash, digest); !finished) {
    return crypto_failure(finished.error());
  }
  return digest;
}

}  // namespace nevik::admin
