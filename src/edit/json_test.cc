/*
 * Tests for the JSON/JSONC file editors. Each test writes a file into a temporary directory, runs
 * an editor on it and compares the exact bytes read back. The tests check several properties: a
 * byte-order mark, CRLF line ends, the indentation, comments and trailing commas all survive an
 * edit. A refused or failing edit leaves the file byte for byte as it was. A member name repeated
 * on the edited path is refused. Adding members in one batch writes the same bytes as setting them
 * one at a time. Every edit result is checked with check::JSONEdit or by reading it back.
 */
#include "edit/json.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/path.h"
#include "edit/check.h"
#include "edit/json_rows.h"
#include "testsupport/temp_dir.h"

namespace quorvex::edit {
namespace {

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// A missing file, even in a missing directory, is created as an object laid out on lines with a
// two-space indent and a final newline.
TEST(SetJSON, MissingFileGetsAnObjectOnLines) {
  TempDir dir;
  const auto path = dir / "sub" / "settings.json";
  ASSERT_TRUE(SetJSON(path, {{"a.b", 1}}));
  EXPECT_EQ(ReadFileOrDie(path), "{\n  \"a\": {\n    \"b\": 1\n  }\n}\n");
}

// The new top-level "model" goes first, ahead of the comment, and the empty "env" opens onto CRLF
// lines. Deleting its only member closes it back to "{}".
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

// Error text is the file path, ": ", then the error's own text. Is() matches the error kind
// whatever text wraps it.
TEST(SetJSON, ErrorsNameTheFileAndWriteNothing) {
  TempDir dir;
  const auto path = dir / "list.json";
  WriteFileOrDie(path, "[1]\n");
  auto set = SetJSON(path, {{"a", 1}});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Text(), path.string() + ": top level is not a JSON object");
  EXPECT_TRUE(set.error().Is(ErrTopNotObject));
  EXPECT_EQ(ReadFileOrDie(path), "[1]\n");
  // A comment before the top level is not the top level, whether the value is found or not.
  WriteFileOrDie(path, "// a list\n[1]\n");
  // The path "0" would name the array's first element, yet the array at the top level is refused
  // before any lookup.
  EXPECT_TRUE(SetJSON(path, {{"0", 2}}).error().Is(ErrTopNotObject));
  EXPECT_EQ(ReadFileOrDie(path), "// a list\n[1]\n");
  WriteFileOrDie(path, "/* an object */ {\"a\": 1}\n");
  // A comment before an object is skipped. The value is replaced in place, so the line stays one
  // line.
  ASSERT_TRUE(SetJSON(path, {{"a", 2}}));
  EXPECT_EQ(ReadFileOrDie(path), "/* an object */ {\"a\": 2}\n");

  // A failure in the middle of the list discards the edits before it.
  WriteFileOrDie(path, "{\"a\": [1]}\n");
  // "a.0" finds an array element, but no member name precedes it, so the deletion has no key to
  // remove and fails.
  auto del = DelJSON(path, {"a.0"});
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Text(), path.string() + ": cannot locate key \"a.0\"");
  // "b" alone would succeed, but the unparsable raw value of "c" fails the whole call and nothing
  // is written.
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
    // An empty `after` marks a path that is refused both when setting and when deleting.
    std::string after;  // empty: refused
  } cases[] = {
      {"invalid byte, asked as U+FFFD",
       "{\"i\xa5"
       "d\":0,}",
       "i\xEF\xBF\xBD"
       "d",
       "{\"i\xa5"
       "d\":null,}"},
      {"invalid byte asked raw",
       "{\"i\xa5"
       "d\":0,}",
       "i\xa5"
       "d",
       ""},
      {"escaped name", "{\"a\\u0062\": 1}", "ab", "{\"a\\u0062\": null}"},
      {"escaped non-ASCII name", "{\"\\u6a21\": 1}", "模", "{\"\\u6a21\": null}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KV> kvs = {{c.path, nullptr}};
    // Setting to nullptr writes the literal null in place of 0, keeping the original name bytes
    // and the trailing comma.
    auto after = PatchJSON(c.before, kvs, {});
    if (c.after.empty()) {
      ASSERT_FALSE(after);
      EXPECT_NE(after.error().Text().find("not valid UTF-8"), std::string::npos);
      EXPECT_FALSE(PatchJSON(c.before, {}, {c.path}));
      continue;
    }
    ASSERT_TRUE(after) << after.error().Text();
    EXPECT_EQ(*after, c.after);
    // check::JSONEdit returns nullopt when the new text shows exactly the requested edit and
    // nothing else.
    EXPECT_EQ(check::JSONEdit(c.before, kvs, {}, *after), std::nullopt);
    auto deleted = PatchJSON(c.before, {}, {c.path});
    ASSERT_TRUE(deleted);
    // No colon left means the object's only member was removed.
    EXPECT_EQ(deleted->find(':'), std::string::npos) << *deleted;
  }
}

TEST(SetJSON, InvalidFileIsNotEdited) {
  TempDir dir;
  const auto path = dir / "broken.json";
  // The block comment never closes, so the text is invalid JSONC and the error is ErrInvalidJSON.
  WriteFileOrDie(path, "{\"a\": 1 /* open\n");
  auto set = SetJSON(path, {{"a", 2}});
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().Is(ErrInvalidJSON));
  EXPECT_EQ(ReadFileOrDie(path), "{\"a\": 1 /* open\n");
}

// Readers decode a repeated member name to its last member while the editors locate the first,
// so an edit there or below would be reported done and read back unchanged: the editors refuse
// it by name and leave the file as it was. A repeated name off the path is no obstacle.
TEST(JSONEditors, RefuseAMemberWhoseNameIsRepeated) {
  TempDir dir;
  const auto path = dir / "settings.json";
  struct Case {
    const char* name;
    std::string before;
    std::function<core::Status()> edit;
    std::string member;
  };
  const Case cases[] = {
      {"set", R"({"model": "a", "model": "b"})",
       [&] {
         return SetJSON(path, {{"model", "m"}});
       },
       "model"},
      {"delete", "{\n  \"model\": \"a\", // old\n  \"model\": \"b\",\n}\n",
       [&] { return DelJSON(path, {"model"}); }, "model"},
      {"set through a repeated name", R"({"env": {"A": "1"}, "env": {"B": "2"}})",
       [&] {
         return SetJSON(path, {{"env.B", "3"}});
       },
       "env"},
      {"new member below a repeated name", R"({"env": {"A": "1"}, "env": {"B": "2"}})",
       [&] {
         return SetJSON(path, {{"env.C", "3"}});
       },
       "env"},
      {"delete a member only the last holds", R"({"env": {}, "env": {"B": "2"}})",
       [&] { return DelJSON(path, {"env.B"}); }, "env"},
      {"repeated by an escape", R"({"a": 1, "\u0061": 2})",
       [&] {
         return SetJSON(path, {{"a", 3}});
       },
       "a"},
      {"in an array element", R"({"l": [{"x": 1, "x": 2}]})",
       [&] {
         // Repeated names inside an array element are caught too. The reported member is the full
         // path up to the repeated segment, "l.0.x".
         return SetJSON(path, {{"l.0.x", 3}});
       },
       "l.0.x"},
      {"members added below a repeated name", R"({"t": {}, "t": {"a": 1}})",
       [&] {
         return AddJSONMembers(path, "t", {{"b", 2}});
       },
       "t"},
      {"a list under a repeated name", R"({"allow": ["a"], "allow": ["b"]})",
       [&] { return PatchJSONStringList(path, "allow", {"c"}, {}); }, "allow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(path, c.before);
    auto edited = c.edit();
    ASSERT_FALSE(edited);
    EXPECT_TRUE(edited.error().Is(ErrRepeatedMember));
    // The reported member is the path cut at the first repeated segment. For example, "env.B"
    // under a repeated "env" reports "env".
    const std::string said =
        "the member is named more than once in its object; not edited: \"" + c.member + "\"";
    EXPECT_TRUE(edited.error().Text().ends_with(said)) << edited.error().Text();
    // Each refusal happens before writing, so the file reads back exactly as before.
    EXPECT_EQ(ReadFileOrDie(path), c.before);
  }

  const struct {
    const char* name;
    std::string before;
    std::string set;
  } elsewhere[] = {
      {"a sibling", R"({"a": 1, "a": 2, "b": 3})", "b"},
      {"a new member beside repeated ones", R"({"env": {"A": 1, "A": 2}})", "env.B"},
      {"the same name in two objects", R"({"a": {"x": 1}, "b": {"x": 2}})", "a.x"},
  };
  // These paths pass a repeated name only as a sibling or inside a different object, so the set
  // succeeds and check::JSONEdit finds nothing wrong.
  for (const auto& c : elsewhere) {
    SCOPED_TRACE(c.name);
    const std::vector<KV> kvs = {{c.set, "v"}};
    auto after = PatchJSON(c.before, kvs, {});
    ASSERT_TRUE(after) << after.error().Text();
    EXPECT_EQ(check::JSONEdit(c.before, kvs, {}, *after), std::nullopt);
  }
}

// Members added in one pass come out exactly as setting them one after the other would write
// them, whatever the object's layout, and so do the cases that fall back to that.
TEST(AddJSONMembers, WritesWhatSettingEachInTurnWrites) {
  struct Case {
    const char* name;
    std::string text;
    std::string object;
  };
  const std::vector<Case> cases = {
      {"members on lines",
       "{\n  // kept\n  \"t\": {\n    \"a\": 1, // one\n    \"b\": [2],\n  },\n}\n", "t"},
      {"empty object on lines", "{\n  \"x\": 1,\n  \"t\": {}\n}\n", "t"},
      {"empty object with blanks", "{\n\t\"t\": {\n\n\t}\n}\n", "t"},
      {"only a comment inside", "{\n  \"t\": {\n    // none yet\n  }\n}\n", "t"},
      {"one line", R"({"t": {"a": 1}, "u": 2})", "t"},
      {"empty on one line", R"({"t":{}})", "t"},
      {"one-line object on lines", "{\n  \"t\": { \"a\": 1 }\n}\n", "t"},
      {"mark and CRLF",
       "\xEF\xBB\xBF{\r\n  \"p\": {\r\n    \"t\": {\r\n      \"a\": 1\r\n    }\r\n  }\r\n}\r\n",
       "p.t"},
      {"a name already there", "{\n  \"t\": {\n    \"m/1\": {\"keep\": true}\n  }\n}\n", "t"},
      {"no object yet", "{\n  \"x\": 1\n}\n", "p.t"},
  };
  // The paths escape "/" and "." as "\/" and "\.", so each names a single member. The unescaped
  // "m/1" collides with the existing member in one case, which exercises the one-by-one fallback.
  const std::vector<KV> members = {
      {"m\\/1", json::Object{}},
      {"m\\/2\\.5", json::Object{{"alias", "two"}, {"n", 2}}},
      {"plain", "text"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto batched = dir / "batched.json";
    const auto single = dir / "single.json";
    WriteFileOrDie(batched, c.text);
    WriteFileOrDie(single, c.text);
    ASSERT_TRUE(AddJSONMembers(batched, c.object, members));
    std::vector<KV> paths;
    // The equivalent single edits use full paths: the object path, a dot, then each member's own
    // escaped path.
    for (const KV& m : members) paths.push_back({c.object + "." + m.path, m.value});
    ASSERT_TRUE(SetJSON(single, paths));
    EXPECT_EQ(ReadFileOrDie(batched), ReadFileOrDie(single));
  }

  const auto path = dir / "settings.json";
  WriteFileOrDie(path, "{\n  \"t\": {\n    \"a\": 1\n  }\n}\n");
  // Each member is inserted first in turn, so the last one given ends up first. Here "d" comes
  // before "b.c", and both precede the existing "a". "b\.c" is written as the name "b.c".
  ASSERT_TRUE(AddJSONMembers(path, "t", {{"b\\.c", 2}, {"d", json::Object{}}}));
  EXPECT_EQ(ReadFileOrDie(path),
            "{\n  \"t\": {\n    \"d\": {},\n    \"b.c\": 2,\n    \"a\": 1\n  }\n}\n");
  // An empty member list succeeds.
  ASSERT_TRUE(AddJSONMembers(path, "t", {}));
  // An unencodable raw value fails before anything is written, as the unchanged file confirms.
  auto refused = AddJSONMembers(path, "t", {{"x", json::RawJSON{"{"}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(ReadFileOrDie(path),
            "{\n  \"t\": {\n    \"d\": {},\n    \"b.c\": 2,\n    \"a\": 1\n  }\n}\n");
}

TEST(DelJSON, NothingToDeleteWritesNothing) {
  TempDir dir;
  const auto missing = dir / "missing.json";
  // Deleting from a missing file succeeds without creating it.
  EXPECT_TRUE(DelJSON(missing, {"a"}));
  EXPECT_FALSE(std::filesystem::exists(missing));

  const auto blank = dir / "blank.json";
  WriteFileOrDie(blank, " \n");
  // A file holding only whitespace also counts as nothing to delete.
  EXPECT_TRUE(DelJSON(blank, {"a"}));
  EXPECT_EQ(ReadFileOrDie(blank), " \n");

  // A lone comma alone is no reason to rewrite the file.
  const auto absent = dir / "absent.json";
  // The lone comma in "[,]" could be dropped by an edit. Because "b" is absent, no edit is made
  // and the comma stays.
  WriteFileOrDie(absent, "{\"a\": [,]}");
  EXPECT_TRUE(DelJSON(absent, {"b"}));
  EXPECT_EQ(ReadFileOrDie(absent), "{\"a\": [,]}");
}

TEST(GetJSON, ValuesAsText) {
  TempDir dir;
  const auto path = dir / "settings.json";
  // The file mixes a byte-order mark, line and block comments, an escaped slash and trailing
  // commas inside and after "o".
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
  // QUORVEX_JSON_TESTDATA is a directory path supplied at build time.
  const std::filesystem::path corpus = QUORVEX_JSON_TESTDATA;
  for (const char* name : {"claude_settings.json", "buddy_models.jsonc", "desktop_config.json"}) {
    const std::string data = ReadFileOrDie(corpus / core::PathFromUtf8(name));
    EXPECT_TRUE(ValidJSONC(data)) << name;
    // An empty patch returns the input unchanged, including its comments and layout.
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
  // The empty object path addresses the top-level array of rows. The row keyed "new" is added and
  // then deleted, which must restore the original bytes exactly.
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
  // "env" does not exist under "files" yet. It is inserted first in that object, using the file's
  // tab indent and CRLF line ends.
  ASSERT_TRUE(SetJSON(path, {{"mcpServers.files.env", json::StringMap{{"TOKEN", "t"}}}}));
  EXPECT_EQ(
      ReadFileOrDie(path),
      "\xEF\xBB\xBF{\r\n\t\"globalShortcut\": \"Ctrl+Space\",\r\n\t\"mcpServers\": {\r\n"
      "\t\t\"files\": {\r\n\t\t\t\"env\": {\r\n\t\t\t\t\"TOKEN\": \"t\"\r\n\t\t\t},\r\n"
      "\t\t\t\"command\": \"npx\",\r\n\t\t\t\"args\": [\"-y\", "
      "\"@modelcontextprotocol/server-filesystem\", \"C:\\\\Users\\\\me\"]\r\n\t\t}\r\n\t}\r\n}"
      "\r\n");
  // An array element is addressed by its index segment. The stored escapes "\\" come back as
  // single backslashes.
  EXPECT_EQ(GetJSON(path, "mcpServers.files.args.2").text, "C:\\Users\\me");

  const auto buddy = dir / "models.jsonc";
  WriteFileOrDie(buddy, ReadFileOrDie(corpus / "buddy_models.jsonc"));
  // One call updates the "gpt-5" row's "maxTokens" and removes the "local" row. The following
  // DelJSON drops "ui.fontSize" from the one-line "ui" object.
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
