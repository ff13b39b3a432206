/*
 * Tests the TOML queries against real files in a temporary directory, checking both their answers
 * and how often they parse. Each test starts with an empty file memo and a fresh set of memo
 * timers driven by a fake clock. Advancing that clock fires the idle timers that drop bytes,
 * parses and name lists. TOMLQueryParses tells a memo hit from a miss, and writing the file again
 * makes a new version that must be answered from a new parse.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edit/toml.h"
#include "edit/toml_memo.h"
#include "filememo/filememo.h"
#include "platform/fs.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"

namespace quorvex::edit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testsupport::FakeClock;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

using Top = std::pair<std::string, bool>;

// Members are built in declaration order: memo_ takes clock_ by reference and path_ is built from
// dir_, so neither may move above what it uses.
class TOMLQueryTest : public ::testing::Test {
 protected:
  // Resetting the file memo on both ends keeps versions remembered by one test from answering
  // another.
  TOMLQueryTest() { filememo::Reset(); }
  ~TOMLQueryTest() override { filememo::Reset(); }

  // Every call overwrites the same path, so a second call within a test makes a new version of one
  // file.
  std::filesystem::path Write(std::string_view content) {
    WriteFileOrDie(path_, content);
    return path_;
  }

  FakeClock clock_;
  ScopedTOMLMemo memo_{clock_};
  TempDir dir_;
  std::filesystem::path path_ = dir_ / "config.toml";
};

TEST_F(TOMLQueryTest, AnswersFromTheSpans) {
  const auto path = Write(
      "model = \"gpt\"   # pick\n"
      "flags = [ 1, 2 ]  # two\n"
      "port = 1_000\n"
      "\n"
      "[model_providers . \"x\"]\n"
      "\"base_url\" = \"a\\tb\"\n"
      "list = [1]\n"
      "inline = { a = 1 }\n"
      "\n"
      "[model_providers.y]\n"
      "k = 1\n"
      "[model_providers.y]\n"
      "k = 2\n"
      "[[projects]]\n");
  // Names are given in file order, with the header's quotes kept and a repeated header listed
  // twice; the array table [[projects]] is left out.
  EXPECT_THAT(TOMLTables(path).value(),
              ElementsAre("model_providers.\"x\"", "model_providers.y", "model_providers.y"));
  // Table names are compared as text, so the unquoted spelling does not find the quoted header.
  EXPECT_EQ(GetTOMLTable(path, "model_providers.x").value(), std::nullopt);
  EXPECT_THAT(GetTOMLTable(path, "model_providers.\"x\"").value().value(),
              UnorderedElementsAre(Pair("base_url", "a\tb")));
  // With a repeated header, the first table found answers, so k is "1".
  EXPECT_THAT(GetTOMLTable(path, "model_providers.y").value().value(),
              UnorderedElementsAre(Pair("k", "1")));
  // Basic strings come back decoded and without their comment, other values as their written text
  // ("[ 1, 2 ]", "1_000").
  EXPECT_EQ(GetTOMLTop(path, "model"), Top("gpt", true));
  EXPECT_EQ(GetTOMLTop(path, "flags"), Top("[ 1, 2 ]", true));
  EXPECT_EQ(GetTOMLTop(path, "port"), Top("1_000", true));
  // A key that lives only inside tables is not a top-level key.
  EXPECT_EQ(GetTOMLTop(path, "k"), Top("", false));
}

TEST_F(TOMLQueryTest, ArrayTablesAndBrokenFilesAreErrors) {
  const auto path = Write("a = 1\n\n\n[[projects]]\nx = 1\n");
  // The whole parse succeeds and is memoized; an array table's answer is never stored, so each ask
  // meets the array table again and gives the same error.
  for (int i = 0; i < 2; ++i) {  // asked again: the same error
    auto table = GetTOMLTable(path, "projects");
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().Text(),
              path.string() +
                  ": line 4, column 3: \"projects\" is an array table, expected an ordinary table");
  }
  // The rewrite is a new version whose whole parse fails; that failure, prefixed with the path,
  // answers both queries.
  Write("a = 1\nb = \n");
  auto names = TOMLTables(path);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().Text(), path.string() + ": line 2, column 5: expected a value");
  EXPECT_FALSE(GetTOMLTable(path, "t"));
}

TEST_F(TOMLQueryTest, MissingFileIsEmpty) {
  // Not even the directory exists; a missing file reads as an empty one, not as an error.
  const auto path = dir_ / "missing" / "config.toml";
  EXPECT_THAT(TOMLTables(path).value(), IsEmpty());
  EXPECT_EQ(GetTOMLTable(path, "t").value(), std::nullopt);
  EXPECT_EQ(GetTOMLTop(path, "model"), Top("", false));
}

// Each file's root does not parse, so GetTOMLTop falls back to the line scan up to the first
// header.
TEST_F(TOMLQueryTest, TopOfAnUnparsableFileIsFoundLineByLine) {
  struct Case {
    std::string name, content;
    Top top;
  };
  const std::vector<Case> cases = {
      {"basic string and comment", "model = \"gpt\" # c\nbroken =\n", {"gpt", true}},
      {"literal string", "model = 'gpt'\nbroken =\n", {"gpt", true}},
      {"no closing quote", "model = \"gpt\n", {"gpt", true}},
      {"bare word and comment", "  model = gpt   # c\n", {"gpt", true}},
      {"quoted key, escapes", "\"model\" = \"g\\u0070t\"\r\nbroken =\n", {"gpt", true}},
      {"undecodable escape: bytes between the quotes", "model = \"g\\qt\"\n", {"g\\qt", true}},
      {"a header ends the scan", "[t]\nmodel = \"gpt\"\nbroken =\n", {"", false}},
  };
  // Each case overwrites the file, so each is a new version and its own scan.
  for (const Case& c : cases) {
    const auto path = Write(c.content);
    EXPECT_EQ(GetTOMLTop(path, "model"), c.top) << c.name;
  }
}

// The queries and the decoder read one file alike: a line end inside a multi-line string is
// "\n" in a CRLF file too, as every TOML reader gives it.
TEST_F(TOMLQueryTest, MultiLineStringsOfACRLFFileReadAsTheDecoderReadsThem) {
  // The root's strings and the table's string span a CRLF line end, read once by the root read and
  // once by the whole parse.
  const std::string text =
      "basic = \"\"\"a\r\nb\"\"\"\r\n"
      "literal = '''\r\nc\r\nd'''\r\n"
      "\r\n"
      "[t]\r\n"
      "basic = \"\"\"e\r\nf\"\"\"\r\n";
  const auto path = Write(text);
  const json::Value decoded = DecodeTOML(text).value();
  EXPECT_EQ(decoded.StringOr("basic"), "a\nb");
  EXPECT_EQ(decoded.StringOr("literal"), "c\nd");
  EXPECT_EQ(GetTOMLTop(path, "basic"), Top(decoded.StringOr("basic"), true));
  EXPECT_EQ(GetTOMLTop(path, "literal"), Top(decoded.StringOr("literal"), true));
  EXPECT_THAT(GetTOMLTable(path, "t").value().value(),
              UnorderedElementsAre(Pair("basic", decoded.Find("t")->StringOr("basic"))));
}

// The first table query makes the whole parse; the remembered absence, the top-level key and the
// table names are all answered from it.
TEST_F(TOMLQueryTest, ParsesOncePerFileVersion) {
  const auto path = Write("model = \"a\"\n[t]\nk = 1\n");
  const auto parses = TOMLQueryParses();
  EXPECT_EQ(GetTOMLTable(path, "absent").value(), std::nullopt);
  EXPECT_EQ(TOMLQueryParses(), parses + 1);
  EXPECT_EQ(GetTOMLTable(path, "absent").value(), std::nullopt);
  EXPECT_EQ(GetTOMLTop(path, "model"), Top("a", true));
  EXPECT_THAT(TOMLTables(path).value(), ElementsAre("t"));
  EXPECT_EQ(TOMLQueryParses(), parses + 1);

  // Writing the table makes a new version, whose table list needs one more parse.
  ASSERT_TRUE(SetTOMLTable(path, "absent", {{"x", "y"}}));
  EXPECT_THAT(GetTOMLTable(path, "absent").value().value(), ElementsAre(Pair("x", "y")));
  EXPECT_THAT(TOMLTables(path).value(), ElementsAre("t", "absent"));
  EXPECT_EQ(TOMLQueryParses(), parses + 2);
}

// A failed parse is kept with its error until the file changes. (That one status reads a
// version once is counted by the Codex status's tests, which have the counting file layer.)
TEST_F(TOMLQueryTest, KeepsAFailedParseWithItsVersion) {
  // The third case's root does not parse; the line scan finds "model" with an empty value, hence
  // {"", true}.
  struct Case {
    std::string name, content;
    Top model;
    std::string tableError;
  };
  const std::vector<Case> cases = {
      {"parses", "model = \"a\"\n[t]\nk = 1\n", {"a", true}, ""},
      {"a syntax error after the root",
       "model = \"b\"\n[t]\nbroken =\n",
       {"b", true},
       ": line 3, column 9: expected a value"},
      {"no root that parses",
       "model = \n[t]\n",
       {"", true},
       ": line 1, column 9: expected a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Write(c.content);
    std::uint64_t parses = 0;
    // The count is taken after the first round; the second round must be answered entirely from
    // remembered answers and kept parses or failures.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(GetTOMLTop(path, "model"), c.model);
      auto table = GetTOMLTable(path, "t");
      auto names = TOMLTables(path);
      if (c.tableError.empty()) {
        EXPECT_THAT(table.value().value(), ElementsAre(Pair("k", "1")));
        EXPECT_THAT(names.value(), ElementsAre("t"));
      } else {
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().Text(), path.string() + c.tableError);
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error().Text(), path.string() + c.tableError);
      }
      if (round == 0) parses = TOMLQueryParses();
    }
    EXPECT_EQ(TOMLQueryParses(), parses);
  }
}

TEST_F(TOMLQueryTest, TellsWhetherTheFileReads) {
  // Readable means the version can be read: a missing file and an unparsable one both pass, a
  // directory fails with an FsError naming it.
  EXPECT_TRUE(TOMLReadable(dir_ / "missing.toml"));
  EXPECT_TRUE(TOMLReadable(Write("broken =\n")));
  std::filesystem::create_directories(dir_ / "folder.toml");
  const core::Status folder = TOMLReadable(dir_ / "folder.toml");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().As<platform::FsError>());
  EXPECT_NE(folder.error().Text().find("folder.toml"), std::string::npos) << folder.error().Text();
}

TEST_F(TOMLQueryTest, TopLevelKeysAreReadFromTheRootAloneUntilTheTablesAreParsed) {
  const auto path = Write("model = \"a\"\nlist = [ 1,\n  2 ]\n[t]\nmodel = \"b\"\n[u]\nk = 1\n");
  const auto parses = TOMLQueryParses();
  // The three top-level questions share one parse of the root alone.
  EXPECT_EQ(GetTOMLTop(path, "model"), Top("a", true));
  EXPECT_EQ(GetTOMLTop(path, "list"), Top("[ 1,\n  2 ]", true));
  EXPECT_EQ(GetTOMLTop(path, "k"), Top("", false));
  EXPECT_EQ(TOMLQueryParses(), parses + 1);
  // The table query needs the whole parse, which then also gives the table names.
  EXPECT_THAT(GetTOMLTable(path, "t").value().value(), ElementsAre(Pair("model", "b")));
  EXPECT_THAT(TOMLTables(path).value(), ElementsAre("t", "u"));
  EXPECT_EQ(TOMLQueryParses(), parses + 2);
  // A new version: the whole parse, already made, answers the top-level keys too.
  Write("model = \"c\"\n[t]\n");
  EXPECT_THAT(TOMLTables(path).value(), ElementsAre("t"));
  EXPECT_EQ(GetTOMLTop(path, "model"), Top("c", true));
  EXPECT_EQ(TOMLQueryParses(), parses + 3);
  // A syntax error after the root leaves the top-level keys to the root's own read, which does
  // not go past it: a line scan would give the list's first line alone.
  Write("model = \"d\" # c\nlist = [ 1,\n  2 ]\n[t]\nbroken =\n");
  EXPECT_EQ(GetTOMLTop(path, "model"), Top("d", true));
  EXPECT_EQ(GetTOMLTop(path, "list"), Top("[ 1,\n  2 ]", true));
  EXPECT_FALSE(GetTOMLTable(path, "t"));
}

TEST_F(TOMLQueryTest, DropsParsesAfterAMinuteWithoutUse) {
  const auto path = Write("a = 1\nb = 2\nc = 3\nd = 4\n");
  const auto parses = TOMLQueryParses();
  // Parse uses come at 0, 30 and 61 s; the 60 s timer fires at 60, sees 30 s idle and re-arms to
  // 90, then to 121, and drops the parse once 60 s have passed since 61.
  GetTOMLTop(path, "a");
  clock_.Advance(std::chrono::seconds(30));
  GetTOMLTop(path, "b");  // a use that keeps the parse
  clock_.Advance(std::chrono::seconds(31));
  GetTOMLTop(path, "c");
  EXPECT_EQ(TOMLQueryParses(), parses + 1);
  clock_.Advance(std::chrono::seconds(60));
  EXPECT_EQ(GetTOMLTop(path, "d"), Top("4", true));
  EXPECT_EQ(TOMLQueryParses(), parses + 2);
  // Remembered answers outlive the parse.
  EXPECT_EQ(GetTOMLTop(path, "a"), Top("1", true));
  EXPECT_EQ(TOMLQueryParses(), parses + 2);
}

TEST_F(TOMLQueryTest, DropsTableNamesAfterFiveMinutesWithoutUse) {
  const auto path = Write("[a]\n[b]\n");
  const auto parses = TOMLQueryParses();
  EXPECT_THAT(TOMLTables(path).value(), ElementsAre("a", "b"));
  // At 61 s the parse is past its 60 s idle but the names are not; this read also renews the
  // names' timer.
  clock_.Advance(std::chrono::seconds(61));  // the parse is gone, the names stay
  EXPECT_THAT(TOMLTables(path).value(), ElementsAre("a", "b"));
  EXPECT_EQ(TOMLQueryParses(), parses + 1);
  // 300 s after the last names read the list is dropped, so the next read parses again.
  clock_.Advance(std::chrono::seconds(300));
  EXPECT_THAT(TOMLTables(path).value(), ElementsAre("a", "b"));
  EXPECT_EQ(TOMLQueryParses(), parses + 2);
}

}  // namespace
}  // namespace quorvex::edit
