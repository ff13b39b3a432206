/*
 * Checks that turning JSONC into JSON keeps every byte at its offset and what BlankComments
 * reports, then the shared skipper for strings and comments on the cases the converters rely on.
 */
#include "json/jsonc.h"

#include <gtest/gtest.h>

#include "json/scan.h"
#include "json/skip.h"

namespace quorvex::json {
namespace {

TEST(ToJSON, BlanksCommentsAndTrailingCommasInPlace) {
  // In "[1,,]" only the second comma is trailing, since a comma, not a bracket, follows the first.
  const struct {
    std::string name;
    std::string in;
    std::string want;
  } cases[] = {
      {"line comment keeps its line end", "{\"a\":1, // note\r\n\"b\":2}",
       "{\"a\":1,        \r\n\"b\":2}"},
      {"block comment keeps line breaks and tabs", "[1,/* x\n\ty */2]", "[1,    \n\t    2]"},
      {"trailing commas", "{\"a\":[1,2,],\n}", "{\"a\":[1,2 ] \n}"},
      {"trailing comma before a comment", "[1, /* c */ ]", "[1          ]"},
      {"comment markers inside strings stay", R"({"u":"http://x/*y*/",})",
       R"({"u":"http://x/*y*/" })"},
      {"escaped quote in string", R"(["a\",//"])", R"(["a\",//"])"},
      {"unclosed block comment stays", "{\"a\":1 /* open", "{\"a\":1 /* open"},
      {"lone comma is blanked too", "[,]", "[ ]"},
      {"comma before a comma is no trailing comma", "[1,,]", "[1, ]"},
  };
  for (const auto& c : cases) {
    const std::string got = ToJSON(c.in);
    EXPECT_EQ(got, c.want) << c.name;
    // Equal sizes show that no byte was added or removed, so offsets carry over.
    EXPECT_EQ(got.size(), c.in.size()) << c.name;
  }
}

TEST(BlankComments, ReportsTrailingCommasAndUnclosedComments) {
  // Offset 7 is the comma in "[1,]" and 15 the comma after 2, which only a space, the blanked
  // comment and another space separate from "}".
  Blanked b = BlankComments("{\"a\":[1,],\"b\":2, /* x */ }");
  EXPECT_EQ(b.trailingCommas, (std::vector<std::size_t>{7, 15}));
  EXPECT_FALSE(b.unclosedComment);
  EXPECT_TRUE(BlankComments("{} /* x").unclosedComment);
  EXPECT_TRUE(BlankComments("{} /*/").unclosedComment);
  EXPECT_FALSE(BlankComments("{} // x").unclosedComment);
  EXPECT_FALSE(Valid(ToJSON("{} /* x")));
}

}  // namespace
}  // namespace quorvex::json

namespace quorvex::json {
namespace {

// The one skipper that the scanner, the query, the converter and the editors share.
TEST(Skip, StringsAndComments) {
  struct Case {
    std::string name, text;
    std::size_t at, stringEnd, commentEnd;
  };
  // The result expected from SkipComment for an unclosed block comment.
  constexpr std::size_t kEnd = std::string_view::npos;
  const std::vector<Case> cases = {
      {"plain string", R"("ab" x)", 0, 4, 0},
      {"escaped quote", R"("a\"b" x)", 0, 6, 0},
      {"escaped backslash before the end", R"("a\\" x)", 0, 5, 0},
      {"unterminated string", R"("a\")", 0, 4, 0},
      {"line comment", "// c\nx", 0, 6, 4},
      {"line comment at the end", "// c", 0, 4, 4},
      {"block comment", "/* a */x", 0, 8, 7},
      {"unclosed block comment", "/* a", 0, 4, kEnd},
      {"a lone slash", "/x", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SkipString runs only when the case starts with a quote; SkipComment runs on every case.
    if (c.text[c.at] == '"') {
      EXPECT_EQ(SkipString(c.text, c.at), c.stringEnd);
    }
    EXPECT_EQ(SkipComment(c.text, c.at), c.commentEnd);
  }
}

}  // namespace
}  // namespace quorvex::json
