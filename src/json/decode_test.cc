/*
 * Tests Decode, Unquote and the scanner's Valid and Validate over value kinds, number text kept
 * exactly, the lookup helpers' fallbacks, escape repair, malformed input, the nesting limit and
 * error offsets.
 */
#include "json/decode.h"

#include <gtest/gtest.h>

#include "json/encode.h"
#include "json/scan.h"

namespace quorvex::json {
namespace {

TEST(Decode, KindsAndExactNumbers) {
  auto v = Decode(R"( {"s":"a\u00e9\n","n":1.50,"big":12345678901234567890,"t":true,"f":false,
                      "z":null,"o":{"k":[1,"x",{}]},"dup":1,"dup":2} )");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(v->StringOr("s"), "a\xc3\xa9\n");
  EXPECT_EQ(*v->Find("n"), Value(Number{"1.50"}));
  EXPECT_EQ(v->Find("big")->Get<Number>()->text, "12345678901234567890");
  // The digits exceed int64, so Integer() fails while the text is kept whole.
  EXPECT_FALSE(v->Find("big")->Integer());
  EXPECT_TRUE(v->BoolOr("t"));
  EXPECT_FALSE(v->BoolOr("f", true));
  EXPECT_TRUE(v->Find("z")->IsNull());
  EXPECT_EQ(v->IntOr("dup"), 2);
  EXPECT_EQ(v->Find("o")->Find("k")->AsArray()->size(), 3u);
  // Numbers read back encode to the same digits.
  EXPECT_EQ(Encode(*v->Find("n")).value(), "1.50");
}

TEST(Decode, RecordHelpersFallBack) {
  auto v = Decode(R"({"id":"x","count":"7","on":1,"n":7})").value();
  EXPECT_EQ(v.StringOr("missing", "def"), "def");
  EXPECT_EQ(v.StringOr("n", "def"), "def");
  // The helpers fall back when the kind differs: a string "7" is not an integer, and 1 is not a
  // bool.
  EXPECT_EQ(v.IntOr("count", -1), -1);
  EXPECT_EQ(v.IntOr("n", -1), 7);
  EXPECT_FALSE(v.BoolOr("on"));
  EXPECT_EQ(Value("scalar").StringOr("id", "none"), "none");
}

TEST(Unquote, EscapesAndBadBytes) {
  const struct {
    std::string name;
    std::string quoted;
    std::string want;
  } cases[] = {
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"lone high surrogate", R"("\ud83dx")", "\xef\xbf\xbdx"},
      {"lone low surrogate", R"("\ude00")", "\xef\xbf\xbd"},
      {"invalid utf-8", "\"a\xff\"", "a\xef\xbf\xbd"},
      {"truncated escape", R"("a\u12")", "a\\u12"},
  };
  for (const auto& c : cases) EXPECT_EQ(Unquote(c.quoted), c.want) << c.name;
}

TEST(Decode, MalformedInputIsAnError) {
  // 200000 open brackets, far beyond kMaxDepth, must still end in an ordinary syntax error.
  const std::string deep(200000, '[');
  // Among these cases, a byte order mark, single quotes, leading zeros, trailing commas and a
  // second top-level value are all rejected.
  const std::string cases[] = {
      "",
      " ",
      "{",
      "{\"a\"}",
      "{\"a\":1,}",
      "[1,]",
      "[01]",
      "[1.]",
      "[-]",
      "[.5]",
      "[1e]",
      "tru",
      "nul",
      "\"a",
      "\"\\x\"",
      "\"\\u12G4\"",
      "\"a\tb\"",
      "{} {}",
      "\xef\xbb\xbf{}",
      "{'a':1}",
      "[1 2]",
      "{\"a\" 1}",
      "{1:2}",
      deep,
  };
  for (const std::string& text : cases) {
    auto v = Decode(text);
    EXPECT_FALSE(v) << text.substr(0, 20);
    if (!v) {
      EXPECT_TRUE(v.error().Is(ErrSyntax));
    }
    EXPECT_FALSE(Valid(text)) << text.substr(0, 20);
  }
}

TEST(Decode, NestingUpToTheLimit) {
  // Exactly kMaxDepth levels decode, and one more gives an error naming the 1000-level limit.
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(Decode(ok));
  const std::string deep = "[" + ok + "]";
  auto v = Decode(deep);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().Text().find("nesting deeper than 1000"), std::string::npos);
}

TEST(Validate, ReportsWhereTheTextGoesWrong) {
  auto s = Validate("{\"a\": 1,\n \"b\" 2}");
  ASSERT_FALSE(s);
  // Offset 14 is the "2", counting from 0; the line feed at offset 8 counts as one byte.
  EXPECT_EQ(s.error().Text(), "invalid JSON: unexpected character \"2\" at offset 14");
  EXPECT_EQ(Validate("[1").error().Text(), "invalid JSON: unexpected end of input at offset 2");
  // Valid accepts a raw 0xFF byte inside a string, which Decode would turn into U+FFFD.
  EXPECT_TRUE(Valid(" [1, -0.5e+3, \"\xff\", {\"\": null}] \n"));
}

}  // namespace
}  // namespace quorvex::json
