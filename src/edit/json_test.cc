#include "edit/json.h"

#include <gtest/gtest.h>

#include "edit/check.h"
#include "edit/json_rows.h"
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

// A member is the one a decoded file shows under the name: escapes resolved, an invalid UTF-8
// byte read as U+FFFD. A name that is not UTF-8 itself is refused.
TEST(PatchJSON, MemberNamesCompareAsTheDecoderReadsThem) {
  struct Case {
    const char* name;
    std::string before;
    std::string path;
    std::string after;  // empty: refused
  } cases[] = {
      {"invalid byte, asked as U+FFFD", "{\"i\xa5" "d\":0,}", "i\xEF\xBF\xBD" "d",
       "{\"i\xa5" "d\":null,}"},
      {"invalid byte asked raw", "{\"i\xa5" "d\":0,}", "i\xa5" "d", ""},
      {"escaped name", "{\"a\\u0062\": 1}", "ab", "{\"a\\u0062\": null}"},
      {"escaped non-ASCII name", "{\"\\u6a21\": 1}", "模", "{\"\\u6a21\": null}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KV> kvs = {{c.path, nullptr}};
    auto after = PatchJSON(c.before, kvs, {});
    if (c.after.empty()) {
      ASSERT_FALSE(after);
      EXPECT_NE(after.error().Text().find("not valid UTF-8"), std::string::npos);
      EXPECT_FALSE(PatchJSON(c.before, {}, {c.path}));
      continue;
    }
    ASSERT_TRUE(after) << after.error().Text();
    EXPECT_EQ(*after, c.after);
    EXPECT_EQ(check::JSONEdit(c.before, kvs, {}, *after), std::nullopt);
    auto deleted = PatchJSON(c.before, {}, {c.path});
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->find(':'), std::string::npos) << *deleted;
  }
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

// Realistic client files: what an edit does not touch comes back byte for byte.
TEST(JSONCorpus, EditsTouchOnlyTheirOwnBytes) {
  const std::filesystem::path corpus = QUORVEX_JSON_TESTDATA;
  for (const char* name : {"claude_settings.json", "buddy_models.jsonc", "desktop_config.json"}) {
    const std::string data = ReadFileOrDie(corpus / name);
    EXPECT_TRUE(ValidJSONC(data)) << name;
    EXPECT_EQ(PatchJSON(data, {}, {}).value(), data) << name;
    // A new member and its deletion leave the file as it was.
    auto probe = PatchJSON(data, {{"quorvex.probe", json::Object{{"k", "v"}}}}, {"quorvex"});
    ASSERT_TRUE(probe) << name << ": " << probe.error().Text();
    EXPECT_EQ(*probe, data) << name;
  }

  TempDir dir;
  const auto path = dir / "models.json";
  const std::string rows = ReadFileOrDie(corpus / "models_array.json");
  WriteFileOrDie(path, rows);
  ASSERT_TRUE(PatchJSONRows(path, "", {{"new", {{"name", "New"}}}}, {}));
  EXPECT_NE(ReadFileOrDie(path), rows);
  ASSERT_TRUE(PatchJSONRows(path, "", {}, {"new"}));
  EXPECT_EQ(ReadFileOrDie(path), rows);
}

TEST(JSONCorpus, ClientFilesKeepTheirLayout) {
  const std::filesystem::path corpus = QUORVEX_JSON_TESTDATA;
  TempDir dir;
  const auto path = dir / "claude_desktop_config.json";
  WriteFileOrDie(path, ReadFileOrDie(corpus / "desktop_config.json"));
  ASSERT_TRUE(SetJSON(path, {{"mcpServers.files.env", json::StringMap{{"TOKEN", "t"}}}}));
  EXPECT_EQ(
      ReadFileOrDie(path),
      "\xEF\xBB\xBF{\r\n\t\"globalShortcut\": \"Ctrl+Space\",\r\n\t\"mcpServers\": {\r\n"
      "\t\t\"files\": {\r\n\t\t\t\"env\": {\r\n\t\t\t\t\"TOKEN\": \"t\"\r\n\t\t\t},\r\n"
      "\t\t\t\"command\": \"npx\",\r\n\t\t\t\"args\": [\"-y\", "
      "\"@modelcontextprotocol/server-filesystem\", \"C:\\\\Users\\\\me\"]\r\n\t\t}\r\n\t}\r\n}"
      "\r\n");
  EXPECT_EQ(GetJSON(path, "mcpServers.files.args.2").text, "C:\\Users\\me");

  const auto buddy = dir / "models.jsonc";
  WriteFileOrDie(buddy, ReadFileOrDie(corpus / "buddy_models.jsonc"));
  ASSERT_TRUE(PatchJSONRows(buddy, "models", {{"gpt-5", {{"maxTokens", 200000}}}}, {"local"}));
  ASSERT_TRUE(DelJSON(buddy, {"ui.fontSize"}));
  EXPECT_EQ(
      ReadFileOrDie(buddy),
      "// Editor settings: comments and trailing commas are allowed here.\n{\n"
      "    /* the models this client offers */\n    \"models\": [\n        {\n"
      "            \"id\": \"gpt-5\",\n            \"name\": \"GPT 5\", // shown in the picker\n"
      "            \"maxTokens\": 200000,\n        }\n    ],\n\n"
      "    \"ui\": {\"theme\": \"dark\" },\n    // \"telemetry\": true,\n"
      "    \"telemetry\": false,\n}\n");
}

}  // namespace
}  // namespace quorvex::edit
