/*
 * Tests the lenient path query against a shared document, then checks other functions against it.
 * Query resolves a dotted path to a Found holding the value's type, its exact raw bytes, their
 * offset and a decoded Text. Elements lists an array's members the same way. RepeatedOnPath
 * reports the first path segment whose object names that member more than once. ValidWalk must
 * agree with Query on every prefix of a path and with RepeatedOnPath, while refusing text that the
 * strict scanner refuses. The JSONC variant must match its plain view. SplitPath and UnescapeKey
 * keep or drop the backslash escapes that let a name hold a dot.
 */
#include "json/query.h"

#include <gtest/gtest.h>

#include "json/jsonc.h"

namespace quorvex::json {
namespace {

constexpr std::string_view kDoc = R"({
  "env": {"ANTHROPIC_BASE_URL": "https://x\/y", "n": 1.50, "i": -12, "e": 1e-7},
  "a.b": {"c\\d": true},
  "list": [10, {"id": "m"}, [], "s"],
  "nothing": null,
  "esc\u0061ped": "yes",
  "dup": 1, "dup": 2
})";

TEST(Query, FindsValuesWithTheirTextAndOffset) {
  // A case with an empty raw checks only the type and that the raw bytes sit at the reported
  // offset, since an object's raw text is too long to spell out.
  const struct {
    std::string path;
    Type type;
    std::string raw;
    std::string text;
  } cases[] = {
      {"env.ANTHROPIC_BASE_URL", Type::kString, R"("https://x\/y")", "https://x/y"},
      {"env.n", Type::kNumber, "1.50", "1.5"},
      {"env.i", Type::kNumber, "-12", "-12"},
      {"env.e", Type::kNumber, "1e-7", "0.0000001"},
      {"a\\.b.c\\\\d", Type::kTrue, "true", "true"},
      {"list.1.id", Type::kString, R"("m")", "m"},
      {"list.2", Type::kArray, "[]", "[]"},
      {"nothing", Type::kNull, "null", ""},
      {"escaped", Type::kString, R"("yes")", "yes"},
      {"dup", Type::kNumber, "1", "1"},
      {"env", Type::kObject, "", ""},
  };
  for (const auto& c : cases) {
    auto found = Query(kDoc, c.path);
    ASSERT_TRUE(found) << c.path;
    EXPECT_EQ(found->type, c.type) << c.path;
    // Every found value, objects included, must be an exact slice of the input starting at its
    // offset; for "env.n" that slice is "1.50", not a reformatted number.
    EXPECT_EQ(kDoc.substr(found->offset, found->raw.size()), found->raw) << c.path;
    if (c.raw.empty()) continue;
    EXPECT_EQ(found->raw, c.raw) << c.path;
    EXPECT_EQ(found->Text(), c.text) << c.path;
  }
}

// Broken or truncated documents and unresolvable paths must give an empty result, not an error.
// "a.b.c" misses in kDoc because an unescaped dot makes "a" the first name, "env.n.x" descends
// into a number, and "list.x" is not an index.
TEST(Query, MissesQuietly) {
  const std::string_view docs[] = {kDoc, "", "[", "{\"a\":", "{\"a\" 1}", "{\"a\":{\"b\":[1,"};
  const std::string_view paths[] = {"missing", "env.missing", "list.9",
                                    "list.x",  "a.b.c",       "env.n.x"};
  for (std::string_view doc : docs) {
    for (std::string_view path : paths) {
      EXPECT_FALSE(Query(doc, path)) << doc << " / " << path;
    }
  }
}

// Element 1 keeps its source spacing, and element 3's raw includes the quotation marks, so three
// bytes from its offset read "s" quoted.
TEST(Query, ArrayElementsCarryOffsets) {
  auto list = Query(kDoc, "list");
  ASSERT_TRUE(list);
  std::vector<Found> elements = Elements(kDoc, *list);
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[1].raw, R"({"id": "m"})");
  EXPECT_EQ(kDoc.substr(elements[3].offset, 3), "\"s\"");
  EXPECT_TRUE(Elements("[]", *Query(R"({"a":[]})", "a")).empty());
}

// The segments up to the first member whose object names it again, however the names are
// written; none as long as each member on the way is the only one of its name.
TEST(RepeatedOnPath, CountsTheSegmentsUpToTheRepeatedMember) {
  const struct {
    std::string_view json;
    std::string_view path;
    std::optional<std::size_t> repeated;
  } cases[] = {
      {kDoc, "dup", 1},
      {kDoc, "dup.x", 1},
      {kDoc, "env.n", std::nullopt},
      {kDoc, "missing.dup", std::nullopt},
      {R"({"a": {"b": 1, "b": 2}})", "a.b", 2},
      {R"({"a": {"b": 1}, "a": {"c": 2}})", "a.c", 1},
      {R"({"a\u0062": 1, "ab": 2})", "ab", 1},
      {R"({"l": [{"x": 1}, {"x": 2}]})", "l.1.x", std::nullopt},
      {R"({"l": [{"x": 1, "y": 0, "x": 2}]})", "l.0.x", 3},
      {R"({"a": 1, "b": {"a": 2}})", "a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " / " + std::string(c.path));
    EXPECT_EQ(RepeatedOnPath(c.json, c.path), c.repeated);
  }
}

// The walk tells what Query and RepeatedOnPath tell of every prefix, and refuses what Valid
// refuses.
TEST(ValidWalk, TellsWhatQueryAndRepeatedOnPathTell) {
  const std::string_view docs[] = {
      kDoc,
      R"({"a": {"b": 1, "b": 2}, "l": [{"x": 1, "y": 0, "x": 2}, [3, [4]]], "a": 0})",
      R"([{"a": 1}, {"a": [1, 2]}])",
      R"({"a": {"a": {"a": 1}}, "b": "a", "c": {"a": null, "a": {}}})",
      R"("just a string")",
      R"({"ab": 1, "ab": {"ab": [true]}, "": {"": 2}})",
  };
  // The path "." splits into two empty segments, which resolve in the last document through {"":
  // {"": 2}}, and "a\\.b.c\\\\d" reaches the escaped names of kDoc.
  const std::string_view paths[] = {
      "env.ANTHROPIC_BASE_URL",
      "env.n.x",
      "list.1.id",
      "list.3",
      "list.9",
      "list.x",
      "dup",
      "dup.x",
      "a.b",
      "a.b.c",
      "a\\.b.c\\\\d",
      "escaped",
      "a",
      "a.a.a",
      "a.a.a.a",
      "c.a",
      "c.a.x",
      "l.0.x",
      "l.1.1.0",
      "l.1.1.1",
      "0.a",
      "1.a.1",
      "ab",
      "ab.ab.0",
      ".",
      "missing",
      "b.x",
  };
  for (std::string_view doc : docs) {
    for (std::string_view path : paths) {
      SCOPED_TRACE(std::string(doc) + " / " + std::string(path));
      auto walk = ValidWalk(doc, path);
      ASSERT_TRUE(walk);
      const std::vector<std::string_view> segments = SplitPath(path);
      std::size_t depth = 0;
      std::optional<Found> value;
      // The expected answer is built by querying successively longer prefixes; depth ends as the
      // number of leading segments that resolve, and value as the last one found.
      for (std::size_t k = 1; k <= segments.size(); ++k) {
        auto found = Query(doc, PathUpTo(path, segments[k - 1]));
        // Once a prefix misses, no longer prefix can resolve, so the walk's depth stops there too.
        if (!found) break;
        depth = k;
        value = found;
      }
      EXPECT_EQ(walk->depth, depth);
      ASSERT_EQ(walk->value.has_value(), value.has_value());
      if (value) {
        EXPECT_EQ(walk->value->offset, value->offset);
        EXPECT_EQ(walk->value->raw, value->raw);
        EXPECT_EQ(walk->value->type, value->type);
      }
      EXPECT_EQ(walk->repeated, RepeatedOnPath(doc, path));
    }
  }
  // These are refused as plain JSON whatever the path: empty text, an unclosed object, a trailing
  // comma, a second value after "[1]", a missing colon, and a truncated literal.
  for (std::string_view bad : {"", "{", "{\"a\": 1,}", "[1] 2", "{\"a\" 1}", "nul"}) {
    EXPECT_FALSE(ValidWalk(bad, "a")) << bad;
  }
}

// A JSONC text walks as its plain view does; one with a lone comma does not walk.
TEST(ValidWalk, ReadsJSONCAsItsPlainView) {
  const std::string_view docs[] = {
      "// head\n{\"a\": {\"b\": [1, /* x */ 2,],}, \"a\": 0, /* tail */}",
      "{\"a\" /* before the colon */ : [ {\"b\": \"//\"}, ], \"c\": 1 // end\n}",
      "[{\"a\": 1,},] /* done */",
  };
  for (std::string_view doc : docs) {
    for (std::string_view path : {"a", "a.b", "a.b.1", "a.0.b", "0.a", "c", "x"}) {
      SCOPED_TRACE(std::string(doc) + " / " + std::string(path));
      // Offsets must match, so the JSONC walk reports positions in the original text, which the
      // plain view keeps byte for byte.
      auto asRead = ValidWalk(doc, path, Grammar::kJSONC);
      auto plain = ValidWalk(ToJSON(doc), path);
      ASSERT_TRUE(asRead);
      ASSERT_TRUE(plain);
      EXPECT_EQ(asRead->depth, plain->depth);
      EXPECT_EQ(asRead->repeated, plain->repeated);
      ASSERT_EQ(asRead->value.has_value(), plain->value.has_value());
      if (plain->value) {
        EXPECT_EQ(asRead->value->offset, plain->value->offset);
        // Only the length of raw is compared, because a value's span in the JSONC text may hold a
        // comment or trailing comma that the plain view writes differently.
        EXPECT_EQ(asRead->value->raw.size(), plain->value->raw.size());
        EXPECT_EQ(asRead->value->type, plain->value->type);
      }
    }
  }
  // Even in JSONC, a comma with no value before it, two commas in a row, and a comment that never
  // closes are refused.
  for (std::string_view bad : {"{\"a\": [,]}", "{\"a\": 1,,}", "{} /* open"}) {
    EXPECT_FALSE(ValidWalk(bad, "a", Grammar::kJSONC)) << bad;
  }
}

// Segments are views into the path with their escapes kept, and only an unescaped dot splits. In
// "a\\\\.b" the two backslashes escape each other, so the dot that follows does split. UnescapeKey
// keeps a lone trailing backslash as it is.
TEST(SplitPath, EscapesAndEmptySegments) {
  EXPECT_EQ(SplitPath("a.b"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(SplitPath("a\\.b..c"), (std::vector<std::string_view>{"a\\.b", "", "c"}));
  EXPECT_EQ(SplitPath("a\\\\.b"), (std::vector<std::string_view>{"a\\\\", "b"}));
  EXPECT_EQ(UnescapeKey("a\\.b\\\\c\\"), "a.b\\c\\");
}

}  // namespace
}  // namespace quorvex::json
