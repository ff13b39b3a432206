/*
 * Checks CodexFile's output against whole expected files. It covers one list that exercises each
 * adjustment beside members that must pass through, the limit on a 150-model list, and which empty
 * or malformed replies fail with ErrNoChatModel and which fail with something else.
 */
#include "catalog/codex_file.h"

#include <gtest/gtest.h>

#include "catalog/catalog.h"

namespace quorvex::catalog {
namespace {

// Restarts one byte after each match, so overlapping occurrences count too.
std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CodexFile, RewordsClampsAndFillsButKeepsEverythingElseAsReceived) {
  // Trace: gpt-5 gets the relay wording, its 400000 is clamped to 272000 and its empty
  // base_instructions is filled from the template. b keeps its own instructions, c sits exactly at
  // the limit, d, e and f are not integers and stay as written, and g, one over, is clamped. The
  // etag and the text after the list are dropped.
  const std::string list = R"j({"etag":"not written","models":[
    {"slug":"gpt-5","description":"OpenAI GPT coding model routed through Sub2API.",
     "context_window":400000,"price":1.50,"base_instructions":"",
     "model_messages":{"instructions_template":"Be <brief> & kind\u2028now"},
     "z":{"b":1,"a":[true,null]}},
    {"slug":"b","context_window":200000,"base_instructions":"keep",
     "model_messages":{"instructions_template":"other"}},
    {"slug":"c","context_window":272000,"description":"Mine","display_name":"模型"},
    {"slug":"d","context_window":1e6},
    {"slug":"e","context_window":400000.5},
    {"slug":"f","context_window":"400000"},
    {"slug":"g","context_window":272001,"empty":{},"list":[]}
  ]} whatever follows the list)j";

  // Numbers such as 1.50 and 1e6 keep their received text, and the template's characters come out
  // in the encoder's escaped form.
  const std::string want = R"j({
  "models": [
    {
      "base_instructions": "Be \u003cbrief\u003e \u0026 kind\u2028now",
      "context_window": 272000,
      "description": "Available through Quorvex.",
      "model_messages": {
        "instructions_template": "Be \u003cbrief\u003e \u0026 kind\u2028now"
      },
      "price": 1.50,
      "slug": "gpt-5",
      "z": {
        "a": [
          true,
          null
        ],
        "b": 1
      }
    },
    {
      "base_instructions": "keep",
      "context_window": 200000,
      "model_messages": {
        "instructions_template": "other"
      },
      "slug": "b"
    },
    {
      "context_window": 272000,
      "description": "Mine",
      "display_name": "模型",
      "slug": "c"
    },
    {
      "context_window": 1e6,
      "slug": "d"
    },
    {
      "context_window": 400000.5,
      "slug": "e"
    },
    {
      "context_window": "400000",
      "slug": "f"
    },
    {
      "context_window": 272000,
      "empty": {},
      "list": [],
      "slug": "g"
    }
  ]
}
)j";
  auto file = CodexFile(list, 100);
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(*file, want);
}

TEST(CodexFile, KeepsTheFirstModelsUpToTheLimit) {
  std::string list = R"({"models":[)";
  for (int i = 0; i < 150; ++i)
    list += (i ? "," : "") + std::string(R"({"slug":"m)") + std::to_string(i) + "\"}";
  list += "]}";
  struct Case {
    std::size_t limit;
    std::size_t kept;
  };
  // Covers a limit below the size, 0 meaning all, one equal to the size and one beyond it; m99
  // sits within the first 100, so every case keeps it exactly once.
  for (const Case& c : {Case{100, 100}, Case{0, 150}, Case{150, 150}, Case{500, 150}}) {
    auto file = CodexFile(list, c.limit);
    ASSERT_TRUE(file);
    EXPECT_EQ(Count(*file, "\"slug\""), c.kept) << c.limit;
    EXPECT_EQ(Count(*file, "\"m99\""), 1u);
  }
}

TEST(CodexFile, AListWithoutModelsOrOfAnotherShapeGivesNoFile) {
  for (const char* empty : {R"({"models":[]})", R"({"models":null})", R"({})", "null"}) {
    auto file = CodexFile(empty, 100);
    ASSERT_FALSE(file) << empty;
    EXPECT_TRUE(file.error().Is(ErrNoChatModel)) << empty;
  }
  // Each is malformed rather than empty: no JSON at all, markup, models not a list, an element not
  // an object, a top-level array, and a value left unclosed.
  for (const char* bad : {"", "<html>", R"({"models":{}})", R"({"models":[1]})", "[]",
                          R"({"models":[{"slug":"a"})"}) {
    auto file = CodexFile(bad, 100);
    ASSERT_FALSE(file) << bad;
    EXPECT_FALSE(file.error().Is(ErrNoChatModel)) << bad;
  }
}

}  // namespace
}  // namespace quorvex::catalog
