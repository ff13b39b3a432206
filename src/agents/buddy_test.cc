/*
 * Tests of the Buddy adapter called directly, with an identity redirect so each stage writes
 * straight to the models and settings files under a temporary home. Each test writes the files a
 * user might have, stages an import or the official restore, and checks the decoded result, the
 * exact bytes where layout matters, the error text, and the ownership record beside the files. The
 * fixture's Machine supplies the environment, the relay origin and a PATH that holds only the
 * stubs a test puts there. The tests cover the two file forms, conflicts and refusals, labels,
 * which editions' files are active, detection, status, and CodeBuddy's default model in
 * settings.json.
 */
#include "agents/buddy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agents/manager_records.h"
#include "agents/manager_testing.h"
#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/jsonc.h"
#include "plan/plan.h"
#include "platform/fake/environment.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::agents {
namespace {

using namespace detail;

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// The relay origin given to the machine. Every written row's "url" must equal kURL, which is this
// origin plus the chat-completions path.
constexpr std::string_view kOrigin = "https://relay.example";
constexpr std::string_view kURL = "https://relay.example/v1/chat/completions";
constexpr std::string_view kKey = "sk-buddy-0123456789";

// Staging writes to the very paths it is given, so the tests read their results from the real
// files.
const Redirect kSame = [](const fs::path& p) { return p; };

using testing::JSON;

// What a file (comments allowed) decodes to with the shared decoder; null when it does not.
json::Value Decoded(const fs::path& path) {
  return JSON(json::ToJSON(edit::TrimBOM(ReadFileOrDie(path))));
}

// An empty `model` imports every model of the catalog, and the key defaults to kKey.
Import ImportOf(std::vector<catalog::Model> models, std::string model = "",
                std::string key = std::string(kKey)) {
  return {.Key = std::move(key),
          .Model = std::move(model),
          .Catalog = std::make_shared<const catalog::Catalog>(
              catalog::Catalog{.models = std::move(models)})};
}

// A row as an import writes it for a model without a context window.
std::string Row(std::string_view id, std::string_view name, std::string_view vendor,
                std::string_view key = kKey) {
  // The members are in alphabetical order with no image support and tool calls on. The caller
  // passes the name and vendor because WorkBuddy labels a row "Quorvex · id" and CodeBuddy labels
  // it "Quorvex".
  return core::Sprintf(
      R"({"apiKey":%q,"id":%q,"name":%q,"quorvexToolkitProvider":"quorvex","supportsImages":false,)"
      R"("supportsToolCall":true,"url":%q,"vendor":%q})",
      key, id, name, kURL, vendor);
}

// A row of the toolkit's as an earlier import left it.
std::string Ours(std::string_view id, std::string_view key = kKey) {
  // Without a name or vendor, the marker and the relay URL alone make this row the toolkit's.
  return core::Sprintf(R"({"id":%q,"quorvexToolkitProvider":"quorvex","apiKey":%q,"url":%q})", id,
                       key, kURL);
}

class BuddyTest : public ::testing::Test {
 protected:
  // PATH names an empty "bin" folder until InstallCLI puts a stub there, so no tool on the host
  // machine is found.
  BuddyTest() : m(tmp.path()) {
    m.relayOrigin = std::string(kOrigin);
    m.env.Set("PATH", (tmp / "bin").string());
  }

  // An empty lookup means no desktop application is found.
  Buddy Agent(const std::string& id, BuddyDesktopLookup desktops = {}) {
    return Buddy(id, m.Deps(), std::move(desktops));
  }
  fs::path Home() const { return tmp / "home"; }
  fs::path WorkModels() const { return tmp / "home/.workbuddy/models.json"; }
  fs::path CodeModels() const { return tmp / "home/.codebuddy/models.json"; }
  fs::path CodeSettings() const { return tmp / "home/.codebuddy/settings.json"; }

  // CodeBuddy's command-line tool on the PATH, answering "--version"; its path.
  fs::path InstallCLI(const std::string& name = "codebuddy") {
    // The stub prints "2.10.1", which Detect then reports as the tool's version.
    return testsupport::PutStub(tmp / "bin", name, {"line:2.10.1"});
  }

  std::string Prefix(const fs::path& models) const { return buddyRecordPrefix(models); }

  // Writes ownership entries straight to the record file, as an earlier import would have left
  // them.
  void WriteRecord(const Buddy& agent, const json::StringMap& entries) {
    WriteFileOrDie(*agent.managedSettingsPath(), *json::Encode(entries));
  }
  jsonOwnership Record(const Buddy& agent) {
    // Gives an empty ownership when no record file exists.
    return loadJSONOwnership(*agent.managedSettingsPath()).value_or(jsonOwnership{});
  }

  TempDir tmp;
  testing::Machine m;
};

TEST_F(BuddyTest, AMissingModelsFileIsCreatedInTheClientsOwnForm) {
  struct Case {
    std::string id;
    fs::path file;
    std::string want;
  };
  // WorkBuddy creates a top-level array and CodeBuddy creates {"models": [...]}. kimi-k2's vendor
  // comes from its id, while qwen3 matches no head and has no platform, so it gets "Custom".
  const std::vector<Case> cases = {
      {"workbuddy", WorkModels(),
       "[" + Row("kimi-k2", "Quorvex · kimi-k2", "Kimi") + "," +
           Row("qwen3", "Quorvex · qwen3", "Custom") + "]"},
      {"codebuddy", CodeModels(),
       R"({"models":[)" + Row("kimi-k2", "Quorvex", "Kimi") + "," +
           Row("qwen3", "Quorvex", "Custom") + "]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Buddy agent = Agent(c.id);
    auto outcome = agent.StageImport(kSame, ImportOf({{.id = "kimi-k2"}, {.id = "qwen3"}}));
    ASSERT_TRUE(outcome) << outcome.error().Text();
    // An import that skips nothing gives an empty outcome.
    EXPECT_EQ(*outcome, ImportOutcome{});
    EXPECT_EQ(Decoded(c.file), JSON(c.want));
    const jsonOwnership record = Record(agent);
    const std::string p = Prefix(c.file);
    // The record holds a hash of each row's key and of each vendor it wrote, each under the file's
    // prefix.
    EXPECT_EQ(record.at(p + "key:kimi-k2"), valueHash(std::string(kKey)));
    EXPECT_EQ(record.at(p + "vendor:kimi-k2"), valueHash(std::string("Kimi")));
  }
}

TEST_F(BuddyTest, AFileKeepsTheFormItAlreadyHas) {
  struct Case {
    std::string id;
    fs::path file;
    std::string before;
    std::string want;
  };
  // WorkBuddy's object with a null "models" gets an array there and keeps "theme". CodeBuddy's
  // top-level array stays an array and gains no "availableModels".
  const std::vector<Case> cases = {
      {"workbuddy", WorkModels(), R"({"models": null, "theme": 1})",
       R"({"models":[)" + Row("m1", "Quorvex · m1", "Custom") + R"(],"theme":1})"},
      {"codebuddy", CodeModels(), "[]\n", "[" + Row("m1", "Quorvex", "Custom") + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WriteFileOrDie(c.file, c.before);
    auto outcome = Agent(c.id).StageImport(kSame, ImportOf({{.id = "m1"}}));
    ASSERT_TRUE(outcome) << outcome.error().Text();
    EXPECT_EQ(Decoded(c.file), JSON(c.want));
  }
}

TEST_F(BuddyTest, FilesThatAreNotModelsFilesAreRefusedUntouched) {
  struct Case {
    std::string name;
    std::string content;
    std::string error;
  };
  // Each case is refused before any write. The error text is the file's path, "：", and the reason
  // shown here.
  const std::vector<Case> cases = {
      {"broken", R"({"models": [)", "models.json 无法解析，请检查 JSON 格式"},
      {"an unclosed comment", "[ /* models", "models.json 无法解析，请检查 JSON 格式"},
      {"a string", R"("models")", "models.json 必须是对象或模型数组"},
      {"models an object", R"({"models": {}})", "models 必须是数组"},
      {"available a text", R"({"availableModels": "m1"})", "availableModels 必须是数组"},
      {"available numbers", R"({"availableModels": ["m1", 2]})",
       "availableModels 必须是模型 ID 列表"},
  };
  const Buddy agent = Agent("workbuddy");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(WorkModels(), c.content);
    auto outcome = agent.StageImport(kSame, ImportOf({{.id = "m1"}}));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().Text(), WorkModels().string() + "：" + c.error);
    EXPECT_EQ(ReadFileOrDie(WorkModels()), c.content);
    // The failed import leaves no row and no record, so the status stays "none".
    EXPECT_EQ(agent.Status(), (agents::Status{.State = "none"}));
  }
}

TEST_F(BuddyTest, NewRowsDescribeTheContextWindowByItsSize) {
  struct Case {
    std::int64_t context;
    std::string members;
  };
  // A window of 0 adds no members and 200000 adds maxInputTokens alone. 200001 also adds
  // contextWindow, whose supportedLengths are 200000 and the model's own size.
  const std::vector<Case> cases = {
      {0, ""},
      {200'000, R"("maxInputTokens":200000,)"},
      {200'001, R"("contextWindow":{"defaultLength":200001,"supportedLengths":[200000,200001]},)"
                R"("maxInputTokens":200001,)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    // Each case starts with no file, so the row is always new and written in full.
    fs::remove(WorkModels());
    auto outcome =
        Agent("workbuddy")
            .StageImport(kSame,
                         ImportOf({{.id = "glm-4.6", .contextWindow = c.context, .image = true}}));
    ASSERT_TRUE(outcome) << outcome.error().Text();
    const std::string want = core::Sprintf(
        R"([{"apiKey":%q,%s"id":"glm-4.6","name":"Quorvex · glm-4.6",)"
        R"("quorvexToolkitProvider":"quorvex","supportsImages":true,"supportsToolCall":true,)"
        R"("url":%q,"vendor":"GLM API"}])",
        kKey, c.members, kURL);
    EXPECT_EQ(Decoded(WorkModels()), JSON(want));
  }
}

// The layout of rows appended to and updated in a user's file is fixed by golden files: the
// untouched rows and comments stay byte for byte, an updated row gets only its owned members set
// in place, a new row is laid out like its neighbours.
TEST_F(BuddyTest, ImportsKeepTheFilesLayout) {
  // The want for gpt-5 has no window members although the catalog gives 400000, so that row is
  // updated in place. claude-sonnet-4-5 is new and gets the full Row form. CodeBuddy's "telemetry"
  // and "availableModels" survive.
  struct Case {
    std::string id;
    std::string fixture;
    fs::path file;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"workbuddy", "workbuddy-models.json", WorkModels(),
       R"([{"id":"local-llama","url":"http://127.0.0.1:8080/v1","apiKey":"none","name":"Llama"},)" +
           std::string(R"({"id":"gpt-5","name":"Quorvex · gpt-5","vendor":"OpenAI",)") +
           R"("quorvexToolkitProvider":"quorvex","apiKey":"sk-buddy-0123456789","url":")" +
           std::string(kURL) + R"(","supportsToolCall":true,"supportsImages":false},)" +
           Row("claude-sonnet-4-5", "Quorvex · claude-sonnet-4-5", "Anthropic") + "]"},
      {"codebuddy", "codebuddy-models.json", CodeModels(),
       R"({"availableModels":["local-llama","gpt-5","claude-sonnet-4-5"],"models":[)"
       R"({"id":"local-llama","url":"http://127.0.0.1:8080/v1"},)"
       R"({"id":"gpt-5","name":"Quorvex","vendor":"OpenAI","quorvexToolkitProvider":"quorvex",)"
       R"("apiKey":"sk-buddy-0123456789","url":")" +
           std::string(kURL) + R"(","supportsToolCall":true},)" +
           Row("claude-sonnet-4-5", "Quorvex", "Anthropic") + R"(],"telemetry":false})"},
  };
  const fs::path data = fs::path(QUORVEX_AGENTS_TESTDATA) / "buddy";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WriteFileOrDie(c.file, ReadFileOrDie(data / core::PathFromUtf8(c.fixture)));
    auto outcome = Agent(c.id).StageImport(
        kSame, ImportOf({{.id = "gpt-5", .contextWindow = 400'000, .image = true},
                         {.id = "claude-sonnet-4-5"}}));
    ASSERT_TRUE(outcome) << outcome.error().Text();
    // The golden file takes the fixture's stem, as in "workbuddy-models.imported.json".
    const std::string golden = core::Utf8(core::PathFromUtf8(c.fixture).stem()) + ".imported.json";
    EXPECT_EQ(ReadFileOrDie(c.file), ReadFileOrDie(data / core::PathFromUtf8(golden)));
    EXPECT_EQ(Decoded(c.file), JSON(c.want));
  }
}

TEST_F(BuddyTest, ARowTheUserWroteIsAConflictForWorkBuddyAndARefusalForCodeBuddy) {
  const std::string user = R"({"id": "m1", "url": "https://elsewhere/v1", "apiKey": "sk-user"})";
  const std::string before = "[\n  " + user + "\n]\n";
  WriteFileOrDie(WorkModels(), before);
  const Buddy work = Agent("workbuddy");
  // The revision is the hash of the prefix and the user's row exactly as written in `before`.
  const std::string revision = plan::Hash(Prefix(WorkModels()) + user);

  auto offered = work.StageImport(kSame, ImportOf({{.id = "m1"}, {.id = "m2"}}));
  ASSERT_TRUE(offered) << offered.error().Text();
  // WorkBuddy skips m1 and offers it as a conflict, yet still writes m2.
  EXPECT_EQ(*offered, (ImportOutcome{.SkippedModels = {"m1"},
                                     .ModelConflicts = {{.Model = "m1", .Revision = revision}}}));
  EXPECT_EQ(Decoded(WorkModels()),
            JSON("[" + user + "," + Row("m2", "Quorvex · m2", "Custom") + "]"));

  Import replace = ImportOf({{.id = "m1"}, {.id = "m2"}});
  replace.ReplaceModels = {revision};
  // The file goes back to the user's single row, so the replacement starts where the offer did.
  WriteFileOrDie(WorkModels(), before);
  auto replaced = work.StageImport(kSame, replace);
  ASSERT_TRUE(replaced) << replaced.error().Text();
  // A replaced model is no longer skipped; the outcome keeps only the conflict, marked Replaced.
  EXPECT_EQ(
      *replaced,
      (ImportOutcome{.ModelConflicts = {{.Model = "m1", .Revision = revision, .Replaced = true}}}));
  EXPECT_EQ(Decoded(WorkModels()), JSON("[" + Row("m1", "Quorvex · m1", "Custom") + "," +
                                        Row("m2", "Quorvex · m2", "Custom") + "]"));

  WriteFileOrDie(CodeModels(), before);
  // CodeBuddy refuses the whole import over one clashing row and leaves the file untouched.
  auto refused = Agent("codebuddy").StageImport(kSame, ImportOf({{.id = "m1"}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            CodeModels().string() + "：模型 m1 已存在，请先在客户端处理同名模型");
  EXPECT_EQ(ReadFileOrDie(CodeModels()), before);
}

TEST_F(BuddyTest, EveryModelInConflictLeavesTheFileAndSkipsTheImport) {
  const std::string before = R"([{"id": "m1", "url": "https://elsewhere/v1"}])";
  WriteFileOrDie(WorkModels(), before);
  const Buddy work = Agent("workbuddy");
  auto outcome = work.StageImport(kSame, ImportOf({{.id = "m1"}}));
  ASSERT_TRUE(outcome) << outcome.error().Text();
  // With no model left to import, nothing is staged at all: the file keeps its bytes and no record
  // file appears.
  EXPECT_TRUE(outcome->AllModelsSkipped);
  EXPECT_EQ(outcome->SkippedModels, std::vector<std::string>{"m1"});
  EXPECT_EQ(ReadFileOrDie(WorkModels()), before);
  EXPECT_FALSE(fs::exists(*work.managedSettingsPath()));
}

TEST_F(BuddyTest, DuplicatedIds) {
  const std::string twiceTheirs =
      R"([{"id": "m1", "url": "https://a/v1"}, {"id": "m1", "url": "https://b/v1"}])";
  const std::string twiceOurs = "[" + Ours("m1") + "," + Ours("m1") + "]";
  struct Case {
    std::string name;
    std::string id;
    std::string content;
    std::vector<catalog::Model> models;  // empty for the official restore
    std::string error;                   // "" when the import goes on without the model
  };
  // WorkBuddy skips m1, whose id two user rows share, and still writes m3 without offering a
  // conflict. Two rows of the toolkit's under one id stop both the restore and a CodeBuddy import
  // that would drop them, since m2 is imported and m1 is not.
  const std::vector<Case> cases = {
      {"WorkBuddy skips the model", "workbuddy", twiceTheirs, {{.id = "m1"}, {.id = "m3"}}, ""},
      {"CodeBuddy refuses",
       "codebuddy",
       twiceTheirs,
       {{.id = "m1"}},
       "模型 m1 已存在，请先在客户端处理同名模型"},
      {"restoring a duplicated row of ours",
       "workbuddy",
       twiceOurs,
       {},
       "模型 m1 有重复条目，请先在客户端处理"},
      {"an import dropping a duplicated row of ours",
       "codebuddy",
       twiceOurs,
       {{.id = "m2"}},
       "模型 m1 有重复条目，请先在客户端处理"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Buddy agent = Agent(c.id);
    const fs::path file = c.id == "workbuddy" ? WorkModels() : CodeModels();
    WriteFileOrDie(file, c.content);
    // Runs the import, or the restore when the case has no models, and turns the restore's status
    // into the same result type.
    const core::Result<ImportOutcome> outcome = [&]() -> core::Result<ImportOutcome> {
      if (!c.models.empty()) return agent.StageImport(kSame, ImportOf(c.models));
      auto restored = agent.StageOfficial(kSame, {});
      if (!restored) return std::unexpected(restored.error());
      return ImportOutcome{};
    }();
    // The file stays byte for byte exactly when an error is expected; in the skipping case m3 is
    // added.
    EXPECT_EQ(ReadFileOrDie(file) == c.content, !c.error.empty());
    if (!c.error.empty()) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().Text(), file.string() + "：" + c.error);
      continue;
    }
    ASSERT_TRUE(outcome) << outcome.error().Text();
    EXPECT_EQ(outcome->SkippedModels, std::vector<std::string>{"m1"});
    EXPECT_TRUE(outcome->ModelConflicts.empty());
  }
}

TEST_F(BuddyTest, ASingleModelImportChangesOnlyThatRow) {
  const std::string before = "[" + Ours("m1", "sk-old") + "," + Ours("m2", "sk-old") + "]";
  WriteFileOrDie(WorkModels(), before);
  const Buddy work = Agent("workbuddy");
  const std::vector<catalog::Model> models = {{.id = "m1"}, {.id = "m2"}, {.id = "m3"}};

  // Importing only m2 changes only m2's row to the new key. m1 keeps "sk-old", and m3, though in
  // the catalog, gets no row.
  auto outcome = work.StageImport(kSame, ImportOf(models, "m2", "sk-new"));
  ASSERT_TRUE(outcome) << outcome.error().Text();
  json::Value want = JSON(before);
  json::Array& rows = *want.Get<json::Array>();
  rows[1] = JSON(core::Sprintf(
      R"({"id":"m2","quorvexToolkitProvider":"quorvex","apiKey":"sk-new","url":%q})", kURL));
  EXPECT_EQ(Decoded(WorkModels()), want);

  const std::string now = ReadFileOrDie(WorkModels());
  // A single model missing from the catalog is refused with the file unchanged.
  auto unknown = work.StageImport(kSame, ImportOf(models, "m9"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), WorkModels().string() + "：模型 m9 不在此 Key 的清单中");
  EXPECT_EQ(ReadFileOrDie(WorkModels()), now);
}

TEST_F(BuddyTest, AnImportRemovesTheToolkitsRowsOfModelsNoLongerImported) {
  const std::string user = R"({"id": "mine", "url": "https://elsewhere/v1"})";
  // "gone" is the toolkit's but is not in this import, so it is removed. The user's row stays, and
  // "kept" stays as it was.
  WriteFileOrDie(WorkModels(), "[" + Ours("gone") + "," + user + "," + Ours("kept") + "]");
  auto outcome = Agent("workbuddy").StageImport(kSame, ImportOf({{.id = "kept"}}));
  ASSERT_TRUE(outcome) << outcome.error().Text();
  EXPECT_EQ(Decoded(WorkModels()), JSON("[" + user + "," + Ours("kept") + "]"));
}

TEST(BuddyVendorTest, TheHeadOfTheIdOrThePlatformNamesTheVendor) {
  struct Case {
    std::string id;
    std::string platform;
    std::string want;
  };
  // Cases show what the vendor turns on. The head matches in any case ("Claude-Sonnet-4") and
  // after a slash ("z-ai/glm-4.6"). A head known from the id wins over the platform
  // ("deepseek-chat" with "openai" gives "DeepSeek"). The platform counts only in lower case
  // ("Anthropic" gives "Custom"). "gpt4o" without the hyphen gives "Custom".
  const std::vector<Case> cases = {
      {"openai/gpt-4o", "", "OpenAI"},
      {"o4-mini", "", "OpenAI"},
      {"codex-mini", "", "OpenAI"},
      {"Claude-Sonnet-4", "", "Anthropic"},
      {"gemini-2.5-pro", "", "Google Gemini"},
      {"z-ai/glm-4.6", "", "GLM API"},
      {"grok-4", "", "xAI"},
      {"kimi-k2", "", "Kimi"},
      {"MiniMax-M2", "", "MiniMax"},
      {"deepseek-chat", "openai", "DeepSeek"},
      {"qwen3-coder", "anthropic", "Anthropic"},
      {"qwen3-coder", "zhipu", "GLM API"},
      {"qwen3-coder", "Anthropic", "Custom"},
      {"qwen3-coder", "qwen", "Custom"},
      {"gpt4o", "", "Custom"},
      {"", "", "Custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " / " + c.platform);
    EXPECT_EQ(buddyVendor(c.id, c.platform), c.want);
  }
}

TEST_F(BuddyTest, AVendorTheUserChangedIsKeptAndAnUntouchedOneIsRecomputed) {
  const Buddy work = Agent("workbuddy");
  Import first = ImportOf({{.id = "qwen3"}, {.id = "qwen3-max"}});
  // Neither qwen id has a known head, so both rows get "Anthropic" from the platform.
  first.Platform = "anthropic";
  ASSERT_TRUE(work.StageImport(kSame, first));
  std::string text = ReadFileOrDie(WorkModels());
  const std::string_view written = R"("vendor":"Anthropic")";
  // The first match is row 0's vendor, which the user now renames.
  const std::size_t at = text.find(written);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, written.size(), R"("vendor": "My Qwen")");
  WriteFileOrDie(WorkModels(), text);

  Import second = first;
  second.Platform = "deepseek";
  // Row 0's vendor no longer matches the recorded hash, so it stays. Row 1's still matches, so it
  // is recomputed from the new platform.
  ASSERT_TRUE(work.StageImport(kSame, second));
  const json::Value rows = Decoded(WorkModels());
  EXPECT_EQ(rows.AsArray()->at(0).StringOr("vendor"), "My Qwen");
  EXPECT_EQ(rows.AsArray()->at(1).StringOr("vendor"), "DeepSeek");
}

TEST_F(BuddyTest, LegacyRowsGetTheirLabelsBack) {
  struct Case {
    std::string id;
    fs::path file;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"workbuddy", WorkModels(), "Quorvex · gpt-5"},
      {"codebuddy", CodeModels(), "Quorvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Buddy agent = Agent(c.id);
    // Written before the toolkit marked its rows: known by the recorded key alone.
    WriteFileOrDie(c.file, core::Sprintf(R"([{"id":"gpt-5","url":%q,"apiKey":"sk-old",)"
                                         R"("vendor":"quorvex","name":"Quorvex"}])",
                                         kURL));
    WriteRecord(agent, {{Prefix(c.file) + "key:gpt-5", valueHash(std::string("sk-old"))}});
    ASSERT_TRUE(agent.StageImport(kSame, ImportOf({{.id = "gpt-5"}})));
    const json::Value row = Decoded(c.file).AsArray()->at(0);
    EXPECT_EQ(row.StringOr("vendor"), "OpenAI");
    EXPECT_EQ(row.StringOr("name"), c.name);
    EXPECT_EQ(row.StringOr("apiKey"), kKey);
  }
}

TEST_F(BuddyTest, AvailableModelsTracksOnlyTheIdsTheToolkitAdded) {
  struct Case {
    std::string name;
    std::string before;
    std::string imported;  // the list after the import
  };
  // An absent list stays absent and an empty one stays empty. A present list keeps m1 once and
  // gains m2 at its end.
  const std::vector<Case> cases = {
      {"absent", R"({"models": []})", ""},
      {"empty", R"({"models": [], "availableModels": []})", "[]"},
      {"present", R"({"models": [], "availableModels": ["m1", "theirs"]})",
       R"(["m1","theirs","m2"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Buddy code = Agent("codebuddy");
    WriteFileOrDie(CodeModels(), c.before);
    ASSERT_TRUE(code.StageImport(kSame, ImportOf({{.id = "m1"}, {.id = "m2"}})));
    const json::Value imported = Decoded(CodeModels());
    const json::Value* available = imported.Find("availableModels");
    EXPECT_EQ(available ? *available : json::Value(),
              c.imported.empty() ? json::Value() : JSON(c.imported));

    auto restored = code.StageOfficial(kSame, {});
    ASSERT_TRUE(restored) << restored.error().Text();
    // The restore removes only m2, the id the toolkit added, so each file decodes back to what it
    // was.
    EXPECT_EQ(Decoded(CodeModels()), JSON(c.before));
  }
}

TEST_F(BuddyTest, TheActiveFilesFollowTheInstalledEditions) {
  const fs::path work = tmp / "home/.workbuddy/models.json";
  const fs::path workAI = tmp / "home/.workbuddy-ai/models.json";
  const fs::path code = tmp / "home/.codebuddy/models.json";
  const fs::path cli = tmp / "cli/models.json";
  struct Case {
    std::string name;
    std::string id;
    std::vector<BuddyInstallation> desktops;
    // An empty desktops list means the lookup found nothing. Otherwise there is one entry per
    // description, WorkBuddy or CodeBuddy first and its other edition second.
    std::vector<std::string> runtimeFiles;  // below the home folder
    std::string configDir;
    bool cliInstalled = false;
    bool homeSet = false;
    std::vector<fs::path> active;
  };
  // The cases show that a found edition (any version, even "?") makes its folder active, and that
  // with nothing found WorkBuddy's default file is active. A "device-id" that is a folder is not
  // runtime data. A home root set keeps only the default file, and WORKBUDDY_CONFIG_DIR replaces
  // the first folder only. For CodeBuddy the tool brings in its config folder and the desktop
  // brings in the default folder. A config folder that names the default folder is listed once.
  const std::vector<Case> cases = {
      {"WorkBuddy alone", "workbuddy", {{"1.0", "/w.exe"}, {}}, {}, "", false, false, {work}},
      {"WorkBuddy AI alone", "workbuddy", {{}, {"2.0", ""}}, {}, "", false, false, {workAI}},
      {"both editions",
       "workbuddy",
       {{"1.0", ""}, {"?", ""}},
       {},
       "",
       false,
       false,
       {work, workAI}},
      {"runtime data of both",
       "workbuddy",
       {},
       {".workbuddy/argv.json", ".workbuddy-ai/device-id"},
       "",
       false,
       false,
       {work, workAI}},
      {"runtime data of the AI edition",
       "workbuddy",
       {},
       {".workbuddy-ai/argv.json"},
       "",
       false,
       false,
       {workAI}},
      {"a folder is no runtime data",
       "workbuddy",
       {},
       {".workbuddy-ai/device-id/x"},
       "",
       false,
       false,
       {work}},
      {"a home root set", "workbuddy", {{}, {"2.0", ""}}, {}, "", false, true, {work}},
      {"WORKBUDDY_CONFIG_DIR",
       "workbuddy",
       {{"1.0", ""}, {"2.0", ""}},
       {},
       (tmp / "cli").string(),
       false,
       false,
       {cli, workAI}},
      {"CodeBuddy without a desktop",
       "codebuddy",
       {},
       {},
       (tmp / "cli").string(),
       true,
       false,
       {cli}},
      {"CodeBuddy desktop only",
       "codebuddy",
       {{"1.0", "/c.exe"}, {}},
       {},
       (tmp / "cli").string(),
       false,
       false,
       {code}},
      {"CodeBuddy desktop and tool",
       "codebuddy",
       {{}, {"1.0", ""}},
       {},
       (tmp / "cli").string(),
       true,
       false,
       {cli, code}},
      {"CODEBUDDY_CONFIG_DIR is the default folder",
       "codebuddy",
       {{"1.0", ""}},
       {},
       (tmp / "home/.codebuddy/").string(),
       false,
       false,
       {code}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own root and Machine, so environment variables and stubs do not carry
    // over to the next case.
    TempDir root;
    testing::Machine machine(root.path());
    machine.env.Set("PATH", (root / "bin").string());
    if (c.cliInstalled) {
      testsupport::PutStub(root / "bin", "cbc", {});
    }
    for (const std::string& file : c.runtimeFiles)
      WriteFileOrDie(root / "home" / core::PathFromUtf8(file), "{}");
    // Paths written against the fixture's tmp are moved under this case's root.
    auto rebase = [&](const fs::path& p) { return root.path() / p.lexically_relative(tmp.path()); };
    if (!c.configDir.empty()) {
      machine.env.Set(c.id == "workbuddy" ? "WORKBUDDY_CONFIG_DIR" : "CODEBUDDY_CONFIG_DIR",
                      core::Utf8(rebase(core::PathFromUtf8(c.configDir))));
    }
    Buddy agent(c.id, machine.Deps(), [&] { return c.desktops; });
    if (c.homeSet) agent.Home = (root / "home").string();
    std::vector<fs::path> want;
    for (const fs::path& p : c.active) want.push_back(rebase(p));
    EXPECT_EQ(agent.configFiles(true).value_or(std::vector<fs::path>{}), want);
  }
}

TEST_F(BuddyTest, TheOfficialRestoreLooksAtEveryEditionsFile) {
  const fs::path workAI = tmp / "home/.workbuddy-ai/models.json";
  WriteFileOrDie(WorkModels(), "[" + Ours("m1") + "]");
  WriteFileOrDie(workAI, "[" + Ours("m2") + "]");
  const Buddy work = Agent("workbuddy");
  // Asked for every file, the adapter lists both WorkBuddy editions, whether installed or not.
  EXPECT_EQ(work.configFiles(false).value_or(std::vector<fs::path>{}),
            (std::vector<fs::path>{WorkModels(), workAI}));
  ASSERT_TRUE(work.StageOfficial(kSame, {}));
  EXPECT_EQ(Decoded(WorkModels()), JSON("[]"));
  EXPECT_EQ(Decoded(workAI), JSON("[]"));
}

TEST_F(BuddyTest, DetectionNamesTheEditionsFile) {
  const fs::path workAI = tmp / "home/.workbuddy-ai/models.json";
  const Buddy work = Agent("workbuddy", [] {
    return std::vector<BuddyInstallation>{{"1.2", ""}, {"3.4", "/apps/WorkBuddy AI.exe"}};
  });
  // The AI edition is the found one with an executable, so Detect reports it and names its models
  // file.
  EXPECT_EQ(work.Detect(core::Context::Background()),
            (Detection{.Installed = true,
                       .Desktop = "3.4",
                       .DesktopPath = "/apps/WorkBuddy AI.exe",
                       .Config = workAI.string()}));
  // Without a desktop, nothing is installed, yet the default file is still named.
  EXPECT_EQ(Agent("workbuddy").Detect(core::Context::Background()),
            (Detection{.Config = WorkModels().string()}));

  m.env.Set("CODEBUDDY_CONFIG_DIR", (tmp / "cli").string());
  const auto desktop = [] { return std::vector<BuddyInstallation>{{"?", ""}, {"0.9", "/cb.exe"}}; };
  // The desktop with an executable is chosen over the one with "?". Without the tool, the config
  // folder variable does not change the file named.
  EXPECT_EQ(Agent("codebuddy", desktop).Detect(core::Context::Background()),
            (Detection{.Installed = true,
                       .Desktop = "0.9",
                       .DesktopPath = "/cb.exe",
                       .Config = CodeModels().string()}));
  const fs::path tool = InstallCLI();
  const Detection withTool = Agent("codebuddy", desktop).Detect(core::Context::Background());
  // With the tool on PATH, its stubbed version is reported and the config folder variable's file
  // is named.
  EXPECT_EQ(withTool, (Detection{.Installed = true,
                                 .Version = "2.10.1",
                                 .Path = tool.string(),
                                 .Desktop = "0.9",
                                 .DesktopPath = "/cb.exe",
                                 .Config = (tmp / "cli/models.json").string()}));
}

TEST_F(BuddyTest, CodeBuddysDefaultModelIsImportedAndRestored) {
  struct Case {
    std::string name;
    std::string before;      // "" for no settings file
    std::string userChange;  // the model the user picks after the import, "" for none
    std::string restored;    // the settings after the official restore
  };
  // The restore brings back the model set before the first import. When there was no file or a
  // null model, the restore leaves an empty object. A model the user picked after the import
  // stays.
  const std::vector<Case> cases = {
      {"an earlier model comes back", R"({"model": "user-model", "theme": "dark"})", "",
       R"({"model":"user-model","theme":"dark"})"},
      {"no earlier model", "", "", "{}"},
      {"a null model", R"({"model": null})", "", "{}"},
      {"the user's own change stays", R"({"model": "user-model"})", "mine", R"({"model":"mine"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    testing::Machine machine(root.path());
    machine.relayOrigin = std::string(kOrigin);
    Buddy code("codebuddy", machine.Deps());
    code.Home = (root / "home").string();
    const fs::path settings = root / "home/.codebuddy/settings.json";
    if (!c.before.empty()) WriteFileOrDie(settings, c.before);
    const std::vector<catalog::Model> models = {{.id = "m1"}, {.id = "m2"}};

    // The first import changes the model to m1 and remembers "user-model". The second one changes
    // it to m2 and keeps the first remembered value.
    ASSERT_TRUE(code.StageImport(kSame, ImportOf(models, "m1")));
    EXPECT_EQ(Decoded(settings).StringOr("model"), "m1");
    // A second import of another model still remembers what the user had first.
    ASSERT_TRUE(code.StageImport(kSame, ImportOf(models, "m2")));
    EXPECT_EQ(Decoded(settings).StringOr("model"), "m2");
    EXPECT_EQ(code.Status().Model, "m2");
    if (!c.userChange.empty()) {
      WriteFileOrDie(settings, core::Sprintf(R"({"model": %q})", c.userChange));
    }
    auto restored = code.StageOfficial(kSame, {});
    ASSERT_TRUE(restored) << restored.error().Text();
    EXPECT_EQ(Decoded(settings), JSON(c.restored));
    // A full restore leaves no ownership record behind.
    EXPECT_FALSE(fs::exists(*code.managedSettingsPath()));
  }
}

TEST_F(BuddyTest, CodeBuddysSettingsMustHoldAStringModel) {
  struct Case {
    std::string content;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"[]", "CodeBuddy 的 settings.json 必须是 JSON 对象"},
      {"{", "CodeBuddy 的 settings.json 必须是 JSON 对象"},
      {R"({"model": 1})", "CodeBuddy 的默认模型必须是字符串"},
  };
  // With the "cbc" tool installed, the default folder's settings are in play and are checked
  // before anything is written.
  InstallCLI("cbc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFileOrDie(CodeSettings(), c.content);
    auto outcome = Agent("codebuddy").StageImport(kSame, ImportOf({{.id = "m1"}}, "m1"));
    ASSERT_FALSE(outcome);
    // These errors carry no path prefix, unlike the models file's errors.
    EXPECT_EQ(outcome.error().Text(), c.error);
    EXPECT_FALSE(fs::exists(CodeModels()));
  }
}

// Without the tool and without a Home, only the desktop IDE uses the folder, so the models file is
// written and settings.json keeps its bytes.
TEST_F(BuddyTest, TheDefaultModelIsLeftAloneWhenOnlyTheDesktopIDEReadsTheFolder) {
  WriteFileOrDie(CodeSettings(), R"({"model": "user-model"})");
  ASSERT_TRUE(Agent("codebuddy").StageImport(kSame, ImportOf({{.id = "m1"}}, "m1")));
  EXPECT_EQ(ReadFileOrDie(CodeSettings()), R"({"model": "user-model"})");
  EXPECT_TRUE(fs::exists(CodeModels()));
}

TEST_F(BuddyTest, TheOfficialRestoreWithoutARecordRemovesTheMarkedRows) {
  const std::string user = R"({"id": "mine", "url": "https://elsewhere/v1"})";
  WriteFileOrDie(WorkModels(), "[" + Ours("m1") + "," + user + "]");
  const Buddy work = Agent("workbuddy");
  // No record exists, so only the marker identifies the toolkit's row.
  ASSERT_FALSE(fs::exists(*work.managedSettingsPath()));
  auto restored = work.StageOfficial(kSame, {});
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_EQ(Decoded(WorkModels()), JSON("[" + user + "]"));
}

TEST_F(BuddyTest, AnUnknownOrRelativeHomeFolderFindsNothingAndStagesNothing) {
  struct Case {
    std::string name;
    fs::path userHome;
    std::string homeRoot;
  };
  // No home, a relative home, and a relative home root over an absolute home all fail alike.
  const std::vector<Case> cases = {
      {"no home folder", "", ""},
      {"a relative home folder", "home", ""},
      {"a relative home root", tmp.path(), "rel/home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeFolders folders(c.userHome);
    const Deps deps{.env = m.env,
                    .folders = folders,
                    .tools = m.tools,
                    .clock = m.clock,
                    .fs = platform::Fs(),
                    .relayOrigin = std::string(kOrigin)};
    for (const std::string id : {"workbuddy", "codebuddy"}) {
      SCOPED_TRACE(id);
      Buddy agent(id, deps, [] { return std::vector<BuddyInstallation>{{"1.0", "/a.exe"}}; });
      agent.Home = c.homeRoot;
      auto imported = agent.StageImport(kSame, ImportOf({{.id = "m1"}}));
      ASSERT_FALSE(imported);
      EXPECT_EQ(imported.error().Text(), "找不到用户主目录");
      EXPECT_FALSE(agent.StageOfficial(kSame, {}));
      EXPECT_FALSE(agent.managedSettingsPath());
      EXPECT_EQ(agent.Status(), (agents::Status{.State = "none"}));
      // Detection finds nothing even though the desktop lookup reports an installation.
      EXPECT_EQ(agent.Detect(core::Context::Background()), Detection{});
    }
  }
  // Nothing was created under the working folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / ".workbuddy"));
}

TEST_F(BuddyTest, AConfigFolderVariableMustNameAnAbsoluteFolder) {
  // A relative value is refused before any write.
  m.env.Set("WORKBUDDY_CONFIG_DIR", "relative/workbuddy");
  const Buddy work = Agent("workbuddy");
  auto imported = work.StageImport(kSame, ImportOf({{.id = "m1"}}));
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().Text(), "WORKBUDDY_CONFIG_DIR 必须是绝对路径");
  EXPECT_EQ(work.Status(), (agents::Status{.State = "none"}));

  // A leading "~" is resolved against the home folder, and the AI edition's default file stays in
  // the list.
  m.env.Set("WORKBUDDY_CONFIG_DIR", "~/wb");
  EXPECT_EQ(
      work.configFiles(false).value_or(std::vector<fs::path>{}),
      (std::vector<fs::path>{tmp / "home/wb/models.json", tmp / "home/.workbuddy-ai/models.json"}));
}

TEST_F(BuddyTest, StatusReportsTheToolkitsRowOfTheModelAsked) {
  const Buddy work = Agent("workbuddy");
  const std::string p = Prefix(WorkModels());
  WriteFileOrDie(WorkModels(), "[" + Ours("m1", "sk-one") + "," + Ours("m2", "sk-two") + "]");
  // The client rewrote m2's key: the row is still the toolkit's, its key no longer verifiable.
  WriteRecord(work, {{p + "key:m1", valueHash(std::string("sk-one"))},
                     {p + "key:m2", valueHash(std::string("sk-other"))}});
  const agents::Status m1{.State = "ours", .BaseURL = std::string(kURL), .Key = "sk-one"};
  const agents::Status m2{.State = "ours", .BaseURL = std::string(kURL), .KeyUnavailable = true};
  const agents::Status none{.State = "none"};
  // An empty model picks m1. An unknown model gives "none", or with fallback the status of any row
  // of the toolkit's, here m1.
  EXPECT_EQ(work.modelStatus("", false), m1);
  EXPECT_EQ(work.modelStatus("m2", false), m2);
  EXPECT_EQ(work.modelStatus("m9", false), none);
  EXPECT_EQ(work.modelStatus("m9", true), m1);
  EXPECT_EQ(work.Status(), m1);

  // WorkBuddy's status follows the model of its recorded single-model import.
  RecordMap records;
  records["workbuddy"] = {.Reason = "import", .Import = ImportSnapshot{.SingleModel = "m2"}};
  // The manager's records name m2 as the single model, so Status() now reports m2's row.
  WriteFileOrDie(tmp / "data/records.json", *EncodeRecords(records));
  EXPECT_EQ(work.Status(), m2);
}

TEST_F(BuddyTest, OwnershipNeedsTheRelayURLAndAMarkOrARecordedKey) {
  const std::string p = "prefix:";
  jsonOwnership record;
  record[p + "key:m1"] = valueHash(std::string("sk-1"));
  struct Case {
    std::string name;
    std::string row;
    bool ours;
  };
  // The relay URL is needed in every case. Beyond it, the marker, a matching recorded key, or a
  // recorded id with the legacy vendor makes a row the toolkit's. Another key, or an id with no
  // record, does not.
  const std::vector<Case> cases = {
      {"marked", Ours("x"), true},
      {"marked but elsewhere",
       R"({"id":"x","quorvexToolkitProvider":"quorvex","url":"https://a/v1"})", false},
      {"recorded key", core::Sprintf(R"({"id":"m1","apiKey":"sk-1","url":%q})", kURL), true},
      {"recorded with the legacy vendor",
       core::Sprintf(R"({"id":"m1","apiKey":"sk-2","vendor":"quorvex","url":%q})", kURL), true},
      {"another key", core::Sprintf(R"({"id":"m1","apiKey":"sk-2","url":%q})", kURL), false},
      {"not recorded", core::Sprintf(R"({"id":"m2","apiKey":"sk-1","url":%q})", kURL), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buddyOwns(JSON(c.row), p, record, kOrigin), c.ours);
  }
}

}  // namespace
}  // namespace quorvex::agents
