/*
 * Checks how ownership files are named, how values are hashed canonically, the before-value
 * bookkeeping of rememberValue, the exact decoding of remembered values, and the file round trip
 * through save, loadJSONOwnership and readSettingsJSON. The file tests work in a TempDir. The
 * provider path test builds a testing Machine whose Deps place the data directory under that
 * TempDir.
 */
#include "agents/json_ownership.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "agents/manager_testing.h"
#include "core/path.h"
#include "json/decode.h"
#include "plan/plan.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

using namespace detail;

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

TEST(OwnershipPathTest, NamesTheFileAfterTheCleanedKeyPath) {
  // The cleaned path as this system writes it, with its separators, and its name in UTF-8.
  const std::filesystem::path cleaned =
      core::PathFromUtf8("/home/张三/.claude/settings.json").make_preferred();
  // The doubled slash and "x/.." are cleaned away, so the expected name hashes the plain path.
  const auto path = ownershipPathInDir(
      "/data", "claude-settings", core::PathFromUtf8("/home/张三/.claude//x/../settings.json"));
  EXPECT_EQ(path,
            std::filesystem::path("/data") /
                core::PathFromUtf8("claude-settings-" + plan::Hash(core::Utf8(cleaned)) + ".json"));
  // A trailing slash is cleaned away, while another letter case gives another file.
  EXPECT_EQ(ownershipPathInDir("/data", "pi-settings", "/home/u/.pi/agent/"),
            ownershipPathInDir("/data", "pi-settings", "/home/u/.pi/agent"));
  EXPECT_NE(ownershipPathInDir("/data", "pi-settings", "/home/u/.pi/Agent"),
            ownershipPathInDir("/data", "pi-settings", "/home/u/.pi/agent"));
}

TEST(OwnershipPathTest, PutsProviderFilesInTheDataDirectory) {
  TempDir tmp;
  testing::Machine machine(tmp.path());
  auto path =
      providerOwnershipPath(machine.Deps(), "opencode", "/home/u/.config/opencode/opencode.json");
  ASSERT_TRUE(path.has_value()) << path.error().Text();
  // "-settings" is appended to the client id before the hash.
  EXPECT_EQ(*path, ownershipPathInDir(tmp / "data", "opencode-settings",
                                      "/home/u/.config/opencode/opencode.json"));
}

TEST(JSONValueHashTest, HashesTheCanonicalFormOfTheValue) {
  struct Case {
    std::string name;
    std::string a;
    std::string b;
    bool same;
  };
  // Number digits count (1.50 against 1.5), while member order, whitespace and escapes do not; a
  // text "1" differs from the number 1.
  const std::vector<Case> cases = {
      {"number digits are kept", R"({"v":1.50})", R"({"v":1.5})", false},
      {"member order does not count", R"({"v":{"b":1,"a":[true,null]}})",
       R"({"v":{ "a" : [true, null], "b" : 1 }})", true},
      {"escapes do not count", R"({"v":"<a&b>"})", R"({"v":"\u003ca\u0026b\u003e"})", true},
      {"kinds count", R"({"v":"1"})", R"({"v":1})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonValueHash(c.a, "v") == jsonValueHash(c.b, "v"), c.same) << c.name;
  }
  // A missing path gives "", while an explicit null hashes as the text null.
  EXPECT_EQ(jsonValueHash(R"({"v":1})", "w"), "");
  EXPECT_EQ(jsonValueHash(R"({"v":null})", "v"), plan::Hash("null"));
  // The backslash escapes the dot, so "b.c" is one member name.
  EXPECT_EQ(jsonValueHash(R"({"a":{"b.c":"x"}})", R"(a.b\.c)"), valueHash("x"));
  const json::Value built = json::Object{{"b", json::Array{1, "s"}}, {"a", true}};
  // Members built in the order b, a hash the same as the file's a, b, since encoding sorts them.
  EXPECT_EQ(jsonValueHash(R"({"x": {"a": true, "b": [1, "s"]}})", "x"), valueHash(built));
}

TEST(RememberValueTest, KeepsTheFirstValueReplacedUntilSomebodyChangesIt) {
  jsonOwnership own;
  own.rememberValue("model", json::Value("theirs"), "quorvex/a");
  EXPECT_EQ(own.at("before:model"), R"("theirs")");
  EXPECT_EQ(own.at("model"), valueHash("quorvex/a"));

  // A second import finds the toolkit's own value and keeps what the user had.
  own.rememberValue("model", json::Value("quorvex/a"), "quorvex/b");
  // The before value is the toolkit's last write and matches the recorded hash, so the before
  // entry keeps the user's original.
  EXPECT_EQ(own.at("before:model"), R"("theirs")");
  EXPECT_EQ(own.at("model"), valueHash("quorvex/b"));

  // Changed by hand since: that is now the value to put back.
  own.rememberValue("model", json::Value("mine"), "quorvex/c");
  // "mine" does not match the hash of the toolkit's last write, so it replaces the before entry.
  EXPECT_EQ(own.at("before:model"), R"("mine")");

  // Nothing there before: a stale entry goes, so an official restore deletes the path.
  own.rememberValue("model", std::nullopt, "quorvex/d");
  // An absent before is compared as null, which does not match, so the entry is erased and nothing
  // new is stored.
  EXPECT_FALSE(own.contains("before:model"));
  EXPECT_EQ(own.at("model"), valueHash("quorvex/d"));
  EXPECT_TRUE(own.matchesValue("model", "quorvex/d"));
  // A key with no record never matches, not even null.
  EXPECT_FALSE(own.matchesValue("other", nullptr));
}

TEST(PreviousValueTest, DecodesTheRememberedValueExactly) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, and 1.50 carries a trailing zero;
  // both must survive decoding.
  jsonOwnership own{{"before:a", R"({"n":9007199254740993,"f":1.50})"},
                    {"before:empty", ""},
                    {"before:bad", "{"}};
  auto a = own.previousValue("a");
  ASSERT_TRUE(a.has_value());
  // valueHash sorts the members, so f comes before n, and both numbers keep their digits.
  EXPECT_EQ(valueHash(*a), plan::Hash(R"({"f":1.50,"n":9007199254740993})"));
  // An empty entry, undecodable text and a missing entry all give none.
  EXPECT_FALSE(own.previousValue("empty"));
  EXPECT_FALSE(own.previousValue("bad"));
  EXPECT_FALSE(own.previousValue("missing"));
}

TEST(MatchesTest, ARecordedEmptyHashMatchesAnAbsentValue) {
  // "gone" is recorded as "", which matches its absence from {}.
  const jsonOwnership own{{"gone", ""}, {"v", valueHash(1)}};
  EXPECT_TRUE(own.matches("gone", "{}"));
  EXPECT_TRUE(own.matches("v", R"({"v": 1})"));
  EXPECT_FALSE(own.matches("v", R"({"v": 2})"));
  EXPECT_FALSE(own.matches("unknown", "{}"));
}

TEST(OwnershipFileTest, SavesCompactSortedAndPrivate) {
  TempDir tmp;
  const auto path = tmp / "data/pi-settings-x.json";
  std::filesystem::create_directories(path.parent_path());
  // An empty record saves as {} with owner-only mode.
  ASSERT_TRUE(jsonOwnership{}.save(path));
  EXPECT_EQ(ReadFileOrDie(path), "{}");
  EXPECT_EQ(testsupport::ModeOf(path), platform::KeptMode(0600));
  const jsonOwnership own{{"z", "1"}, {"before:a", R"("<x>")"}, {"a", "2"}};
  ASSERT_TRUE(own.save(path));
  // The members are sorted, and the before value's quotes and angle brackets are escaped inside
  // its text.
  EXPECT_EQ(ReadFileOrDie(path), R"({"a":"2","before:a":"\"\u003cx\u003e\"","z":"1"})");
  auto back = loadJSONOwnership(path);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, own);
}

TEST(OwnershipFileTest, LoadsMissingAndNullAsEmptyAndRefusesOtherShapes) {
  TempDir tmp;
  // A fallback that is not empty shows that a value was returned, not an error.
  EXPECT_EQ(loadJSONOwnership(tmp / "missing.json").value_or(jsonOwnership{{"x", "y"}}),
            jsonOwnership{});
  WriteFileOrDie(tmp / "null.json", "null");
  EXPECT_EQ(loadJSONOwnership(tmp / "null.json").value_or(jsonOwnership{{"x", "y"}}),
            jsonOwnership{});
  // An array, a member that is not a text, a truncated object and an empty file all fail.
  for (std::string bad : {"[]", R"({"a":1})", "{", ""}) {
    WriteFileOrDie(tmp / "bad.json", bad);
    EXPECT_FALSE(loadJSONOwnership(tmp / "bad.json").has_value()) << bad;
  }
  std::filesystem::create_directories(tmp / "dir.json");
  // A directory fails at the read instead of reading as missing.
  EXPECT_FALSE(loadJSONOwnership(tmp / "dir.json").has_value());
}

TEST(ReadSettingsJSONTest, GivesPlainJSONAtTheSameOffsets) {
  TempDir tmp;
  EXPECT_EQ(readSettingsJSON(tmp / "missing.json").value_or("?"), "");
  WriteFileOrDie(tmp / "s.json", "\xEF\xBB\xBF{\"a\": 1, // note\n}");
  // The trailing comma, a space and the seven characters of the comment become nine spaces, so
  // what follows keeps its place, and the byte-order mark is gone.
  EXPECT_EQ(readSettingsJSON(tmp / "s.json").value_or("?"), "{\"a\": 1         \n}");
  std::filesystem::create_directories(tmp / "dir.json");
  EXPECT_FALSE(readSettingsJSON(tmp / "dir.json").has_value());
}

}  // namespace
}  // namespace quorvex::agents
