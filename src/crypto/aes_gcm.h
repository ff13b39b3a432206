// AES-256-GCM with additional authenticated data: the cipher of backups and sealed records.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::crypto {

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// The text of every failed Open: a wrong key, nonce, additional data or altered bytes.
extern const core::Error ErrAuthentication;

// The ciphertext of `plain` followed by its 16-byte tag. The key must have 32 bytes and the
// nonce 12; a nonce must never be used twice with one key.
core::Result<std::string> Seal(std::string_view key, std::string_view nonce, std::string_view plain,
                               std::string_view additional);

// The plain text of `sealed` (ciphertext and tag), or ErrAuthentication.
core::Result<std::string> Open(std::string_view key, std::string_view nonce,
                               std::string_view sealed, std::string_view additional);

}  // namespace quorvex::crypto
