// SHA-256 through OpenSSL's libcrypto, behind the calls CNG has.

#include <openssl/evp.h>

#include "os-sim/sim_state.h"

namespace nevik::sim {

namespace {

// STATUS_INVALID_HANDLE, STATUS_UNSUCCESSFUL.
constexpr os::NtStatus invalid_handle = static_cast<os::NtStatus>(0xC0000008);
constexpr os::NtStatus unsuccessful = static_cast<os::NtStatus>(0xC0000001);

}  // namespace

// Hands out the handle that create_hash asks for. The algorithm object is made without any
// settings, as create_hash names SHA-256 itself.
os::Result<os::HashAlgorithm, os::NtStatus> SimDigests::open_sha256() {
  return journaled(*state_, Call::open_sha256, call_arguments(), [&]() -> std::expected<os::HashAlgorithm, os::NtStatus> {
    return add_object(*state_, std::make_shared<AlgorithmObj>());
  });
}

os::Result<os::Hash, os::NtStatus> SimDigests::create_hash(const os::HashAlgorithm& algorithm) {
  return journaled(*state_, Call::create_hash, call_arguments(algorithm), [&]() -> std::expected<os::Hash, os::NtStatus> {
    if (!object_as<AlgorithmObj>(state_->handles, algorithm)) {
      return std::unexpected(invalid_handle);
    }
    auto hash = std::make_shared<HashObj>();
    // The deleter casts back to the real type, because a void pointer can't be freed by itself.
    // The context therefore lives as long as its HashObj, and the early return below releases it
    // too.
    hash->context = std::shared_ptr<void>(EVP_MD_CTX_new(), [](void* context) {
      EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
    });
    auto* context = static_cast<EVP_MD_CTX*>(hash->context.get());
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
      return std::unexpected(unsuccessful);
    }
    // Reached only with an initialised context, so the other calls needn't check for one.
    return add_object(*state_, std::move(hash));
  });
}

// May be called repeatedly before finish_hash: "a" and then "bc" give the same digest as "abc".
// The journal's argument is the number of bytes, not the data.
os::Result<void, os::NtStatus> SimDigests::hash_data(const os::Hash& hash, std::span<const std::byte> data) {
  return journaled(*state_, Call::hash_data, std::size_t(data.size()), [&]() -> std::expected<void, os::NtStatus> {
    const auto object = object_as<HashObj>(state_->handles, hash);
    if (!object || object->finished) return std::unexpected(invalid_handle);
    auto* context = static_cast<EVP_MD_CTX*>(object->context.get());
    if (EVP_DigestUpdate(context, data.data(), data.size()) != 1) return std::unexpected(unsuccessful);
    return {};
  });
}

os::Result<void, os::NtStatus> SimDigests::finish_hash(const os::Hash& hash, std::span<std::byte> digest) {
  return journaled(*state_, Call::finish_hash, call_arguments(hash, digest), [&]() -> std::expected<void, os::NtStatus> {
    const auto object = object_as<HashObj>(state_->handles, hash);
    if (!object || object->finished) return std::unexpected(invalid_handle);
    // CNG wants the digest's exact length.
    if (digest.size() != os::sha256_size) return std::unexpected(os::nt_status::invalid_parameter);
    // Set after the length check, so a buffer of the wrong size leaves the hash open for another
    // try. Set before the final call, so the hash is closed even if that fails; libcrypto takes no
    // more data after it without a new init.
    object->finished = true;
    auto* context = static_cast<EVP_MD_CTX*>(object->context.get());
    unsigned int length = 0;
    // Writes straight into the caller's span, which the length check has already matched to the
    // digest.
    if (EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char*>(digest.data()), &length) != 1) {
      return std::unexpected(unsuccessful);
    }
    return {};
  });
}

}  // namespace nevik::sim
