/*
 * Compares two strings with OpenSSL's CRYPTO_memcmp once their lengths match; two empty strings
 * are equal.
 */
#include "crypto/compare.h"

#include <openssl/crypto.h>

namespace quorvex::crypto {

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorvex::crypto
