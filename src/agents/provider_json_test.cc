/*
 * Tests for the relay's provider-entry helpers, each run on plain JSON text or on a file in a
 * temporary directory. checkProviderSlot is driven by a table of section shapes and ownership
 * records. setOwnedJSON and restoreOwnedJSON write real files, which are then read back byte for
 * byte. rememberSelection is checked through the "before:" keys it leaves in the record.
 * redactProviderJSON is compared against hand-masked text with comments, a trailing comma, leading
 * text and a byte-order mark.
 */
#include "agents/provider_json.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

using namespace detail;

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// The toolkit's entry; the record below stores the hash of exactly this text at
// "providers.quorvex".
const std::string kOurs = R"({"providers":{"quorvex":{"baseURL":"https://r.example/v1"}}})";

TEST(CheckProviderSlotTest, AcceptsOnlyTheToolkitsUnchangedEntry) {
  // Any other text under the same key fails the match against this hash, which the "edited by
  // hand" case relies on.
  const jsonOwnership own{{"providers.quorvex", jsonValueHash(kOurs, "providers.quorvex")}};
  struct Case {
    std::string name;
    std::string json;
    jsonOwnership own;
    std::string wantError;
  };
  // Errors are compared as whole texts, and "" means success. A missing section, or one without
  // the entry, passes with an empty record. kOurs with an empty record counts as foreign.
  const std::vector<Case> cases = {
      {"no section", R"({"other":1})", {}, ""},
      {"section without the entry", R"({"providers":{"x":{}}})", {}, ""},
      {"the toolkit's entry", kOurs, own, ""},
      {"a list", R"({"providers":[]})", {}, "配置中的 providers 必须是 JSON 对象"},
      {"null", R"({"providers":null})", {}, "配置中的 providers 必须是 JSON 对象"},
      {"a foreign entry",
       kOurs,
       {},
       "配置中已有未由工具箱管理或已手动修改的 providers.quorvex，请先处理该供应商条目"},
      {"edited by hand", R"({"providers":{"quorvex":{"baseURL":"https://mine.example"}}})", own,
       "配置中已有未由工具箱管理或已手动修改的 providers.quorvex，请先处理该供应商条目"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::ErrorText(checkProviderSlot(c.json, "providers", c.own)), c.wantError)
        << c.name;
  }
}

TEST(SetOwnedJSONTest, RecordsTheHashOfWhatTheFileNowHolds) {
  TempDir tmp;
  const auto file = tmp / "models.json";
  // The comment makes the file JSONC, so the write must keep both the comment and the existing
  // member.
  WriteFileOrDie(file, "{\n  // mine\n  \"keep\": 1\n}\n");
  jsonOwnership own;
  // The string value is checked against valueHash of its input. The number is checked against the
  // hash of what the file holds at "default" after the write, not against its input text.
  ASSERT_TRUE(setOwnedJSON(file, own,
                           {{.path = "providers.quorvex.apiKey", .value = "sk-1"},
                            {.path = "default", .value = json::Number{"2.50"}}}));
  // The plain form of the written file, hashed below to compare with the record.
  const std::string plain = readSettingsJSON(file).value_or("");
  EXPECT_NE(ReadFileOrDie(file).find("// mine"), std::string::npos);
  EXPECT_EQ(own.at("providers.quorvex.apiKey"), valueHash("sk-1"));
  EXPECT_EQ(own.at("default"), jsonValueHash(plain, "default"));
  EXPECT_TRUE(own.matches("default", plain));
}

TEST(RememberSelectionTest, KeepsTextsNullsAndAbsencesOnly) {
  // "before:n" is filled in first, so the test shows that a number at "n" leaves it as it was.
  jsonOwnership own{{"before:n", "kept"}};
  // Traced: "s" holds a string, so "before:s" gets its quoted text. "z" is null, giving "null".
  // "n" is 3, a number, so nothing changes. "absent" gets "".
  rememberSelection(R"({"s":"gpt-5","z":null,"n":3})", own, {"s", "z", "n", "absent"});
  EXPECT_EQ(own.at("before:s"), R"("gpt-5")");
  EXPECT_EQ(own.at("before:z"), "null");
  EXPECT_EQ(own.at("before:n"), "kept");
  EXPECT_EQ(own.at("before:absent"), "");
}

TEST(RestoreOwnedJSONTest, PutsBackOrDeletesOnlyUnchangedOwnedValues) {
  TempDir tmp;
  const auto file = tmp / "settings.json";
  const std::string text = R"({
  "model": "quorvex/a",
  "provider": "quorvex",
  "theme": "mine",
  "other": 1
})";
  WriteFileOrDie(file, text);
  // "model" is owned and unchanged, with "gpt-5" before, so it is put back. "provider" is owned
  // and unchanged with "" before, so it is deleted. "theme" holds "mine", not "quorvex-theme", so
  // it is left alone. "unowned" has no record entry.
  const jsonOwnership own{{"model", valueHash("quorvex/a")},     {"before:model", R"("gpt-5")"},
                          {"provider", valueHash("quorvex")},    {"before:provider", ""},
                          {"theme", valueHash("quorvex-theme")}, {"before:theme", R"("dark")"}};
  ASSERT_TRUE(restoreOwnedJSON(file, readSettingsJSON(file).value_or(""), own,
                               {"model", "provider", "theme", "unowned"}));
  // The "provider" line disappears along with its comma; "theme" and "other" stay byte for byte.
  EXPECT_EQ(ReadFileOrDie(file), R"({
  "model": "gpt-5",
  "theme": "mine",
  "other": 1
})");
}

TEST(RedactProviderJSONTest, MasksCredentialValuesInPlace) {
  // A credential-named member's value is masked whole whatever its kind: string, number, array or
  // nested object.
  const std::string file = R"(// relay settings
{
  "api_key": "sk-1", /* inline */ "apiKey": 42,
  "Authorization": "Bearer x",
  "headers": {"X-Api-Key": "k", "Accept": "json"},
  "providers": [{"name": "a", "API-KEY": ["k1", "k2"], "url": "https://u"}],
  "GITHUB_TOKEN": "ghp", "secretAccessKey": "s", "privateKey": "p", "client_secret": "c",
  "tokens": 3, "model": "gpt-5",
  "login": {"refresh_token": {"a": [1, {"b": [2]}]}, "next": "x"},
  "auth": {"user": "u"}, "keybindings": "vim", "author": "me",
})";
  // "tokens", "keybindings" and "author" stay visible. "auth" is masked whole, even though its
  // object holds only a user.
  const std::string want = R"(// relay settings
{
  "api_key": "********", /* inline */ "apiKey": "********",
  "Authorization": "********",
  "headers": "********",
  "providers": [{"name": "a", "API-KEY": "********", "url": "https://u"}],
  "GITHUB_TOKEN": "********", "secretAccessKey": "********", "privateKey": "********", "client_secret": "********",
  "tokens": 3, "model": "gpt-5",
  "login": {"refresh_token": "********", "next": "x"},
  "auth": "********", "keybindings": "vim", "author": "me",
})";
  EXPECT_EQ(redactProviderJSON(file), want);
  // Whatever precedes the root value, the masks land on the same values.
  EXPECT_EQ(redactProviderJSON("\n\n/* header */\n" + file), "\n\n/* header */\n" + want);
  // Unlike leading blank lines and comments, a leading UTF-8 byte-order mark does not appear in
  // the output.
  EXPECT_EQ(redactProviderJSON("\xEF\xBB\xBF" + file), want);
}

TEST(RedactProviderJSONTest, HidesWhatIsNotJSON) {
  const std::string hidden = "（配置无法解析，已隐藏内容）";
  // Empty input gives empty output, not the hidden notice.
  EXPECT_EQ(redactProviderJSON(""), "");
  // YAML-like text, TOML-like text, an unclosed comment and an unclosed object all give the
  // notice.
  EXPECT_EQ(redactProviderJSON("model: gpt-5\napi_key: sk-1\n"), hidden);
  EXPECT_EQ(redactProviderJSON("[model]\nkey = \"sk\"\n"), hidden);
  EXPECT_EQ(redactProviderJSON(R"({"apiKey": "sk" /* open)"), hidden);
  EXPECT_EQ(redactProviderJSON(R"({"apiKey": "sk")"), hidden);
}

}  // namespace
}  // namespace quorvex::agents
