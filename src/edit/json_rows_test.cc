/*
 * Runs PatchJSONRows and PatchJSONStringList on a file in a fresh temporary directory and compares
 * the file's exact bytes with the wanted text. Tables cover the layout of new and patched rows,
 * removals, string lists and errors. One test holds many rows in one call to the result of one
 * call per row, and another checks that an unchanged result writes nothing.
 */
#include "edit/json_rows.h"

#include <gtest/gtest.h>

#include <utility>

#include "testsupport/temp_dir.h"

namespace quorvex::edit {
namespace {

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// One table row: the file before, the call's arguments, and the exact bytes wanted after.
struct RowsCase {
  std::string name;
  std::string before;  // "<missing>" for no file
  std::string arrayPath;
  std::vector<JSONRow> rows;
  std::vector<std::string> removeIDs;
  std::string want;
};

// Compared with `before` so the loops can leave the file unwritten and test a missing file.
constexpr std::string_view kMissing = "<missing>";

TEST(PatchJSONRows, Layouts) {
  const JSONRow xy{"x", {{"name", "y"}}};
  // New rows show their members in name order ("name" before "z"). Into an empty array a row goes
  // compact, while a created or null member becomes an array laid out on lines. A patched row
  // keeps its comment and gains "added" ahead of "id".
  const RowsCase cases[] = {
      {"missing file with a member path",
       std::string(kMissing),
       "entries",
       {xy},
       {},
       R"({"entries":[{"id":"x","name":"y"}]})"},
      {"missing file with the top-level array",
       std::string(kMissing),
       "",
       {xy},
       {},
       R"([{"id":"x","name":"y"}])"},
      {"new row after the last one in its layout",
       "{\n  \"entries\": [\n    {\n      \"id\": \"a\"\n    }\n  ]\n}\n",
       "entries",
       {{"b", {{"z", 1}, {"name", "n"}}}},
       {},
       "{\n  \"entries\": [\n    {\n      \"id\": \"a\"\n    },\n    {\n      \"id\": \"b\",\n"
       "      \"name\": \"n\",\n      \"z\": 1\n    }\n  ]\n}\n"},
      {"new row in an empty array is compact",
       "{\n  \"entries\": []\n}\n",
       "entries",
       {xy},
       {},
       "{\n  \"entries\": [{\"id\":\"x\",\"name\":\"y\"}]\n}\n"},
      {"after a trailing comma no comma is added",
       "[\n  {\"id\": \"a\"},\n]",
       "",
       {xy},
       {},
       "[\n  {\"id\": \"a\"},\n  {\n    \"id\": \"x\",\n    \"name\": \"y\"\n  }\n]"},
      {"null member becomes the array",
       "{\n  \"entries\": null\n}",
       "entries",
       {xy},
       {},
       "{\n  \"entries\": [\n    {\n      \"id\": \"x\",\n      \"name\": \"y\"\n    }\n  ]\n}"},
      {"missing member is created first",
       "{\n  \"other\": 1\n}",
       "entries",
       {xy},
       {},
       "{\n  \"entries\": [\n    {\n      \"id\": \"x\",\n      \"name\": \"y\"\n    }\n  ],\n"
       "  \"other\": 1\n}"},
      {"existing row changes only the named members",
       "[\n  {\n    \"id\": \"x\", // mine\n    \"name\": \"old\",\n    \"keep\": true\n  }\n]",
       "",
       {{"x", {{"name", "new"}, {"added", 1}}}},
       {},
       "[\n  {\n    \"added\": 1,\n    \"id\": \"x\", // mine\n    \"name\": \"new\",\n"
       "    \"keep\": true\n  }\n]"},
      {"existing one-line row gets compact members",
       R"([{"id":"x"}, {"id":"q"}])",
       "",
       {{"q", {{"a", 1}}}},
       {},
       R"([{"id":"x"}, {"a":1,"id":"q"}])"},
      {"a later field of the same name wins",
       "[]",
       "",
       {{"x", {{"a", 1}, {"a", 2}}}},
       {},
       R"([{"a":2,"id":"x"}])"},
      {"non-string ids never match",
       R"([{"id":1},{"id":"1"}])",
       "",
       {{"1", {{"a", true}}}},
       {},
       R"([{"id":1},{"a":true,"id":"1"}])"},
  };
  // A fresh directory per case keeps files from carrying over.
  for (const RowsCase& c : cases) {
    TempDir dir;
    const auto path = dir / "models.json";
    if (c.before != kMissing) WriteFileOrDie(path, c.before);
    auto done = PatchJSONRows(path, c.arrayPath, c.rows, c.removeIDs);
    ASSERT_TRUE(done) << c.name << ": " << done.error().Text();
    EXPECT_EQ(ReadFileOrDie(path), c.want) << c.name;
  }
}

// Many rows go in at once; the file must be exactly what putting them in one call at a time
// gives, whatever the array's layout.
TEST(PatchJSONRows, ManyRowsAtOnceAsOneByOne) {
  // The ids are distinct, so the single call takes PutRows as soon as the array has an element,
  // while separate calls locate it once per row. In most layouts "a" exists and is patched; the
  // others are appended.
  const std::vector<JSONRow> rows = {
      {"b", {{"name", "B"}}},
      {"a", {{"name", "A2"}, {"extra", true}}},
      {"c", {{"nested", json::Object{{"k", 1}}}}},
      {"d", {{"name", "D"}}},
  };
  // "missing" and the two empty layouts let the first row decide the layout; the rest keep an
  // existing element's indentation, comment, single line, trailing comma or CRLF line ends.
  const std::pair<std::string, std::string> layouts[] = {
      {"missing", std::string(kMissing)},
      {"empty", "[]\n"},
      {"empty over lines", "{\n  \"entries\": [\n  ]\n}\n"},
      {"indented", "[\n  {\n    \"id\": \"a\",\n    \"name\": \"A\"\n  }\n]\n"},
      {"tabs and a comment", "{\n\t\"entries\": [\n\t\t{\"id\": \"a\"} // first\n\t]\n}\n"},
      {"one line", R"({"entries": [{"id": "z"}, {"id": "a"}]})"},
      {"trailing comma", "[\n  {\"id\": \"q\"},\n  {\"id\": \"a\"},\n]\n"},
      {"CRLF", "[\r\n  {\r\n    \"id\": \"a\"\r\n  }\r\n]\r\n"},
  };
  for (const auto& [name, before] : layouts) {
    SCOPED_TRACE(name);
    // Layouts mentioning "entries" keep their array under that member; the rest, the missing file
    // included, use the top-level array.
    const std::string arrayPath = before.find("entries") != std::string::npos ? "entries" : "";
    TempDir dir;
    const auto once = dir / "once.json";
    const auto each = dir / "each.json";
    if (before != kMissing) {
      WriteFileOrDie(once, before);
      WriteFileOrDie(each, before);
    }
    ASSERT_TRUE(PatchJSONRows(once, arrayPath, rows, {}));
    for (const JSONRow& row : rows) ASSERT_TRUE(PatchJSONRows(each, arrayPath, {row}, {}));
    EXPECT_EQ(ReadFileOrDie(once), ReadFileOrDie(each));
  }
}

TEST(PatchJSONRows, Removals) {
  // In "one-line rows", removing "b" cuts it with the comma after it, leaving `[{"id":"a"},
  // {"id":"c"}]`; "c" is then last, so the comma before it goes as well, giving `[{"id":"a"}  ]`.
  // In "last row takes the comma before" the comment on b's line stays. In "remove then add" the
  // removal runs first, so "a" returns compact in the now empty array.
  const RowsCase cases[] = {
      {"row on its own lines goes with its comma",
       "[\n  {\n    \"id\": \"a\"\n  },\n  {\n    \"id\": \"b\"\n  }\n]",
       "",
       {},
       {"a"},
       "[\n  {\n    \"id\": \"b\"\n  }\n]"},
      {"last row takes the comma before",
       "[\n  {\"id\": \"a\"},\n  {\"id\": \"b\"} // b\n]",
       "",
       {},
       {"b"},
       "[\n  {\"id\": \"a\"}\n // b\n]"},
      {"last row with a trailing comma",
       "[\n  {\"id\": \"a\"},\n  {\"id\": \"b\"},\n]",
       "",
       {},
       {"b"},
       "[\n  {\"id\": \"a\"}\n]"},
      {"only row leaves the brackets",
       "{\"entries\": [\n  {\"id\": \"a\"}\n]}",
       "entries",
       {},
       {"a"},
       "{\"entries\": [\n]}"},
      {"one-line rows",
       R"([{"id":"a"}, {"id":"b"}, {"id":"c"}])",
       "",
       {},
       {"b", "c"},
       R"([{"id":"a"}  ])"},
      {"only the first row of an id",
       R"([{"id":"a","n":1},{"id":"a","n":2}])",
       "",
       {},
       {"a"},
       R"([{"id":"a","n":2}])"},
      {"remove then add",
       R"([{"id":"a","n":1}])",
       "",
       {{"a", {{"m", 2}}}},
       {"a"},
       R"([{"id":"a","m":2}])"},
      {"CRLF lines of an append",
       "[\r\n  {\"id\": \"a\"}\r\n]\r\n",
       "",
       {{"b", {}}},
       {},
       "[\r\n  {\"id\": \"a\"},\r\n  {\r\n    \"id\": \"b\"\r\n  }\r\n]\r\n"},
  };
  for (const RowsCase& c : cases) {
    TempDir dir;
    const auto path = dir / "models.json";
    WriteFileOrDie(path, c.before);
    auto done = PatchJSONRows(path, c.arrayPath, c.rows, c.removeIDs);
    ASSERT_TRUE(done) << c.name << ": " << done.error().Text();
    EXPECT_EQ(ReadFileOrDie(path), c.want) << c.name;
  }
}

// With only removals, a missing file stays missing: the "{}" start text is not written.
TEST(PatchJSONRows, NothingToChangeWritesNothing) {
  TempDir dir;
  const auto path = dir / "models.json";
  EXPECT_TRUE(PatchJSONRows(path, "entries", {}, {"a"}));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A lone comma stays when nothing else changes: the file is left as it is.
  WriteFileOrDie(path, "[{\"id\":\"a\"}, [,]]");
  // "zz" matches no row, so the text equals what was read and the file keeps its lone comma.
  EXPECT_TRUE(PatchJSONRows(path, "", {}, {"zz"}));
  EXPECT_EQ(ReadFileOrDie(path), "[{\"id\":\"a\"}, [,]]");
}

TEST(PatchJSONStringList, RemovesEveryOccurrenceAndAppends) {
  const struct {
    std::string name;
    std::string before;
    std::vector<std::string> add;
    std::vector<std::string> remove;
    std::string want;
  } cases[] = {
      {"one-line array", R"({"models": ["a", "b"]})", {"c"}, {}, R"({"models": ["a", "b","c"]})"},
      {"every occurrence goes, present strings come again",
       "{\"models\": [\n  \"a\",\n  \"b\",\n  \"a\"\n]}",
       {"b", "d"},
       {"a"},
       "{\"models\": [\n  \"b\",\n  \"b\",\n  \"d\"\n]}"},
      {"after a trailing comma",
       "{\"models\": [\n  \"a\", // x\n]}",
       {"b"},
       {},
       "{\"models\": [\n  \"a\",\n  \"b\" // x\n]}"},
      {"absent string changes nothing", R"({"models": ["a"]})", {}, {"z"}, R"({"models": ["a"]})"},
      {"escaped content compares decoded",
       R"({"models": ["\u0061", 1]})",
       {"<"},
       {"a"},
       R"({"models": [ 1,"\u003c"]})"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "models.json";
    WriteFileOrDie(path, c.before);
    auto done = PatchJSONStringList(path, "models", c.add, c.remove);
    ASSERT_TRUE(done) << c.name << ": " << done.error().Text();
    EXPECT_EQ(ReadFileOrDie(path), c.want) << c.name;
  }
}

TEST(JSONArrays, Errors) {
  // `rows` picks PatchJSONRows putting row "x", or PatchJSONStringList adding "a". Each case must
  // fail with the given error and leave the file as written; the blank file fails for the list,
  // which, unlike the rows, gets no start text.
  const struct {
    std::string name;
    std::string before;
    std::string arrayPath;
    bool rows;
    const core::Error* want;
  } cases[] = {
      {"top-level object for the empty path", "{}", "", true, &ErrConfigNotArray},
      {"member holding a string", R"({"m": "s"})", "m", true, &ErrConfigNotArray},
      {"member holding a string, list", R"({"m": "s"})", "m", false, &ErrConfigNotArray},
      {"missing member, list", R"({"x": 1})", "m", false, &ErrConfigNoList},
      {"null member, list", R"({"m": null})", "m", false, &ErrConfigNoList},
      {"blank file, list", " ", "m", false, &ErrConfigNotJSON},
      {"broken file", "{\"m\": [", "m", true, &ErrConfigNotJSON},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "models.json";
    WriteFileOrDie(path, c.before);
    auto done = c.rows ? PatchJSONRows(path, c.arrayPath, {{"x", {}}}, {})
                       : PatchJSONStringList(path, c.arrayPath, {"a"}, {});
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error().Is(*c.want)) << c.name << ": " << done.error().Text();
    EXPECT_EQ(ReadFileOrDie(path), c.before) << c.name;
  }
  TempDir dir;
  // A missing file reads as empty text, so even a call that only removes fails; here the check is
  // on the error's text.
  auto missing = PatchJSONStringList(dir / "none.json", "m", {}, {"a"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "配置必须是有效的 JSON 或 JSONC");
}

}  // namespace
}  // namespace quorvex::edit
