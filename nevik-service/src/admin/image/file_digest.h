#pragma once
// SHA-256 of a file, read from the start in blocks of 65536 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "os/system.h"

namespace nevik::admin {

using Sha256 = std::array<std::byte, os::sha256_size>;

inline constexpr std::size_t digest_block_size = 65536;
// The open of a hashed file: read data, others may read, links followed.
inline constexpr std::uint32_t digest_access = os::access::generic_read;
inline constexpr std::uint32_t digest_share = os::share::read;

// Why a digest could not be had: the Win32 code of a failed open or read, or
// the NTSTATUS of a failed cryptography call.
struct DigestFailure {
  std::uint32_t code = 0;
};

std::expected<Sha256, DigestFailure> file_sha256(os::System& system, std::u16string_view path);

}  // namespace nevik::admin
