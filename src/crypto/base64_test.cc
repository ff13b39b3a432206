/*
 * Checks both alphabets on known encodings, a round trip of all 256 byte values, and the exact
 * error offset for each kind of malformed text.
 */
#include "crypto/base64.h"

#include <gtest/gtest.h>

namespace quorvex::crypto {
namespace {

TEST(Base64, EncodesAndDecodesBothAlphabets) {
  struct Case {
    std::string data;
    std::string standard;
    std::string url;
  };
  // The inputs cover tails of zero, one and two bytes; the last input encodes only to indexes 62
  // and 63, where the two alphabets differ.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.data), c.standard);
    EXPECT_EQ(Base64URLEncode(c.data), c.url);
    // value_or turns a failed decode into a visible mismatch instead of a throw.
    EXPECT_EQ(Base64Decode(c.standard).value_or("<error>"), c.data) << c.standard;
    EXPECT_EQ(Base64URLDecode(c.url).value_or("<error>"), c.data) << c.url;
  }
}

TEST(Base64, RoundTripsEveryByte) {
  std::string all;
  // 256 bytes leave a one-byte tail, so the padded round trip ends in "==".
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)).value(), all);
  EXPECT_EQ(Base64URLDecode(Base64URLEncode(all)).value(), all);
}

TEST(Base64, RefusesMalformedText) {
  struct Case {
    const char* name;
    std::string text;
    bool url;
    std::string error;
  };
  // Each offset follows the decoder: missing padding points at the start of the group, a stray "="
  // at its own position, and a dangling fifth character at offset 4.
  const Case cases[] = {
      {"missing padding", "Zg", false, "illegal base64 data at input byte 0"},
      {"bad character", "Zm9*", false, "illegal base64 data at input byte 3"},
      {"url alphabet in standard", "-_-_", false, "illegal base64 data at input byte 0"},
      {"too much padding", "Z===", false, "illegal base64 data at input byte 1"},
      {"padding in the middle", "Zg==Zg==", false, "illegal base64 data at input byte 2"},
      {"padding in url form", "Zg==", true, "illegal base64 data at input byte 2"},
      {"standard alphabet in url", "+/+/", true, "illegal base64 data at input byte 0"},
      {"dangling character", "Zm9vY", true, "illegal base64 data at input byte 4"},
  };
  for (const Case& c : cases) {
    auto got = c.url ? Base64URLDecode(c.text) : Base64Decode(c.text);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Text(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace quorvex::crypto
