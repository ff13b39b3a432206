/*
 * Checks Sha256Hex against known digests and that Sha256 returns kSha256Size bytes for each input.
 */
#include "crypto/sha256.h"

#include <gtest/gtest.h>

namespace quorvex::crypto {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    std::string hex;
  };
  // The third input is built with an explicit length, so its leading NUL byte is hashed.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("\0\xff", 2),
       "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.input), c.hex) << c.input;
    EXPECT_EQ(Sha256(c.input).size(), kSha256Size);
  }
}

}  // namespace
}  // namespace quorvex::crypto
