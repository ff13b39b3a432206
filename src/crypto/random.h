// Secure random bytes for keys, nonces and sign-in verifiers.
#pragma once

#include <string>

#include "core/random.h"

namespace quorvex::crypto {

// OpenSSL's generator behind the program's Random interface.
core::Random& SecureRandom();

// `n` bytes drawn from `random` (tests pass a predictable source).
std::string RandomBytes(std::size_t n, core::Random& random = SecureRandom());

}  // namespace quorvex::crypto
