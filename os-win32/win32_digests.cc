/*
 * Computes SHA-256 in steps through CNG: an algorithm is opened, a hash is created from it, data
 * is fed in as many blocks as needed, and finishing writes the digest. Handles go out in owners
 * tied to the closer, and a bcrypt.dll function that is not found is reported as an NTSTATUS like
 * any other failure.
 */
#include "os-win32/win32_digests.h"

#include "os-win32/win32_internal.h"

#include <bcrypt.h>

#include <limits>

namespace nevik::win32 {

// ---- SHA-256 through CNG (bcrypt.dll) ----

namespace {

BCRYPT_HANDLE bcrypt_handle(std::uintptr_t value) { return reinterpret_cast<BCRYPT_HANDLE>(value); }

// CNG succeeds with 0 only.
std::expected<void, os::NtStatus> succeeded(NTSTATUS status) {
  // Stricter than the usual NTSTATUS test for negative values: a positive code such as 0x00000103
  // counts as a failure here.
  if (status == 0) return {};
  return std::unexpected(static_cast<os::NtStatus>(status));
}

}  // namespace

os::Result<os::HashAlgorithm, os::NtStatus> Digests::open_sha256() {
  const auto open = NEVIK_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptOpenAlgorithmProvider);
  if (open == nullptr) return std::unexpected(os::nt_status::procedure_not_found);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  const NTSTATUS status = open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (status != 0) return std::unexpected(static_cast<os::NtStatus>(status));
  // Wrapped only after the open succeeded, so a failure leaves nothing to close.
  return os::HashAlgorithm(closer_, reinterpret_cast<std::uintptr_t>(algorithm));
}

os::Result<os::Hash, os::NtStatus> Digests::create_hash(const os::HashAlgorithm& algorithm) {
  const auto create = NEVIK_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptCreateHash);
  if (create == nullptr) return std::unexpected(os::nt_status::procedure_not_found);
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With no buffer given for the hash object, CNG allocates it and BCryptDestroyHash frees it. The
  // null secret makes this a plain hash, not an HMAC.
  const NTSTATUS status =
      create(bcrypt_handle(algorithm.get()), &hash, nullptr, 0, nullptr, 0, 0);
  if (status != 0) return std::unexpected(static_cast<os::NtStatus>(status));
  return os::Hash(closer_, reinterpret_cast<std::uintptr_t>(hash));
}

os::Result<void, os::NtStatus> Digests::hash_data(const os::Hash& hash,
                                                  std::span<const std::byte> data) {
  const auto feed = NEVIK_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptHashData);
  if (feed == nullptr) return std::unexpected(os::nt_status::procedure_not_found);
  // One call takes at most 4 GiB - 1; the caller feeds far smaller blocks.
  if (data.size() > std::numeric_limits<ULONG>::max()) {
    // Refused before the cast below, which would cut 4294967296 down to 0 and hash nothing.
    return std::unexpected(os::nt_status::invalid_parameter);
  }
  // CNG takes a non-const pointer but only reads the input.
  auto* bytes = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(data.data()));
  return succeeded(feed(bcrypt_handle(hash.get()), bytes, static_cast<ULONG>(data.size()), 0));
}

os::Result<void, os::NtStatus> Digests::finish_hash(const os::Hash& hash,
                                                    std::span<std::byte> digest) {
  const auto finish = NEVIK_SYSTEM_FUNCTION(L"bcrypt.dll", BCryptFinishHash);
  if (finish == nullptr) return std::unexpected(os::nt_status::procedure_not_found);
  if (digest.size() > std::numeric_limits<ULONG>::max()) {
    return std::unexpected(os::nt_status::invalid_parameter);
  }
  // CNG wants the exact digest length, 32 bytes for SHA-256, and fails for another size.
  return succeeded(finish(bcrypt_handle(hash.get()), reinterpret_cast<PUCHAR>(digest.data()),
                          static_cast<ULONG>(digest.size()), 0));
}

}  // namespace nevik::win32
