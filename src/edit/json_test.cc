#include "edit/json.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace quorvex::edit {
namespace {

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

TEST(SetJSON, MissingFileGetsAnObjectOnLines) {
  TempDir dir;
  const auto path = dir / "sub" / "settings.json";
  ASSERT_TRUE(SetJSON(path, {{"a.b", 1}}));
  EXPECT_EQ(ReadFileOrDie(path), "{\n  \"a\": {\n    \"b\": 1\n  }\n}\n");
}

TEST(SetJSON, KeepsTheFilesMarkAndLineEnds) {
  TempDir dir;
  const auto path = dir / "settings.json";
  WriteFileOrDie(path, "\xEF\xBB\xBF{\r\n  // keep\r\n  \"env\": {}\r\n}\r\n");
  ASSERT_TRUE(SetJSON(path, {{"env.KEY", "v"}, {"model", "m"}}));
  EXPECT_EQ(ReadFileOrDie(path),
            "\xEF\xBB\xBF{\r\n  \"model\": \"m\",\r\n  // keep\r\n  \"env\": {\r\n    \"KEY\": "
            "\"v\"\r\n  }\r\n}\r\n");
  ASSERT_TRUE(DelJSON(path, {"env.KEY"}));
  EXPECT_EQ(ReadFileOrDie(path),
            "\xEF\xBB\xBF{\r\n  \"model\": \"m\",\r\n  // keep\r\n  \"env\": {}\r\n}\r\n");
}

TEST(SetJSON, ErrorsNameTheFileAndWriteNothing) {
  TempDir dir;
  const auto path = dir / "list.json";
  WriteFileOrDie(path, "[1]\n");
  auto set = SetJSON(path, {{"a", 1}});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Text(), path.string() + ": top level is not a JSON object");
  EXPECT_TRUE(set.error().Is(ErrTopNotObject));
  EXPECT_EQ(ReadFileOrDie(path), "[1]\n");

  // A failure in the middle of the list discards the edits before it.
  WriteFileOrDie(path, "{\"a\": [1]}\n");
  auto del = DelJSON(path, {"a.0"});
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Text(), path.string() + ": cannot locate key \"a.0\"");
  auto partly = SetJSON(path, {{"b", 1}, {"c", json::RawJSON{"{"}}});
  ASSERT_FALSE(partly);
  EXPECT_EQ(ReadFileOrDie(path), "{\"a\": [1]}\n");
}

TEST(SetJSON, InvalidFileIsNotEdited) {
  TempDir dir;
  const auto path = dir / "broken.json";
  WriteFileOrDie(path, "{\"a\": 1 /* open\n");
  auto set = SetJSON(path, {{"a", 2}});
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().Is(ErrInvalidJSON));
  EXPECT_EQ(ReadFileOrDie(path), "{\"a\": 1 /* open\n");
}

TEST(DelJSON, NothingToDeleteWritesNothing) {
  TempDir dir;
  const auto missing = dir / "missing.json";
  EXPECT_TRUE(DelJSON(missing, {"a"}));
  EXPECT_FALSE(std::filesystem::exists(missing));

  const auto blank = dir / "blank.json";
  WriteFileOrDie(blank, " \n");
  EXPECT_TRUE(DelJSON(blank, {"a"}));
  EXPECT_EQ(ReadFileOrDie(blank), " \n");

  // A lone comma alone is no reason to rewrite the file.
  const auto absent = dir / "absent.json";
  WriteFileOrDie(absent, "{\"a\": [,]}");
  EXPECT_TRUE(DelJSON(absent, {"b"}));
  EXPECT_EQ(ReadFileOrDie(absent), "{\"a\": [,]}");
}

TEST(GetJSON, ValuesAsText) {
  TempDir dir;
  const auto path = dir / "settings.json";
  WriteFileOrDie(
      path,
      "\xEF\xBB\xBF{\n  // the relay\n  \"env\": {\"ANTHROPIC_BASE_URL\": \"https://x\\/v1\"},"
      "\n  \"n\": null, /* none */ \"f\": 1.50, \"o\": {\"k\": [1, 2,],},\n}\n");
  const struct {
    std::string query;
    std::string text;
    bool found;
  } cases[] = {
      {"env.ANTHROPIC_BASE_URL", "https://x/v1", true},
      {"n", "", true},
      {"f", "1.5", true},
      {"o", "{\"k\": [1, 2 ] }", true},
      {"missing", "", false},
      {"env.missing", "", false},
  };
  for (const auto& c : cases) {
    Got got = GetJSON(path, c.query);
    EXPECT_EQ(got.text, c.text) << c.query;
    EXPECT_EQ(got.found, c.found) << c.query;
  }
  EXPECT_FALSE(GetJSON(dir / "missing.json", "env").found);

  // The cache notices a rewrite at once.
  ASSERT_TRUE(SetJSON(path, {{"n", 5}}));
  EXPECT_EQ(GetJSON(path, "n").text, "5");
}

}  // namespace
}  // namespace quorvex::edit
