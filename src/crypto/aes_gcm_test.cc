/*
 * Tests Seal and Open against fixed vectors, against each kind of altered input and against wrong
 * key and nonce sizes, then checks the secure random source. Each table test loops over its cases
 * and tags every failure with the case name.
 */
#include "crypto/aes_gcm.h"

#include <gtest/gtest.h>

#include "crypto/random.h"
#include "testsupport/fake_random.h"

using namespace std::literals;

namespace quorvex::crypto {
namespace {

// Reads the hex two digits at a time; a trailing odd digit is dropped.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Published AES-256-GCM test vectors (the GCM specification's test cases 13, 14 and 16).
TEST(AesGcm, MatchesKnownVectors) {
  struct Case {
    const char* name;
    std::string key, nonce, plain, additional, sealed;
  };
  const std::string zeroKey(32, '\0');
  const std::string zeroNonce(12, '\0');
  const std::string key16 =
      Unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  // Each expected sealed value is the ciphertext followed by the tag, so the empty case is a
  // 16-byte tag alone.
  const Case cases[] = {
      {"empty", zeroKey, zeroNonce, "", "", Unhex("530f8afbc74536b9a963b4f1c4cb738b")},
      {"one block", zeroKey, zeroNonce, std::string(16, '\0'), "",
       Unhex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919")},
      {"with additional data", key16, Unhex("cafebabefacedbaddecaf888"),
       Unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39"),
       Unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
       Unhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
             "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
             "76fc6ece0f4e1768cddf8853bb2d551b")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Seal(c.key, c.nonce, c.plain, c.additional).value(), c.sealed) << c.name;
    EXPECT_EQ(Open(c.key, c.nonce, c.sealed, c.additional).value(), c.plain) << c.name;
  }
}

TEST(AesGcm, RefusesAnythingAltered) {
  testsupport::FakeRandom random;
  const std::string key = RandomBytes(32, random);
  const std::string nonce = RandomBytes(12, random);
  // The sv literal keeps the embedded NUL, so the additional data is all eight bytes; the cases
  // below use s literals for the same reason.
  const std::string sealed = Seal(key, nonce, "api_key = sk-live", "codex\0id"sv).value();

  std::string flipped = sealed;
  // Byte 3 lies in the ciphertext, since the 17-byte plain text comes before the tag.
  flipped[3] ^= 1;
  std::string otherKey = key;
  otherKey[0] ^= 1;
  struct Case {
    const char* name;
    std::string key, nonce, sealed, additional;
  };
  // The 15-byte case stops at Open's short-input check. Dropping one byte leaves 32, so the last
  // 16 bytes read as a different tag.
  const Case cases[] = {
      {"flipped ciphertext bit", key, nonce, flipped, "codex\0id"s},
      {"other key", otherKey, nonce, sealed, "codex\0id"s},
      {"other nonce", key, std::string(12, 'n'), sealed, "codex\0id"s},
      {"other additional data", key, nonce, sealed, "codex\0ie"s},
      {"truncated", key, nonce, sealed.substr(0, sealed.size() - 1), "codex\0id"s},
      {"shorter than a tag", key, nonce, sealed.substr(0, 15), "codex\0id"s},
  };
  for (const Case& c : cases) {
    auto got = Open(c.key, c.nonce, c.sealed, c.additional);
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().Is(ErrAuthentication)) << c.name;
  }
}

TEST(AesGcm, RefusesWrongKeyAndNonceSizes) {
  // Open receives an 8-byte nonce and a one-byte input; the size checks run first, so the nonce
  // error is reported rather than the input being too short.
  EXPECT_EQ(core::ErrorText(Seal(std::string(16, 'k'), std::string(12, 'n'), "x", "")),
            "cipher: key has 16 bytes");
  EXPECT_EQ(core::ErrorText(Open(std::string(32, 'k'), std::string(8, 'n'), "x", "")),
            "cipher: nonce has 8 bytes");
}

TEST(SecureRandom, DrawsFreshBytes) {
  EXPECT_NE(RandomBytes(32), RandomBytes(32));
  EXPECT_EQ(RandomBytes(0), "");
}

}  // namespace
}  // namespace quorvex::crypto
