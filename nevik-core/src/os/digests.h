#pragma once
// SHA-256 digests through the platform's cryptography (CNG on Windows). The
// caller reads the data and feeds it in blocks, so the reading stays above
// the seam, where it can be counted and bounded.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

inline constexpr std::size_t sha256_size = 32;

using HashAlgorithm = Owned<ObjectKind::hash_algorithm>;
using Hash = Owned<ObjectKind::hash>;

class Digests {
 public:
  virtual ~Digests() = default;
  // BCryptOpenAlgorithmProvider(BCRYPT_SHA256_ALGORITHM, default provider,
  // flags 0).
  [[nodiscard]] virtual Result<HashAlgorithm, NtStatus> open_sha256() = 0;
  // BCryptCreateHash without a caller's hash object buffer (CNG keeps one),
  // no secret, flags 0.
  [[nodiscard]] virtual Result<Hash, NtStatus> create_hash(const HashAlgorithm& algorithm) = 0;
  // BCryptHashData, flags 0. BCrypt succeeds with 0 only: any other status
  // is the failure.
  [[nodiscard]] virtual Result<void, NtStatus> hash_data(const Hash& hash,
                                                         std::span<const std::byte> data) = 0;
  // BCryptFinishHash into `digest` (its size is the length passed), flags 0.
  [[nodiscard]] virtual Result<void, NtStatus> finish_hash(const Hash& hash,
                                                           std::span<std::byte> digest) = 0;
};

}  // namespace nevik::os
