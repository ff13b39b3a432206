/*
 * Verifies fixed Ed25519 vectors, then checks that changing a signature bit, the message, or the
 * length of the signature or key makes verification fail.
 */
#include "crypto/ed25519.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::crypto {
namespace {

// Reads hex two digits at a time, as in the cipher tests; the empty message string gives an empty
// message.
std::string Hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The first three test vectors of RFC 8032, section 7.1.
struct Vector {
  const char* name;
  const char* publicKey;
  const char* message;
  const char* signature;
};
constexpr Vector kVectors[] = {
    {"empty message", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"one byte", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"two bytes", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519Test, RfcVectorsVerifyAndAlterationsDoNot) {
  for (const Vector& v : kVectors) {
    // SCOPED_TRACE names the vector in every failure within this iteration.
    SCOPED_TRACE(v.name);
    const std::string key = Hex(v.publicKey);
    const std::string message = Hex(v.message);
    const std::string signature = Hex(v.signature);
    EXPECT_TRUE(Ed25519Verify(key, message, signature));

    std::string flipped = signature;
    // A flipped bit tests the signature check itself; the 63-byte signature and 31-byte key below
    // are refused by the size check before OpenSSL is reached.
    flipped[10] ^= 1;
    EXPECT_FALSE(Ed25519Verify(key, message, flipped));
    // Appending a byte changes the message, so the old signature no longer matches.
    EXPECT_FALSE(Ed25519Verify(key, message + "x", signature));
    EXPECT_FALSE(Ed25519Verify(key, message, signature.substr(0, 63)));
    EXPECT_FALSE(Ed25519Verify(key.substr(0, 31), message, signature));
  }
  // A signature of one vector under another's key.
  EXPECT_FALSE(Ed25519Verify(Hex(kVectors[1].publicKey), Hex(kVectors[0].message),
                             Hex(kVectors[0].signature)));
}

}  // namespace
}  // namespace quorvex::crypto
