#include "json/jsonc.h"

#include <gtest/gtest.h>

#include "json/scan.h"

namespace quorvex::json {
namespace {

TEST(ToJSON, BlanksCommentsAndTrailingCommasInPlace) {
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
    EXPECT_EQ(got.size(), c.in.size()) << c.name;
  }
}

TEST(BlankComments, ReportsTrailingCommasAndUnclosedComments) {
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
