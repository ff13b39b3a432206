// SHA-256 digests: the raw 32 bytes and the lowercase hexadecimal form used for content hashes
// throughout the program.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::crypto {

inline constexpr std::size_t kSha256Size = 32;

// The 32-byte digest of `data`.
std::string Sha256(std::string_view data);
// The digest as 64 lowercase hexadecimal characters.
std::string Sha256Hex(std::string_view data);

}  // namespace quorvex::crypto
