/*
 * Tests the span model: how a text splits into lines, how headers and key-value expressions become
 * spans, where syntax errors point, and how tables are found by name. Most tests parse through
 * `Parse`, which splits the text with SplitTOMLLines and passes the lines to ParseTOMLFile. The
 * lines are one text's lines in order, so the spans view the string literal's bytes and not a
 * joined copy.
 */
#include "edit/toml_span.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edit/toml_reader.h"

namespace quorvex::edit {
namespace {

using ::testing::ElementsAre;

// The line list is a temporary, but the views in the result point into `text` itself, so the
// result stays usable after the list is gone.
core::Result<TOMLFile> Parse(std::string_view text) { return ParseTOMLFile(SplitTOMLLines(text)); }

TEST(SplitTOMLLines, KeepsCarriageReturnsAndTheEmptyLastLine) {
  EXPECT_THAT(SplitTOMLLines(""), ElementsAre(""));
  // The final "\n" yields an empty last line, and the "\r" of the CRLF stays on "a\r".
  EXPECT_THAT(SplitTOMLLines("a\r\nb\n"), ElementsAre("a\r", "b", ""));
  EXPECT_THAT(SplitTOMLLines("a"), ElementsAre("a"));
}

TEST(ParseTOMLFile, NamesHeadersAsWrittenAndKeysAsDecoded) {
  auto file = Parse(
      "top = 1\n"
      "[model_providers . \"x\"]\n"
      "\"base_url\" = \"a\\tb\"\n"
      "http_headers . \"x-y\" = \"v\"\n"
      "[ 'single' ]\n"
      "[[projects]]\n"
      "[model_providers.x]\n");
  ASSERT_TRUE(file) << file.error().Text();
  ASSERT_EQ(file->tables.size(), 4u);
  // A header keeps its quotes but not the blanks around its dots. Keys are decoded: the quotes
  // around base_url go, and the escape "\t" becomes a tab.
  EXPECT_EQ(file->tables[0].name, "model_providers.\"x\"");
  EXPECT_EQ(file->tables[1].name, "'single'");
  EXPECT_EQ(file->tables[2].name, "projects");
  EXPECT_TRUE(file->tables[2].array);
  // The name starts after the two bytes of "[[", so its 1-based column is 3.
  EXPECT_EQ(file->tables[2].column, 3);
  EXPECT_EQ(file->tables[3].name, "model_providers.x");
  ASSERT_EQ(file->tables[0].keys.size(), 2u);
  EXPECT_EQ(file->tables[0].keys[0].name, "base_url");
  EXPECT_EQ(file->tables[0].keys[0].value, "a\tb");
  // x-y is a valid bare key, so TOMLKeyName joins it without quotes.
  EXPECT_EQ(file->tables[0].keys[1].name, "http_headers.x-y");
  ASSERT_EQ(file->root.keys.size(), 1u);
  EXPECT_EQ(file->root.keys[0].name, "top");
}

TEST(ParseTOMLFile, SpansBlocksUpToTheNextHeader) {
  auto file = Parse(
      "a = 1\n"     // 0
      "\n"          // 1
      "# before\n"  // 2
      "[t]\n"       // 3
      "b = 2\n"     // 4
      "\n"          // 5
      "[u]\n");     // 6
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(file->root.from, 0);
  EXPECT_EQ(file->root.to, 3);
  EXPECT_EQ(file->root.keys[0].to, 1);
  ASSERT_EQ(file->tables.size(), 2u);
  EXPECT_EQ(file->tables[0].from, 3);
  EXPECT_EQ(file->tables[0].to, 6);
  EXPECT_EQ(file->tables[0].keys[0].from, 4);
  EXPECT_EQ(file->tables[0].keys[0].to, 5);
  // Seven lines end in "\n", which leaves an eighth, empty line, so the last table ends at 8.
  EXPECT_EQ(file->tables[1].to, 8);  // the number of lines
}

TEST(ParseTOMLFile, KeySpanParts) {
  struct Case {
    std::string name, text;
    std::string value, written, prefix, suffix;
    int comment, to;
    bool scalar;
  };
  // `comment` is a byte index in the value's last line. In "model = \"gpt\"   # pick" the "#" sits
  // at byte 16, and in "]  # end" it sits at byte 3. The multi-line array ends at 4 because the
  // blank line after it is excluded.
  const std::vector<Case> cases = {
      {"string with a comment", "model = \"gpt\"   # pick\n", "gpt", "\"gpt\"",
       "model = ", "   # pick", 16, 1, true},
      {"CRLF", "model = \"gpt\"   # pick\r\n", "gpt", "\"gpt\"", "model = ", "   # pick\r", 16, 1,
       true},
      {"CRLF without comment", "  port=1_000\r\n", "1_000", "1_000", "  port=", "\r", -1, 1, true},
      {"quoted key, tabs", "\"q k\"\t=\t'v'\t\n", "v", "'v'", "\"q k\"\t=\t", "\t", -1, 1, true},
      {"array with blanks", "flags = [ 1, 2 ] # c\n", "", "[ 1, 2 ]", "flags = ", " # c", 17, 1,
       false},
      {"multi-line array, then a blank line and a comment line",
       "flags = [\n  1, # one\n  2,\n]  # end\n\n# next\n", "", "[\n  1, # one\n  2,\n]",
       "flags = ", "  # end", 3, 4, false},
      {"multi-line string in CRLF", "s = \"\"\"\r\nab\r\ncd\"\"\"\r\n", "ab\ncd",
       "\"\"\"\r\nab\r\ncd\"\"\"", "s = ", "\r", -1, 3, true},
      {"inline table", "h = { a = \"b\" }", "", "{ a = \"b\" }", "h = ", "", -1, 1, false},
  };
  for (const Case& c : cases) {
    auto file = Parse(c.text);
    ASSERT_TRUE(file) << c.name << ": " << file.error().Text();
    ASSERT_EQ(file->root.keys.size(), 1u) << c.name;
    const TOMLKeySpan& k = file->root.keys[0];
    EXPECT_EQ(k.value, c.value) << c.name;
    EXPECT_EQ(k.text, c.written) << c.name;
    EXPECT_EQ(k.prefix, c.prefix) << c.name;
    EXPECT_EQ(k.suffix, c.suffix) << c.name;
    EXPECT_EQ(k.comment, c.comment) << c.name;
    EXPECT_EQ(k.from, 0) << c.name;
    EXPECT_EQ(k.to, c.to) << c.name;
    EXPECT_EQ(k.scalar, c.scalar) << c.name;
  }
}

TEST(ParseTOMLFile, SyntaxErrorsGiveLineAndByteColumn) {
  struct Case {
    std::string name, text, message;
  };
  // Columns count bytes. In `v = "日本" x`, each of the two characters takes three bytes, so x is at
  // byte 13, which is column 14.
  const std::vector<Case> cases = {
      {"after multi-byte characters", "k = \"é\"\n[t]\nv = \"日本\" x\n",
       "line 3, column 14: expected the end of the line"},
      {"at the end of the text", "k = \"ab", "line 1, column 8: unterminated string"},
      {"after a final line end", "k = [\n", "line 2, column 1: unterminated array"},
  };
  for (const Case& c : cases) {
    auto file = Parse(c.text);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().Text(), c.message) << c.name;
    // The positioned message still wraps the reader's TOMLSyntaxError, so callers can tell a
    // syntax error from other failures.
    EXPECT_NE(file.error().As<TOMLSyntaxError>(), nullptr) << c.name;
  }
}

TEST(ParseTOMLTable, FindsOrdinaryTablesByTheirSourceName) {
  const auto lines = SplitTOMLLines("[a]\nx = 1\n[a.\"b\"]\n\n\n[[projects]]\n[a]\n");
  auto first = ParseTOMLTable(lines, "a");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->Found());
  EXPECT_EQ(first->Table().from, 0);  // the first of two
  EXPECT_EQ(first->Table().keys[0].name, "x");

  // The name is compared byte for byte, and the header is written a."b", so "a.b" matches nothing.
  auto unquoted = ParseTOMLTable(lines, "a.b");
  ASSERT_TRUE(unquoted);
  EXPECT_FALSE(unquoted->Found());

  auto array = ParseTOMLTable(lines, "projects");
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().Text(),
            "line 6, column 3: \"projects\" is an array table, expected an ordinary table");
}

// The lean parses build less but read the whole text: a syntax error past what they build fails
// them as it fails the whole parse.
TEST(ParseTOMLRoot, FailsOnASyntaxErrorPastTheRoot) {
  // The error is in `v = "x" y`, where the y stands at byte 8, which is column 9. The text fails
  // even though the root before it is valid.
  const std::string text = "a = 1\n[t]\nk = 1\n[u]\nv = \"x\" y\n";
  auto root = ParseTOMLRoot(text);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().Text(), "line 5, column 9: expected the end of the line");
  auto table = FindTOMLTable(SplitTOMLLines(text), "t");
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().Text(), root.error().Text());
  auto valid = ParseTOMLRoot("a = 1\n[t]\nk = 1\n");
  ASSERT_TRUE(valid);
  ASSERT_EQ(valid->root.keys.size(), 1u);
  EXPECT_EQ(valid->root.keys[0].name, "a");
  EXPECT_EQ(valid->root.to, 1);
}

}  // namespace
}  // namespace quorvex::edit
