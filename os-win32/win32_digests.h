/*
 * Declares the hashing steps behind os::Digests; the running state lives in the algorithm and hash
 * objects handed to the caller, not in the class.
 */
#pragma once
// SHA-256 over CNG (bcrypt.dll).
// Pulls in no Windows header.

#include "os/digests.h"

namespace nevik::win32 {

class Digests final : public os::Digests {
 public:
  explicit Digests(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<os::HashAlgorithm, os::NtStatus> open_sha256() override;
  [[nodiscard]] os::Result<os::Hash, os::NtStatus> create_hash(
      const os::HashAlgorithm& algorithm) override;
  [[nodiscard]] os::Result<void, os::NtStatus> hash_data(const os::Hash& hash,
                                                         std::span<const std::byte> data) override;
  [[nodiscard]] os::Result<void, os::NtStatus> finish_hash(const os::Hash& hash,
                                                           std::span<std::byte> digest) override;

 private:
  // Not owned: it must outlive this object, and it is passed to each algorithm and hash handed
  // out.
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
