/*
 * Tests the JSON text editors by tables of exact bytes. Most cases call PatchJSON with a text, its
 * sets and its deletes, and compare the whole result, so indentation, compactness, line ends,
 * comments and commas are all checked along with the values. The error table compares each
 * refusal's message text. The last tables test the pieces declared in json_text.h directly: the
 * JSONDraft view and walk, ValidJSONC, CheckJSONC and the layout helpers.
 */
#include "edit/json_text.h"

#include <gtest/gtest.h>

#include "edit/json.h"
#include "json/encode.h"

namespace quorvex::edit {
namespace {

// One row: the sets and deletes given to a single PatchJSON call, and the exact text it must
// return; the name only labels failures.
struct PatchCase {
  std::string name;
  std::string before;
  std::vector<KV> sets;
  std::vector<std::string> deletes;
  std::string want;
};

// ASSERT_TRUE returns from this helper at the first case that fails to patch, because `*got` would
// hold no text; EXPECT_EQ lets later cases still report wrong bytes.
void RunPatchCases(const std::vector<PatchCase>& cases) {
  for (const PatchCase& c : cases) {
    auto got = PatchJSON(c.before, c.sets, c.deletes);
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// Compare "one line gets compact members first" with "new member indented like the next line":
// {"a":1} gets b inserted before a with no spaces, while a text on several lines gets the new
// member on its own line, indented like a's. In "unit learnt from the line after the brace", o's
// line has no indent and the next line starts with a tab, so k is indented by one tab.
TEST(PatchJSON, SetsInTheFilesOwnLayout) {
  RunPatchCases({
      {"blank text starts as an object on lines",
       "",
       {{"a.b", 1}},
       {},
       "{\n  \"a\": {\n    \"b\": 1\n  }\n}\n"},
      {"one line gets compact members first",
       R"({"a":1})",
       {{"b", true}},
       {},
       R"({"b":true,"a":1})"},
      {"one line replaces only the value", R"({"a":1})", {{"a", 2}}, {}, R"({"a":2})"},
      {"new member indented like the next line",
       "{\n    \"a\": 1\n}\n",
       {{"b", "x"}},
       {},
       "{\n    \"b\": \"x\",\n    \"a\": 1\n}\n"},
      {"empty object under a tab-indented line gets tabs",
       "{\n\t\"o\": {}\n}",
       {{"o.k", 1}},
       {},
       "{\n\t\"o\": {\n\t\t\"k\": 1\n\t}\n}"},
      {"unit learnt from the line after the brace",
       "{\"o\": {}, \"p\": [\n\t1]}",
       {{"o.k", 1}},
       {},
       "{\"o\": {\n\t\"k\": 1\n}, \"p\": [\n\t1]}"},
      {"existing value keeps comment comma and line end",
       "{\n  \"a\": 1, // one\n  \"b\": 2\n}",
       {{"a", json::Object{{"x", 1}}}},
       {},
       "{\n  \"a\": {\n    \"x\": 1\n  }, // one\n  \"b\": 2\n}"},
      {"under a string the string becomes an object",
       "{\n  \"a\": \"s\"\n}",
       {{"a.b", 1}},
       {},
       "{\n  \"a\": {\n    \"b\": 1\n  }\n}"},
      {"under an object with members the member goes first",
       "{\n  \"a\": {\n    \"x\": 1\n  }\n}",
       {{"a.b", true}},
       {},
       "{\n  \"a\": {\n    \"b\": true,\n    \"x\": 1\n  }\n}"},
      {"under an empty object it is rewritten across lines",
       "{\n  \"a\": {}\n}",
       {{"a.b.c", 1}},
       {},
       "{\n  \"a\": {\n    \"b\": {\n      \"c\": 1\n    }\n  }\n}"},
      {"object holding only a comment gets no comma",
       "{\n  \"a\": { /* keep */ }\n}",
       {{"a.b", 1}},
       {},
       "{\n  \"a\": {\n    \"b\": 1 /* keep */ }\n}"},
      {"escapes and sorted maps",
       "{}",
       {{"m", json::Object{{"z", "<&>"}, {"a", 1}}}},
       {},
       R"({"m":{"a":1,"z":"\u003c\u0026\u003e"}})"},
      {"escaped dot is part of a name",
       "{}",
       {{"a\\.b", 1}, {"c\\\\.d", 2}},
       {},
       R"({"c\\":{"d":2},"a.b":1})"},
      {"null is a value to replace", R"({"a":null})", {{"a.b", 1}}, {}, R"({"a":{"b":1}})"},
      {"raw JSON keeps its order",
       "{}",
       {{"r", json::RawJSON{"{\"z\": 1, \"a\": [true]}"}}},
       {},
       R"({"r":{"z":1,"a":[true]}})"},
      {"each entry sees the text before it",
       "{}",
       {{"a", 1}, {"a.b", 2}, {"c", 3}},
       {},
       R"({"c":3,"a":{"b":2}})"},
  });
}

// In "mixed line ends get line feeds", one bare line feed in the text means not every line ends in
// CR LF, so the inserted part keeps plain line feeds while the original CR LF after the brace
// moves to follow the new member.
TEST(PatchJSON, LineEndsAndMark) {
  RunPatchCases({
      {"CRLF file keeps CRLF",
       "{\r\n  \"a\": 1\r\n}\r\n",
       {{"b", 1}},
       {},
       "{\r\n  \"b\": 1,\r\n  \"a\": 1\r\n}\r\n"},
      {"mixed line ends get line feeds",
       "{\r\n  \"a\": 1\n}\n",
       {{"b", 1}},
       {},
       "{\n  \"b\": 1,\r\n  \"a\": 1\n}\n"},
      {"byte-order mark stays", "\xEF\xBB\xBF{}", {{"a", 1}}, {}, "\xEF\xBB\xBF{\"a\":1}"},
  });
}

// On one line, deleting keeps the spaces around the member: deleting b from {"a":1, "b":2, "c":3}
// removes `"b":2,` and leaves two spaces before "c", and deleting the last member removes the
// comma before it but keeps the space, giving {"a":1 }. Deleting the only member on its own line
// collapses the object to {}.
TEST(PatchJSON, DeletesWithTheirCommas) {
  RunPatchCases({
      {"only member leaves {}", "{\n  \"a\": 1\n}\n", {}, {"a"}, "{}\n"},
      {"last of several takes the comma before",
       "{\n  \"a\": 1,\n  \"b\": 2\n}",
       {},
       {"b"},
       "{\n  \"a\": 1\n}"},
      {"trailing comma goes too", "{\n  \"a\": 1,\n  \"b\": 2,\n}", {}, {"b"}, "{\n  \"a\": 1\n}"},
      {"member on its own line goes with the line",
       "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}",
       {},
       {"b"},
       "{\n  \"a\": 1,\n  \"c\": 3\n}"},
      {"CRLF line goes whole",
       "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}",
       {},
       {"a"},
       "{\r\n  \"b\": 2\r\n}"},
      {"one line middle", R"({"a":1, "b":2, "c":3})", {}, {"b"}, R"({"a":1,  "c":3})"},
      {"one line last", R"({"a":1, "b":2})", {}, {"b"}, R"({"a":1 })"},
      {"nested object emptied", R"({"env":{"K":"v"},"x":1})", {}, {"env.K"}, R"({"env":{},"x":1})"},
      {"parent with a comment keeps it",
       "{\"env\": {\n  // note\n  \"K\": 1\n}}",
       {},
       {"env.K"},
       "{\"env\": {\n  // note\n}}"},
      {"comment after the last value stays",
       "{\n  \"a\": 1,\n  \"b\": 2 // two\n}",
       {},
       {"b"},
       "{\n  \"a\": 1\n // two\n}"},
      {"absent path changes nothing", R"({"a":1})", {}, {"b", "a.x", "z.y"}, R"({"a":1})"},
      {"escaped name", R"({"a.b":1,"c":2})", {}, {"a\\.b"}, R"({"c":2})"},
  });
}

// In "lone commas are dropped", the lone commas are gone from the draft text before any edit, so
// [,] comes out as [] even though only b was set. The trailing comma after b is kept. In "value
// inside a commented array", replacing the array with a scalar also drops the comment inside it.
TEST(PatchJSON, KeepsJSONCComments) {
  RunPatchCases({
      {"both comment kinds and trailing commas",
       "{\n  // line comment\n  \"a\": 1, /* block */\n  \"b\": [1, 2,],\n}\n",
       {{"c", true}},
       {"b"},
       "{\n  \"c\": true,\n  // line comment\n  \"a\": 1 /* block */\n}\n"},
      {"value inside a commented array",
       "{\n  \"l\": [\n    1, // x\n  ],\n}",
       {{"l", 2}},
       {},
       "{\n  \"l\": 2,\n}"},
      {"lone commas are dropped",
       R"({"a": [,], "b": 1,,})",
       {{"b", 2}},
       {},
       R"({"a": [], "b": 2,})"},
      {"comment markers in strings are text",
       R"({"u": "http://x/*"})",
       {{"v", 1}},
       {},
       R"({"v":1,"u": "http://x/*"})"},
  });
}

// A scalar put in place of a value is not checked a second time: whatever stands next to the
// value (a comment, a trailing comma, CR LF line ends) must still read as before.
TEST(PatchJSON, ScalarsInPlaceKeepTheTextValid) {
  // The cases are kept in a named vector so that the loop below can check each expected text with
  // ValidJSONC; the editor skips that check when a scalar replaces a whole value.
  const std::vector<PatchCase> cases = {
      {"number before a line comment", "{\"a\":1// c\n}", {{"a", 2}}, {}, "{\"a\":2// c\n}"},
      {"string before a block comment",
       "{\"a\":\"x\"/*c*/}",
       {{"a", "y"}},
       {},
       "{\"a\":\"y\"/*c*/}"},
      {"before a trailing comma", "{\"a\":true,\n}", {{"a", false}}, {}, "{\"a\":false,\n}"},
      {"CR LF lines",
       "{\r\n  \"a\": 1 // one\r\n}\r\n",
       {{"a", "two"}},
       {},
       "{\r\n  \"a\": \"two\" // one\r\n}\r\n"},
      {"an object with comments replaced", "{\"a\":{/*c*/\"b\":1,}}", {{"a", 3}}, {}, "{\"a\":3}"},
      {"a string holding comment marks",
       "{\"a\":0}",
       {{"a", "/* // */"}},
       {},
       "{\"a\":\"/* // */\"}"},
  };
  RunPatchCases(cases);
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ValidJSONC(c.want));
  }
}

// "array element" shows that a dotted path does not index into an array: a.0 cannot be located,
// and the delete is refused. By contrast, "absent path changes nothing" covers members that are
// simply missing.
TEST(PatchJSON, Errors) {
  const struct {
    std::string name;
    std::string before;
    std::vector<KV> sets;
    std::vector<std::string> deletes;
    std::string want;
  } cases[] = {
      {"top level array", "[1]", {{"a", 1}}, {}, "top level is not a JSON object"},
      {"top level scalar", "\"s\"", {{"a", 1}}, {}, "top level is not a JSON object"},
      {"broken", "{\"a\":", {{"a", 1}}, {}, "invalid JSON/JSONC"},
      {"unclosed comment", "{\"a\":1} /* x", {{"a", 1}}, {}, "invalid JSON/JSONC"},
      {"broken delete", "{,}x", {}, {"a"}, "invalid JSON/JSONC"},
      {"array element", R"({"a":[1]})", {}, {"a.0"}, "cannot locate key \"a.0\""},
  };
  for (const auto& c : cases) {
    auto got = PatchJSON(c.before, c.sets, c.deletes);
    // The message after `<<` is evaluated only when the assertion fails, that is, when `got` holds
    // a text, so `*got` is read only then.
    ASSERT_FALSE(got) << c.name << ": " << *got;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
  }
  // Raw JSON that does not parse is refused with json::ErrUnsupported, which is checked by
  // identity with Is rather than by message.
  auto raw = PatchJSON("{}", {{"a", json::RawJSON{"{"}}}, {});
  ASSERT_FALSE(raw);
  EXPECT_TRUE(raw.error().Is(json::ErrUnsupported));
}

// A draft's view, one after the other on the thread's spare buffer: a plain text is its own,
// another's is a copy with comments and trailing commas blanked, and a lone comma or an
// unclosed comment leaves it to be made from the text.
TEST(JSONDraft, ViewsThePlainJSON) {
  // Each view has the text's length. In "{\"a\": 1, // b\n}", the six bytes of `, // b` become six
  // spaces. A lone comma or an unclosed comment gives an empty view.
  const struct {
    std::string text;
    std::string view;
    bool own;
  } cases[] = {
      {R"({"a": [1, 2]})", R"({"a": [1, 2]})", true},
      {"{\"a\": 1, // b\n}", "{\"a\": 1      \n}", false},
      {R"({"a": [1, 2,]})", R"({"a": [1, 2 ]})", false},
      {R"({"a": 1} /* c */)", R"({"a": 1}        )", false},
      {R"({"a": 1})", R"({"a": 1})", true},
      {R"({"a": [,]})", "", false},
      {R"({"a": 1} /* c)", "", false},
      {R"({"s": "// not a comment,]"})", R"({"s": "// not a comment,]"})", true},
  };
  for (const auto& c : cases) {
    const JSONDraft draft(c.text);
    EXPECT_EQ(draft.view(), c.view) << c.text;
    // Pointer equality, not content, tells whether the view is the text itself or a copy on the
    // spare buffer.
    EXPECT_EQ(draft.view().data() == c.text.data(), c.own) << c.text;
  }
}

// A text that is valid JSONC without a lone comma walks as read, and is its own draft text;
// another is prepared as before.
TEST(JSONDraft, WalksTheTextAsReadWhenItCan) {
  // The text has trailing commas and a comment, yet it is valid JSONC with no lone comma, so it
  // walks as read. The depth of 3 counts a, b and index 1; the value's offset lands on the 2 of
  // the original text, and text() is the original buffer. The view is still made with those bytes
  // blanked.
  const std::string clean = "{\"a\": {\"b\": [1, 2,], // c\n},}";
  const JSONDraft draft(clean);
  auto walk = draft.WalkAsRead("a.b.1");
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->depth, 3u);
  EXPECT_EQ(walk->value->offset, clean.find('2'));
  EXPECT_EQ(draft.text().data(), clean.data());
  EXPECT_EQ(draft.view(), "{\"a\": {\"b\": [1, 2 ]      \n} }");

  // A lone comma makes WalkAsRead refuse, and text() is then the copy with the comma dropped.
  const JSONDraft lone("{\"a\": [,]}");
  EXPECT_FALSE(lone.WalkAsRead("a"));
  EXPECT_EQ(lone.text(), "{\"a\": []}");
}

TEST(ValidJSONC, Table) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"{\"a\": 1,}", true},
      {"[1, 2, ] // end", true},
      {"/* a */ {\"a\": /* b */ [1,\n//c\n]}", true},
      {"\xEF\xBB\xBF{}", true},
      {"{} /* open", false},
      {"[,]", false},
      {"{\"a\": 1,,}", false},
      {"{\"a\":,}", false},
      {"", false},
      {" \n", false},
      {"// only a comment", false},
      {"{\"a\": 1,} ,", false},
      {"{\"a\": 1 /* c */ , // d\n}", true},
      {"{\"s\": \"/* not a comment\", \"t\": \"//\"}", true},
      {"[1,}", false},
      {"[1,]]", false},
      {"[1/**/2]", false},
      {"{} /", false},
      {"[1 /* open ]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidJSONC(c.text), c.valid) << c.text;
}

// Of the four combinations of valid and invalid texts, only a valid `before` with an invalid
// `next` is refused.
TEST(CheckJSONC, RefusesOnlyValidToInvalid) {
  EXPECT_TRUE(CheckJSONC("{}", "{}"));
  EXPECT_TRUE(CheckJSONC("{", "{"));
  EXPECT_TRUE(CheckJSONC("{}", "{"));
  auto refused = CheckJSONC("{", "{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "the edit would leave invalid JSON/JSONC; not written");
}

// "  {\n  }" has no deeper line after the brace and no tabs, so it falls back to two spaces;
// "{\n}\n\tx" finds a tab further on. In NextToken, the comma sits at byte 16, after two comments
// and the line feed between them. An unclosed comment gives the text's length, 8. A lone CR is not
// a line end, so PastLineEnd stays at 1.
TEST(Layout, IndentUnitAndTokens) {
  EXPECT_EQ(IndentUnit("{\n    \"a\": 1\n}", 0, ""), "    ");
  EXPECT_EQ(IndentUnit("  {\n  }", 2, "  "), "  ");
  EXPECT_EQ(IndentUnit("\t{\n}", 1, "\t"), "\t");
  EXPECT_EQ(IndentUnit("{\n}\n\tx", 0, ""), "\t");
  EXPECT_EQ(NextToken("  // c\n /* d */ ,", 0), 16u);
  EXPECT_EQ(NextToken(" /* open", 0), 8u);
  EXPECT_EQ(PastLineEnd("a\r\nb", 1), 3u);
  EXPECT_EQ(PastLineEnd("a\rb", 1), 1u);
}

}  // namespace
}  // namespace quorvex::edit
