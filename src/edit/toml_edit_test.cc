/*
 * Checks the text editors on strings and the file editors on temporary files. Most cases go
 * through ExpectEdits, which runs an edit made by one of the factories below and compares the
 * optional text it returns; an empty result means nothing to write. Other tests cover literal
 * writing, that the combined table-and-top edit matches two edits in turn, error prefixes, the
 * byte-order mark, missing files, a file left unchanged after a failed edit, and a corpus where an
 * edit changes only its own line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/path.h"
#include "edit/toml.h"
#include "edit/toml_text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::edit {
namespace {

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

struct EditCase {
  std::string name;
  std::string before;
  std::function<TOMLEdit(std::string_view)> edit;
  std::optional<std::string> after;  // nothing: nothing to write
};

void ExpectEdits(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    auto edited = c.edit(c.before);
    // ASSERT returns from ExpectEdits, so the first failing edit stops the remaining cases and
    // reports its error text.
    ASSERT_TRUE(edited) << c.name << ": " << edited.error().Text();
    // The comparison is between optionals, so a case that expects nothing fails if the edit
    // returns any text, even the unchanged one.
    EXPECT_EQ(*edited, c.after) << c.name;
  }
}

// Each factory captures its arguments by copy, so a stored edit still works after the temporaries
// it was built from are gone; the text editors only take views.
auto SetTable(std::string name, std::vector<TOMLKV> kvs) {
  return [=](std::string_view t) { return SetTOMLTableText(t, name, kvs); };
}
auto SetKey(std::string table, std::string key, TOMLValue v) {
  return [=](std::string_view t) { return SetTOMLKeyText(t, table, key, v); };
}
auto DelKey(std::string table, std::string key) {
  return [=](std::string_view t) { return DelTOMLKeyText(t, table, key); };
}
auto DelTable(std::string table) {
  return [=](std::string_view t) { return DelTOMLTableText(t, table); };
}
auto SetTop(std::vector<TOMLKV> kvs) {
  return [=](std::string_view t) { return SetTOMLTopText(t, kvs); };
}
auto DelTop(std::vector<std::string> keys) {
  return [=](std::string_view t) { return DelTOMLTopText(t, keys); };
}
auto SetMatching(std::vector<std::string> names, std::vector<Table> tables) {
  return [=](std::string_view t) { return SetTOMLTablesMatchingText(t, names, tables); };
}

TEST(TOMLLiteral, WritesEachValueKind) {
  struct Case {
    std::string name;
    TOMLValue value;
    std::string literal;
  };
  // A plain int 5 is written bare, but json::Int64{5} and 1.5 become strings. The escape text is
  // split into two literals because \x1B followed by b would be read as one longer hex escape.
  const std::vector<Case> cases = {
      {"machine-size integer", 5, "5"},
      {"negative integer", -3, "-3"},
      {"64-bit integer", json::Int64{5}, "\"5\""},
      {"boolean", true, "true"},
      {"float", 1.5, "\"1.5\""},
      {"escape character",
       "a\x1B"
       "b",
       "\"a\\u001Bb\""},
      {"delete character", "\x7F", "\"\\u007F\""},
      {"tab, quote, backslash, CR LF", "\t\"\\\r\n", "\"\\t\\\"\\\\\\r\\n\""},
      {"UTF-8 and a stray byte", "\xC3\xA9\xFF", "\"\xC3\xA9\xFF\""},
      {"raw", Raw{"[1, 2]"}, "[1, 2]"},
      {"empty inline", Inline{}, "{  }"},
      {"inline", Inline{{{"x", "v"}, {"n", Inline{{{"b", 1}}}}}},
       "{ \"x\" = \"v\", \"n\" = { \"b\" = 1 } }"},
  };
  for (const Case& c : cases) EXPECT_EQ(TOMLLiteral(c.value), c.literal) << c.name;
}

// Appending drops trailing blank lines and puts one empty line before the new header. Replacing a
// table rewrites its header and every line up to the next header, the comment above that header
// included, leaving one blank line. An Inline spread over a sub-table or dotted keys edits those
// lines in place and keeps their quotes, indentation and comments.
TEST(SetTOMLTable, ReplacesOrAppendsTheBlock) {
  ExpectEdits({
      {"absent table: trailing blank lines dropped, one empty line before it", "a = 1\n\n\n",
       SetTable("t", {{"k", "v"}}), "a = 1\n\n[t]\nk = \"v\"\n"},
      {"empty file", "", SetTable("t", {{"k", "v"}, {"n", 2}}), "[t]\nk = \"v\"\nn = 2\n"},
      {"existing table before another: keys, comments and header replaced",
       "[ t ]  # old\nold = 1\nk = 0\n# c\n\n# above u\n[u]\nx = 1\n", SetTable("t", {{"k", "v"}}),
       "[t]\nk = \"v\"\n\n[u]\nx = 1\n"},
      {"last table", "a = 1\n[t]\nk = 0\n\n\n", SetTable("t", {{"k", 1}}), "a = 1\n[t]\nk = 1\n"},
      {"inline spread over an existing sub-table",
       "[p]\nname = \"x\"\nhttp_headers = 1\n\n[p.http_headers]\n\"a\" = \"1\" # keep\n",
       SetTable("p", {{"name", "Q"}, {"http_headers", Inline{{{"a", "2"}, {"b c", "3"}}}}}),
       "[p]\nname = \"Q\"\n\n[p.http_headers]\n\"a\" = \"2\" # keep\n\"b c\" = \"3\"\n"},
      {"inline spread over dotted keys",
       "[p]\n  http_headers.\"a\" = \"1\"  # c\nother = 1\nhttp_headers.z = [\n  0,\n]\n",
       SetTable("p", {{"http_headers", Inline{{{"a", "2"}, {"b", "3"}}}}}),
       "[p]\n  http_headers.\"a\" = \"2\"  # c\nhttp_headers.z = [\n  0,\n]\n"
       "http_headers.\"b\" = \"3\"\n"},
      {"inline written as one literal", "",
       SetTable("p", {{"http_headers", Inline{{{"x-openai-actor-authorization", "q"}}}}}),
       "[p]\nhttp_headers = { \"x-openai-actor-authorization\" = \"q\" }\n"},
  });
}

// The table and the top keys in one read: byte for byte what the two edits one after the other
// make, and the same error where one of them fails.
TEST(SetTOMLTableAndTop, WritesWhatTheTwoEditsInTurnWrite) {
  const std::vector<TOMLKV> provider = {
      {"name", "Q"}, {"http_headers", Inline{{{"a", "2"}}}}, {"token", "sk"}};
  const std::vector<TOMLKV> top = {{"model_provider", "q"}, {"model", "m"}, {"catalog", "c"}};
  struct Case {
    std::string name, before;
  };
  // The list includes texts that fail, such as an already invalid file, an array table and a
  // syntax error. For these, both ways must fail with the same text.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"top keys only, blank lines at the end", "model = \"x\" # c\n\n\n"},
      {"no top keys, a leading comment", "# lead\n[projects.\"/a\"]\ntrust_level = \"trusted\"\n"},
      {"table absent after others",
       "model = \"x\"\nmodel_provider = \"openai\"\n\n[projects.\"/a\"]\nk = 1\n\n# end\n"},
      {"table present between others",
       "model = \"x\"\n[p]\nold = 1\n# c\n[u]\nx = 1\n[p.more]\ny = 2\n"},
      {"an existing sub-table of the inline", "[p]\nname = \"x\"\n\n[p.http_headers]\na = \"1\"\n"},
      {"dotted keys of the inline", "[p]\nhttp_headers.a = \"1\" # c\n"},
      {"CRLF file", "model = \"x\"\r\n\r\n[p]\r\nk = 1\r\n[u]\r\n"},
      {"mixed line ends", "model = \"x\"\r\n[u]\nk = 1\n"},
      {"no final line end", "a = 1\n[u]\nk = 1"},
      {"CRLF file, blank lines at the end", "model = \"x\" # c\r\n\r\n[u]\r\nk = 1\r\n\r\n\r\n"},
      {"CRLF file without a final line end", "model = \"x\"\r\n[u]\r\nk = 1"},
      {"mixed line ends, blank lines at the end", "model = \"x\"\r\n[u]\nk = 1\n\n"},
      {"the only header on the last line", "model = \"x\"\n[u]"},
      {"a root of comments only", "# a\r\n# b\r\n[u]\r\nk = 1\r\n"},
      {"a header on the first line", "[u]\nk = 1\n"},
      {"no header", "# only a comment\nmodel = \"x\"\n"},
      {"top key over several lines", "model = [\n  1,\n]\n[u]\n"},
      {"an array of tables before it", "[[p.list]]\nk = 1\n[[p.list]]\nk = 2\n"},
      {"already invalid", "[u]\nx = 1\n[u]\n"},
      {"the table over a top key", "p = 1\n"},
      {"an added top key that a header defines", "x = 1\n[catalog]\n"},
      {"the table is an array", "[[p]]\n"},
      {"syntax error", "a = \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inTurn = SetTOMLTableText(c.before, "p", provider);
    // The top edit runs only when the table edit succeeded with text to write; otherwise inTurn
    // keeps the first result.
    if (inTurn && *inTurn) inTurn = SetTOMLTopText(**inTurn, top);
    auto once = SetTOMLTableAndTopText(c.before, "p", provider, top);
    // The message is built only when the assertion fails. At that point exactly one side holds an
    // error, and the ternary picks that side.
    ASSERT_EQ(once.has_value(), inTurn.has_value()) << (once ? inTurn : once).error().Text();
    if (once) {
      EXPECT_EQ(*once, *inTurn);
    } else {
      EXPECT_EQ(once.error().Text(), inTurn.error().Text());
    }
  }
}

// A replaced key keeps its indentation, quoting and trailing comment, and a multi-line value
// becomes one line. A new key goes after the last key and before any comment, or straight under a
// header with no keys. The new line ends in CRLF in an all-CRLF file and in LF when line ends are
// mixed.
TEST(SetTOMLKey, ReplacesInsertsOrAppends) {
  ExpectEdits({
      {"keeps indentation, quoted name and comment; several lines become one",
       "[t]\n  \"k\" = [\n 1,\n]  # c\nz = 1\n", SetKey("t", "k", "v"),
       "[t]\n  \"k\" = \"v\"  # c\nz = 1\n"},
      {"table without keys: directly under the header", "[t]\n# c\n\n[u]\n", SetKey("t", "k", 1),
       "[t]\nk = 1\n# c\n\n[u]\n"},
      {"between the last key and a comment", "[t]\na = 1\n# c\n", SetKey("t", "k", 1),
       "[t]\na = 1\nk = 1\n# c\n"},
      {"absent table appended", "a = 1\n", SetKey("t", "k", false), "a = 1\n\n[t]\nk = false\n"},
      {"CRLF file stays CRLF", "a = 1\r\n[t]\r\nk = 1 # c\r\n", SetKey("t", "n", 2),
       "a = 1\r\n[t]\r\nk = 1 # c\r\nn = 2\r\n"},
      {"replaced value in a CRLF file", "[t]\r\nk = 1 # c\r\n", SetKey("t", "k", 2),
       "[t]\r\nk = 2 # c\r\n"},
      {"a quoted key keeps its text", "[t]\n\"with.dot\" = 1\n", SetKey("t", "\"with.dot\"", 2),
       "[t]\n\"with.dot\" = 2\n"},
      {"mixed line ends kept, new line with LF", "a = 1\r\n[t]\nk = 1\n", SetKey("t", "n", 2),
       "a = 1\r\n[t]\nk = 1\nn = 2\n"},
  });
}

// When its last key goes, the table goes too, along with the blank lines above it, even if the key
// was never there; a comment keeps the table. An existing table always gives back text, gaining a
// final line end. An absent table gives nothing.
TEST(DelTOMLKey, RemovesKeysAndEmptiedTables) {
  ExpectEdits({
      {"only key: the table and the blank lines above it go", "a = 1\n\n[t]\nk = 1\n\n[u]\nx = 1\n",
       DelKey("t", "k"), "a = 1\n\n[u]\nx = 1\n"},
      {"table without keys goes although the key is absent", "[t]\n[u]\nx = 1\n", DelKey("t", "k"),
       "[u]\nx = 1\n"},
      {"a comment keeps the table", "[t]\n# note\nk = 1\n", DelKey("t", "k"), "[t]\n# note\n"},
      {"absent key: unchanged lines rewritten with a final line end", "[t]\na = 1",
       DelKey("t", "k"), "[t]\na = 1\n"},
      {"multi-line value", "[t]\nk = \"\"\"\nx\n\"\"\"\na = 1\n", DelKey("t", "k"), "[t]\na = 1\n"},
      {"absent table: nothing to write", "[u]\n", DelKey("t", "k"), std::nullopt},
  });
}

// In the middle case "# about t" and a blank line on each side of it remain, while the block and
// one blank line go.
TEST(DelTOMLTable, RemovesTheBlockAndTheBlankLinesAboveIt) {
  ExpectEdits({
      {"middle table", "a = 1\n\n# about t\n\n[t]\nk = 1\n# c\n\n[u]\n", DelTable("t"),
       "a = 1\n\n# about t\n\n[u]\n"},
      {"last table", "a = 1\n\n[t]\nk = 1\n", DelTable("t"), "a = 1\n"},
      {"absent", "a = 1\n", DelTable("t"), std::nullopt},
  });
}

// Keys are matched by decoded name, so "k" finds k but with.dot is a new key next to "with.dot".
// Later entries for the same key win: model ends as "z" and new as 2.
TEST(SetTOMLTop, SetsKeysBeforeTheFirstTable) {
  ExpectEdits({
      {"no top-level keys: at the very top", "# lead\n[t]\n", SetTop({{"model", "m"}}),
       "model = \"m\"\n# lead\n[t]\n"},
      {"after the last top-level key", "a = 1\n\n[t]\nb = 0\n", SetTop({{"b", 2}}),
       "a = 1\nb = 2\n\n[t]\nb = 0\n"},
      {"replacement keeps indentation and comment; later entries win", "  model = \"x\" # c\n",
       SetTop({{"model", "y"}, {"new", 1}, {"new", 2}, {"model", "z"}}),
       "  model = \"z\" # c\nnew = 2\n"},
      {"no final line end", "a = 1", SetTop({{"b", 2}}), "a = 1\nb = 2\n"},
      {"a quoted key keeps its quotes", "\"with.dot\" = 1\n", SetTop({{"\"with.dot\"", 2}}),
       "\"with.dot\" = 2\n"},
      {"a dotted key is another key than a quoted one", "\"with.dot\" = 1\n",
       SetTop({{"with.dot", 2}}), "\"with.dot\" = 1\nwith.dot = 2\n"},
      {"quotes around a bare key find it", "\"k\" = 1\n", SetTop({{"k", 2}}), "\"k\" = 2\n"},
  });
}

// A multi-line value goes with all of its lines, and a key with the same name inside a table
// stays.
TEST(DelTOMLTop, RemovesEveryOccurrenceOfTopLevelKeys) {
  ExpectEdits({
      {"keys over several lines; table keys stay", "a = 1\nb = [\n1]\nc = 3\n[t]\na = 5\n",
       DelTop({"a", "b"}), "c = 3\n[t]\na = 5\n"},
      {"nothing removed still rewrites", "c = 3", DelTop({"a"}), "c = 3\n"},
  });
}

// A named array table goes as well. The new tables follow with one empty line before each. A file
// left empty becomes one line end, and lines appended to a CRLF file use CRLF.
TEST(SetTOMLTablesMatching, RemovesNamedTablesAndAppends) {
  ExpectEdits({
      {"no match, nothing to add", "[a]\n", SetMatching({"m"}, {}), std::nullopt},
      {"removed around a kept table, two added",
       "x = 1\n\n[m1]\nk = 1\n\n[keep]\nv = 1\n\n[[m2]]\nk = 2\n",
       SetMatching({"m1", "m2"}, {{"A", {{"a", 1}}}, {"B", {}}}),
       "x = 1\n\n[keep]\nv = 1\n\n[A]\na = 1\n\n[B]\n"},
      {"only tables removed leaves one line end", "[m]\nk = 1\n", SetMatching({"m"}, {}), "\n"},
      {"empty file", "", SetMatching({}, {{"A", {{"a", "x"}}}}), "[A]\na = \"x\"\n"},
      {"appended after CRLF lines and an implied table", "[a.b]\r\nk = 1\r\n\r\n",
       SetMatching({}, {{"a", {{"x", 1}}}}), "[a.b]\r\nk = 1\r\n\r\n[a]\r\nx = 1\r\n"},
  });
}

TEST(TOMLTextEdits, ReportParseArrayTableAndValidationErrors) {
  struct Case {
    std::string name, before;
    std::function<TOMLEdit(std::string_view)> edit;
    std::string error;  // the error's text starts with it
  };
  // A quoted header is not the same name as its dotted spelling, so model_providers.x is appended
  // as a second definition and validation refuses the result.
  const std::vector<Case> cases = {
      {"syntax", "a = \n", SetKey("t", "k", 1), "line 1, column 5: expected a value"},
      {"array table", "[[t]]\n", SetKey("t", "k", 1),
       "line 1, column 3: \"t\" is an array table, expected an ordinary table"},
      {"quoted header is another name: a second definition", "[model_providers.\"x\"]\nk = 1\n",
       SetTable("model_providers.x", {{"k", 2}}), "edited TOML is invalid: line 4, column 1: "},
      {"a file that was already invalid", "[a]\nx = 1\n[a]\n", SetTop({{"m", 1}}),
       "edited TOML is invalid: line 4, column 1: "},
      {"a raw value that does not load", "", SetKey("t", "k", Raw{"[1,"}),
       "edited TOML is invalid: line 3, column 1: unterminated array"},
      // Replacing an existing key's value: the text is read once, and these must still fail.
      {"a replaced value in a file that was already invalid", "[a]\nx = 1\n[a]\n",
       SetKey("a", "x", 2), "edited TOML is invalid: line 3, column 1: "},
      {"a replaced value that does not load", "[t]\nk = 1\n", SetKey("t", "k", Raw{"1 2"}),
       "edited TOML is invalid: line 2, column 7: "},
      {"a replaced value that makes a table twice", "[t]\nk = 1\n[t.k]\n",
       SetKey("t", "k", Raw{"{ a = 1 }"}), "edited TOML is invalid: line 3, column 1: "},
      {"a replaced value that opens a line of its own", "[t]\nk = 1\n",
       SetKey("t", "k", Raw{"1\n[t]"}), "edited TOML is invalid: line 3, column 1: "},
      // Appending after a text that loads: only the new lines are read again, and these must
      // still fail.
      {"an appended table over dotted keys", "a.b = 1\n", SetKey("a", "k", 1),
       "edited TOML is invalid: line 3, column 1: "},
      {"an appended table that a quoted header defined", "[\"t\"]\nk = 1\n",
       SetMatching({}, {{"t", {{"x", 1}}}}), "edited TOML is invalid: line 4, column 1: "},
      {"an appended table with a key twice", "x = 1\n",
       SetMatching({}, {{"A", {{"a", 1}, {"a", 2}}}}),
       "edited TOML is invalid: line 5, column 5: "},
      {"an appended value that does not load", "[t]\nk = 1\n",
       SetMatching({}, {{"A", {{"a", Raw{"[1,"}}}}}), "edited TOML is invalid: line 6, column 1: "},
      {"a table appended over a top key", "t = 1\n", SetTable("t", {{"k", 1}}),
       "edited TOML is invalid: "},
      // Top keys replaced or added in a text that loads: the new lines are read alone, and
      // these must still fail.
      {"an added top key that a header defines", "x = 1\n[a]\n", SetTop({{"a", 1}}),
       "edited TOML is invalid: "},
      {"an added top key that a header implies", "x = 1\n[a.b]\n", SetTop({{"a", 1}}),
       "edited TOML is invalid: "},
      {"an added top key that dotted keys define", "a.b = 1\n", SetTop({{"a", 1}}),
       "edited TOML is invalid: "},
      {"one top key added in two spellings", "x = 1\n", SetTop({{"y", 1}, {"\"y\"", 2}}),
       "edited TOML is invalid: "},
      {"an added top value that does not load", "[t]\n", SetTop({{"a", Raw{"[1,"}}}),
       "edited TOML is invalid: "},
      {"a replaced top value that opens a table twice", "x = 1\n[t]\n",
       SetTop({{"x", Raw{"1\n[t]"}}}), "edited TOML is invalid: "},
  };
  for (const Case& c : cases) {
    auto edited = c.edit(c.before);
    ASSERT_FALSE(edited) << c.name;
    // Only the start of the message is compared, because the text after the position comes from
    // the validator.
    EXPECT_TRUE(edited.error().Text().starts_with(c.error))
        << c.name << ": " << edited.error().Text();
  }
}

// After SetTOMLKey, the mark and the CRLF ends are still in the file. The three deleters return ok
// on a missing file without creating it, and a setter creates it.
TEST(TOMLFileEdits, KeepTheByteOrderMarkAndCreateOnlyWhatSettersCreate) {
  TempDir dir;
  const auto path = dir / "config.toml";
  WriteFileOrDie(path, "\xEF\xBB\xBF[t]\r\nk = 1\r\n");
  ASSERT_TRUE(SetTOMLKey(path, "t", "k", 2));
  EXPECT_EQ(ReadFileOrDie(path), "\xEF\xBB\xBF[t]\r\nk = 2\r\n");

  const auto missing = dir / "missing.toml";
  ASSERT_TRUE(DelTOMLKey(missing, "t", "k"));
  ASSERT_TRUE(DelTOMLTable(missing, "t"));
  ASSERT_TRUE(DelTOMLTop(missing, {"k"}));
  EXPECT_FALSE(std::filesystem::exists(missing));
  ASSERT_TRUE(SetTOMLTop(missing, {{"model", "m"}}));
  EXPECT_EQ(ReadFileOrDie(missing), "model = \"m\"\n");
}

TEST(TOMLFileEdits, AnInvalidResultLeavesTheFileAsItWas) {
  TempDir dir;
  const auto path = dir / "config.toml";
  const std::string before = "[model_providers.\"x\"]\nk = 1\n";
  WriteFileOrDie(path, before);
  auto status = SetTOMLTable(path, "model_providers.x", {{"k", 2}});
  // The edited text fails validation, so nothing is written and the file still holds its earlier
  // bytes.
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Text().starts_with(path.string() + ": edited TOML is invalid: "))
      << status.error().Text();
  EXPECT_EQ(ReadFileOrDie(path), before);

  WriteFileOrDie(path, "a = \n");
  status = SetTOMLKey(path, "t", "k", 1);
  ASSERT_FALSE(status);
  // A file that does not parse fails before any edit. Its error carries only the path as a prefix,
  // without "edited TOML is invalid".
  EXPECT_EQ(status.error().Text(), path.string() + ": line 1, column 5: expected a value");
}

// Realistic client files: an edit changes its own lines and nothing else, and an edit undone
// gives the file back byte for byte.
TEST(TOMLCorpus, EditsTouchOnlyTheirOwnLines) {
  const std::filesystem::path corpus = QUORVEX_TOML_TESTDATA;
  struct Case {
    const char* file;
    std::string table, key, oldLine, newLine;
  } cases[] = {
      {"codex_config.toml", "model_providers.\"azure.eu\"", "name", "name = \"Azure EU\"\n",
       "name = \"Relay\"\n"},
      {"codex_config.toml", "projects.'/home/me/src/with \"quotes\"'", "trust_level",
       "trust_level = \"untrusted\"\n\n[projects.\"C",
       "trust_level = \"trusted\"\n\n[projects.\"C"},
      {"codex_windows.toml", "notice", "hide_rate_limit_model_nudge",
       "nudge = true # CRLF kept\r\n", "nudge = \"Relay\" # CRLF kept\r\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (" " + c.table));
    const std::string original = ReadFileOrDie(corpus / core::PathFromUtf8(c.file));
    const auto path = dir / c.file;
    WriteFileOrDie(path, original);

    const Table relay{"model_providers.quorvex",
                      {{"name", "Quorvex"}, {"base_url", "http://r/v1"}}};
    // Adding a table and a top key and then removing both must restore the file byte for byte, so
    // the removals must also take away the lines and blank line the additions put in.
    ASSERT_TRUE(SetTOMLTablesMatching(path, {}, {relay}));
    ASSERT_TRUE(SetTOMLTop(path, {{"model_provider", "quorvex"}}));
    ASSERT_TRUE(DelTOMLTop(path, {"model_provider"}));
    ASSERT_TRUE(SetTOMLTablesMatching(path, {"model_providers.quorvex"}, {}));
    EXPECT_EQ(ReadFileOrDie(path), original);

    // The value comes from the expected line: "trusted" for the trust_level case, "Relay"
    // otherwise.
    const std::string value = c.newLine.find("trusted") != std::string::npos ? "trusted" : "Relay";
    ASSERT_TRUE(SetTOMLKey(path, c.table, c.key, value));
    std::string want = original;
    // oldLine can be the end of a line, or carry the lines after it, as long as its first
    // occurrence is the line the edit changes. The expected file is the original with that text
    // replaced.
    ASSERT_NE(want.find(c.oldLine), std::string::npos);
    want.replace(want.find(c.oldLine), c.oldLine.size(), c.newLine);
    EXPECT_EQ(ReadFileOrDie(path), want);
    auto table = GetTOMLTable(path, c.table);
    ASSERT_TRUE(table && *table);
    // GetTOMLTable maps a string key to its content without quotes, so it equals the value set.
    EXPECT_EQ((**table).at(c.key), value);
  }
}

}  // namespace
}  // namespace quorvex::edit
