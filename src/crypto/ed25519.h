// Ed25519 signature checks (plain Ed25519: no context string, no pre-hashing), as releases are
// signed.
#pragma once

#include <string_view>

namespace quorvex::crypto {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// True when `signature` (64 bytes) is the signature of `message` under `publicKey` (32 bytes);
// false for any other size or a key that is no valid point.
bool Ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

}  // namespace quorvex::crypto
