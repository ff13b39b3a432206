#include "agents/claude_code.h"

#include <gtest/gtest.h>

#include <future>

#include "agents/json_ownership.h"
#include "agents/manager_testing.h"
#include "core/path.h"
#include "edit/json.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "plan/apply.h"
#include "plan/stage.h"
#include "platform/fake/environment.h"
#include "proc/proc.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::agents {
namespace {

using namespace detail;

namespace fs = std::filesystem;
using catalog::Model;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

constexpr std::int64_t kOneMillion = 1'000'000;
constexpr std::string_view kKey = "sk-relay-0123456789abcdef";

Import MakeImport(std::string model, std::vector<Model> models,
                  std::string key = std::string(kKey)) {
  return Import{.Key = std::move(key),
                .Model = std::move(model),
                .Catalog = std::make_shared<const catalog::Catalog>(
                    catalog::Catalog{.models = std::move(models)})};
}

// The text at a dotted path of a JSON-with-comments file; "<absent>" when it is not there.
std::string At(const fs::path& file, std::string_view path) {
  const std::string plain = json::ToJSON(ReadFileOrDie(file));
  auto found = json::Query(plain, path);
  return found ? found->Text() : "<absent>";
}

const std::vector<Model> kClaudeModels = {
    {.id = "claude-opus-4-1", .name = "Claude Opus 4.1", .contextWindow = 200'000},
    {.id = "claude-sonnet-4-5", .name = "", .contextWindow = kOneMillion},
    {.id = "claude-haiku-4-5", .name = "Claude Haiku 4.5", .contextWindow = 200'000},
};

class ClaudeCodeTest : public ::testing::Test {
 protected:
  ClaudeCodeTest() : machine(tmp.path()), agent(machine.Deps()) {}

  fs::path Settings() const { return tmp / "home/.claude/settings.json"; }
  fs::path State() const { return tmp / "home/.claude.json"; }
  fs::path Ownership() const { return *agent.managedSettingsPath(); }
  jsonOwnership Record() const { return *loadJSONOwnership(Ownership()); }

  core::Result<std::vector<plan::Change>> StageImport(const Import& import) const {
    return testing::StagedImport(agent, import, Internal());
  }
  core::Result<std::vector<plan::Change>> StageOfficial(const Baselines& baselines = {}) const {
    return plan::Stage(
        [&](const plan::Redirect& stage) { return agent.StageOfficial(stage, baselines); },
        Internal());
  }
  // The ownership file, as the manager stages it; none while its path cannot be had.
  std::vector<fs::path> Internal() const {
    auto path = agent.managedSettingsPath();
    return path ? std::vector<fs::path>{*path} : std::vector<fs::path>{};
  }
  static void Apply(const core::Result<std::vector<plan::Change>>& changes) {
    ASSERT_TRUE(changes) << changes.error().Text();
    ASSERT_TRUE(plan::Apply(plan::Plan{.Changes = *changes}, {}));
  }
  void ImportNow(const Import& import) const { Apply(StageImport(import)); }
  // The settings of a fresh import, with `from` then changed to `to` as by the user's hand.
  std::string ImportThenEdit(std::string_view from, std::string_view to) const {
    fs::remove(Settings());
    ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
    std::string text = ReadFileOrDie(Settings());
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    WriteFileOrDie(Settings(), text);
    return text;
  }
  // The baseline map as the manager builds it from a first backup of `content`.
  Baselines BaselineOf(std::string content) const {
    return {{plan::Clean(Settings()).string(), std::move(content)}};
  }

  TempDir tmp;
  testing::Machine machine;
  platform::fake::FakeEnvironment& env = machine.env;
  ClaudeCode agent;
};

TEST_F(ClaudeCodeTest, MapsTheTiersAndMarksMillionTokenModels) {
  struct Case {
    std::string name;
    std::vector<Model> models;
    std::string selected;
    std::string model, opus, sonnet, haiku, fable;
  };
  const std::vector<Case> cases = {
      {"a 1M sonnet is the sonnet alias with the whole window", kClaudeModels, "claude-sonnet-4-5",
       "sonnet[1m]", "claude-opus-4-1", "claude-sonnet-4-5[1m]", "claude-haiku-4-5",
       "claude-sonnet-4-5[1m]"},
      {"a model without tier names fills every tier the catalog leaves open",
       {{.id = "gpt-5", .contextWindow = 400'000}, {.id = "claude-opus-4-1"}},
       "gpt-5",
       "gpt-5",
       "claude-opus-4-1",
       "gpt-5",
       "gpt-5",
       "gpt-5"},
      {"a 1M model without tier names is named with the mark",
       {{.id = "gemini-2.5-pro", .contextWindow = kOneMillion}},
       "gemini-2.5-pro",
       "gemini-2.5-pro[1m]",
       "gemini-2.5-pro[1m]",
       "gemini-2.5-pro[1m]",
       "gemini-2.5-pro[1m]",
       "gemini-2.5-pro[1m]"},
      {"of two opus models the first in catalog order takes the tier",
       {{.id = "claude-opus-4-1"}, {.id = "claude-opus-4-5"}, {.id = "claude-sonnet-4-5"}},
       "claude-sonnet-4-5",
       "sonnet",
       "claude-opus-4-1",
       "claude-sonnet-4-5",
       "claude-sonnet-4-5",
       "claude-sonnet-4-5"},
      {"a selected opus model wins its tier over an earlier one",
       {{.id = "claude-opus-4-1"}, {.id = "Claude-Opus-4-5"}},
       "Claude-Opus-4-5",
       "opus",
       "Claude-Opus-4-5",
       "Claude-Opus-4-5",
       "Claude-Opus-4-5",
       "Claude-Opus-4-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportNow(MakeImport(c.selected, c.models));
    EXPECT_EQ(At(Settings(), "model"), c.model);
    EXPECT_EQ(At(Settings(), "env.ANTHROPIC_DEFAULT_OPUS_MODEL"), c.opus);
    EXPECT_EQ(At(Settings(), "env.ANTHROPIC_DEFAULT_SONNET_MODEL"), c.sonnet);
    EXPECT_EQ(At(Settings(), "env.ANTHROPIC_DEFAULT_HAIKU_MODEL"), c.haiku);
    EXPECT_EQ(At(Settings(), "env.ANTHROPIC_DEFAULT_FABLE_MODEL"), c.fable);
    EXPECT_EQ(At(Settings(), "env.ANTHROPIC_SMALL_FAST_MODEL"), c.haiku);
  }
}

TEST_F(ClaudeCodeTest, ImportsIntoACommentedFileAndRecordsEveryValueItWrote) {
  const std::string original = R"({
  // my own settings
  "theme": "dark", /* kept */
  "env": {
    "BASH_DEFAULT_TIMEOUT_MS": "120000",
  },
}
)";
  WriteFileOrDie(Settings(), original);
  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));

  const std::string text = ReadFileOrDie(Settings());
  EXPECT_NE(text.find("// my own settings"), std::string::npos);
  EXPECT_NE(text.find("\"theme\": \"dark\", /* kept */"), std::string::npos);
  EXPECT_EQ(At(Settings(), "env.BASH_DEFAULT_TIMEOUT_MS"), "120000");
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_BASE_URL"), RelayAPIOrigin());
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_AUTH_TOKEN"), kKey);
  EXPECT_EQ(At(Settings(), "env.CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), "1");
  EXPECT_EQ(At(Settings(), "model"), "opus");
  EXPECT_EQ(At(Settings(), "modelPicker.replaceBuiltInOptions"), "true");
  EXPECT_EQ(At(Settings(), "modelPicker.options.0.label"), "Claude Opus 4.1");
  EXPECT_EQ(At(Settings(), "modelPicker.options.1.label"), "claude-sonnet-4-5");
  EXPECT_EQ(At(Settings(), "modelPicker.options.1.model"), "claude-sonnet-4-5[1m]");
  EXPECT_EQ(At(Settings(), "modelPicker.options.2.description"), "Quorvex");

  const std::string plain = json::ToJSON(ReadFileOrDie(Settings()));
  const jsonOwnership record = Record();
  std::vector<std::string> written = {"model", "modelPicker"};
  for (const std::string& name : claudeOwnedEnv()) written.push_back("env." + name);
  EXPECT_EQ(record.size(), written.size());
  for (const std::string& path : written) EXPECT_TRUE(record.matches(path, plain)) << path;

  EXPECT_EQ(At(State(), "hasCompletedOnboarding"), "true");
}

TEST_F(ClaudeCodeTest, PointsAtTheRelayOriginItIsGiven) {
  machine.relayOrigin = "http://127.0.0.1:4100";
  const ClaudeCode local(machine.Deps());
  const Import import = MakeImport("claude-opus-4-1", kClaudeModels);
  Apply(plan::Stage(
      [&](const plan::Redirect& stage) -> core::Status {
        auto outcome = local.StageImport(stage, import);
        if (!outcome) return std::unexpected(outcome.error());
        EXPECT_EQ(*outcome, ImportOutcome{});
        return core::Ok();
      },
      Internal()));
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_BASE_URL"), "http://127.0.0.1:4100");
  EXPECT_EQ(local.Status().State, "ours");
  EXPECT_EQ(agent.Status().State, "other") << "the built-in relay is another host";
}

TEST_F(ClaudeCodeTest, LeavesAnOnboardingFlagTheUserHasAlone) {
  for (std::string flag : {"false", "null"}) {
    const std::string state = "{\"numStartups\": 3, \"hasCompletedOnboarding\": " + flag + "}\n";
    WriteFileOrDie(State(), state);
    ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
    EXPECT_EQ(ReadFileOrDie(State()), state);
  }
}

TEST_F(ClaudeCodeTest, KeepsAPickerTheUserWroteAndReplacesItsOwn) {
  const std::string userPicker = R"({"options": [{"model": "mine"}]})";
  WriteFileOrDie(Settings(), "{\"modelPicker\": " + userPicker + "}\n");
  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
  EXPECT_NE(ReadFileOrDie(Settings()).find(userPicker), std::string::npos);
  EXPECT_FALSE(Record().contains("modelPicker"));

  fs::remove(Settings());
  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
  ASSERT_EQ(At(Settings(), "modelPicker.options.2.model"), "claude-haiku-4-5");
  ImportNow(MakeImport("gpt-5", {{.id = "gpt-5"}}));
  EXPECT_EQ(At(Settings(), "modelPicker.options.0.model"), "gpt-5");
  EXPECT_EQ(At(Settings(), "modelPicker.options.1"), "<absent>");
  EXPECT_TRUE(Record().matches("modelPicker", json::ToJSON(ReadFileOrDie(Settings()))));
}

TEST_F(ClaudeCodeTest, DropsOverridingMembersAndPutsBackOnlyThoseStillAbsent) {
  const std::string original = R"({
  "model": "claude-sonnet-4-5",
  "env": {
    "ANTHROPIC_API_KEY": "sk-ant-own",
    "CLAUDE_CODE_USE_BEDROCK": "1",
    "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME": "Opus",
    "AWS_REGION": "us-east-1"
  }
}
)";
  WriteFileOrDie(Settings(), original);
  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
  for (std::string name :
       {"ANTHROPIC_API_KEY", "CLAUDE_CODE_USE_BEDROCK", "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME"}) {
    EXPECT_EQ(At(Settings(), "env." + name), "<absent>") << name;
    EXPECT_EQ(Record().at("env." + name), "") << name;
  }
  EXPECT_FALSE(Record().contains("env.CLAUDE_CODE_USE_VERTEX"));
  EXPECT_EQ(At(Settings(), "env.AWS_REGION"), "us-east-1");

  // The user puts one of them back by hand before restoring: that value is theirs.
  const std::string imported = ReadFileOrDie(Settings());
  const std::string marker = "\"AWS_REGION\"";
  std::string edited = imported;
  edited.insert(edited.find(marker), "\"ANTHROPIC_DEFAULT_OPUS_MODEL_NAME\": \"Mine\",\n    ");
  WriteFileOrDie(Settings(), edited);

  Apply(StageOfficial(BaselineOf(original)));
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_API_KEY"), "sk-ant-own");
  EXPECT_EQ(At(Settings(), "env.CLAUDE_CODE_USE_BEDROCK"), "1");
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_DEFAULT_OPUS_MODEL_NAME"), "Mine");
  EXPECT_EQ(At(Settings(), "model"), "claude-sonnet-4-5");
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_BASE_URL"), "<absent>");
  EXPECT_EQ(At(Settings(), "modelPicker"), "<absent>");
  EXPECT_FALSE(fs::exists(Ownership()));
}

TEST_F(ClaudeCodeTest, OfficialRestoreTakesBackExactlyTheImport) {
  const std::string original =
      ReadFileOrDie(fs::path(QUORVEX_AGENTS_TESTDATA) / "claude" / "settings.json");
  WriteFileOrDie(Settings(), original);
  WriteFileOrDie(State(), "{\"numStartups\": 3}\n");
  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
  ImportNow(MakeImport("claude-haiku-4-5", kClaudeModels));
  Apply(StageOfficial(BaselineOf(original)));
  EXPECT_EQ(ReadFileOrDie(Settings()), original);
  EXPECT_EQ(At(State(), "hasCompletedOnboarding"), "true");
}

TEST_F(ClaudeCodeTest, OfficialRestoreWithoutBaselineDeletesTheModelAndRestoresNothing) {
  WriteFileOrDie(Settings(),
                 R"({"model": "claude-sonnet-4-5", "env": {"ANTHROPIC_API_KEY": "k"}})");
  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
  Apply(StageOfficial());
  EXPECT_EQ(At(Settings(), "model"), "<absent>");
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_API_KEY"), "<absent>");
  EXPECT_EQ(At(Settings(), "env"), "{}");
}

TEST_F(ClaudeCodeTest, OfficialRestoreKeepsWhatTheUserChangedSinceTheImport) {
  WriteFileOrDie(Settings(), R"({"model": "claude-sonnet-4-5"})");
  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
  std::string text = ReadFileOrDie(Settings());
  const std::string from = "\"model\": \"opus\"";
  ASSERT_NE(text.find(from), std::string::npos) << text;
  text.replace(text.find(from), from.size(), "\"model\": \"haiku\"");
  WriteFileOrDie(Settings(), text);

  Apply(StageOfficial(BaselineOf(R"({"model": "claude-sonnet-4-5"})")));
  EXPECT_EQ(At(Settings(), "model"), "haiku");
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_AUTH_TOKEN"), "<absent>");
}

TEST_F(ClaudeCodeTest, RefusesTheOfficialRestoreAfterTheConnectionWasEditedByHand) {
  struct Case {
    std::string name;
    std::string from, to;
  };
  const std::string origin(RelayAPIOrigin());
  const std::vector<Case> cases = {
      {"token", std::string(kKey), "sk-typed-by-hand"},
      {"address", "\"" + origin + "\"", "\"" + origin + "/v1\""},
      {"vendor key beside the token", "\"ANTHROPIC_AUTH_TOKEN\"",
       "\"ANTHROPIC_API_KEY\": \"sk-ant\", \"ANTHROPIC_AUTH_TOKEN\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ImportThenEdit(c.from, c.to);
    const std::string record = ReadFileOrDie(Ownership());

    auto changes = StageOfficial();
    ASSERT_FALSE(changes);
    EXPECT_TRUE(changes.error().Is(errClaudeConnectionChanged));
    EXPECT_EQ(changes.error().Text(),
              "Claude Code 的连接设置与工具箱写入记录不一致，请检查地址和凭据后再恢复官方登录");
    EXPECT_EQ(ReadFileOrDie(Settings()), text);
    EXPECT_EQ(ReadFileOrDie(Ownership()), record);
  }
}

// A re-import stops, as the official restore does, where the connection the toolkit wrote was
// changed by hand; a first import takes over whatever the settings held.
TEST_F(ClaudeCodeTest, RefusesTheReImportAfterTheConnectionWasEditedByHand) {
  struct Case {
    std::string name;
    std::string from, to;
    std::string path;
  };
  const std::string origin(RelayAPIOrigin());
  const std::vector<Case> cases = {
      {"address", "\"" + origin + "\"", "\"https://relay.internal.example\"",
       "env.ANTHROPIC_BASE_URL"},
      {"token", std::string(kKey), "sk-typed-by-hand", "env.ANTHROPIC_AUTH_TOKEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ImportThenEdit(c.from, c.to);
    const std::string record = ReadFileOrDie(Ownership());

    auto changes = StageImport(MakeImport("claude-haiku-4-5", kClaudeModels, "sk-relay-other-key"));
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().Text(),
              core::Utf8(Settings()) + " 中的 " + c.path +
                  " 已手动修改，与工具箱写入的不同：请把它改回工具箱写入的值或删除这一项，"
                  "或在「备份」里还原一份备份，然后重试");
    EXPECT_EQ(ReadFileOrDie(Settings()), text);
    EXPECT_EQ(ReadFileOrDie(Ownership()), record);
  }

  fs::remove(Settings());
  fs::remove(Ownership());
  WriteFileOrDie(Settings(), R"({"env": {"ANTHROPIC_BASE_URL": "https://api.example"}})");
  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
  EXPECT_EQ(At(Settings(), "env.ANTHROPIC_BASE_URL"), origin);
}

TEST_F(ClaudeCodeTest, OfficialRestoreOfSettingsNotPointingAtTheRelayChangesNothing) {
  auto missing = StageOfficial();
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  WriteFileOrDie(Ownership(), R"({"model":"stale"})");
  WriteFileOrDie(
      Settings(),
      R"({"model": "opus", "env": {"ANTHROPIC_BASE_URL": "https://api.anthropic.com"}})");
  auto other = StageOfficial();
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());
}

TEST_F(ClaudeCodeTest, StatusReadsTheModelBehindATierAlias) {
  struct Case {
    std::string name;
    std::string settings;
    agents::Status want;
  };
  const std::string origin(RelayAPIOrigin());
  const std::vector<Case> cases = {
      {"a 1M alias names its tier's model without the mark",
       R"({"model": "opus[1m]", "env": {"ANTHROPIC_BASE_URL": ")" + origin +
           R"(", "ANTHROPIC_AUTH_TOKEN": "sk-t", "ANTHROPIC_DEFAULT_OPUS_MODEL": "claude-opus-4-1[1m]"}})",
       {.State = "ours", .BaseURL = origin, .Model = "claude-opus-4-1", .Key = "sk-t"}},
      {"a plain 1M model loses the mark; comments and trailing commas are fine",
       "{\n  // mine\n  \"model\": \"gemini-2.5-pro[1m]\",\n  \"env\": {\"ANTHROPIC_BASE_URL\": "
       "\"https://proxy.example/\", \"ANTHROPIC_API_KEY\": \"sk-a\",},\n}\n",
       {.State = "other",
        .BaseURL = "https://proxy.example/",
        .Model = "gemini-2.5-pro",
        .Key = "sk-a"}},
      {"an alias without its tier member stays the alias",
       R"({"model": "sonnet[1m]"})",
       {.State = "none", .Model = "sonnet"}},
      {"no file", "", {.State = "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Settings());
    if (!c.settings.empty()) WriteFileOrDie(Settings(), c.settings);
    EXPECT_EQ(agent.Status(), c.want);
  }
}

TEST_F(ClaudeCodeTest, StatusAfterAnImportNamesTheSelectedModel) {
  ImportNow(MakeImport("claude-sonnet-4-5", kClaudeModels));
  EXPECT_EQ(agent.Status(), (agents::Status{.State = "ours",
                                            .BaseURL = std::string(RelayAPIOrigin()),
                                            .Model = "claude-sonnet-4-5",
                                            .Key = std::string(kKey)}));
}

TEST_F(ClaudeCodeTest, FollowsTheConfigurationFolderVariable) {
  env.Set("CLAUDE_CONFIG_DIR", " ~/work-claude ");
  EXPECT_EQ(*agent.settings(), tmp / "home/work-claude/settings.json");
  EXPECT_EQ(*agent.state(), tmp / "home/work-claude/.claude.json");
  EXPECT_TRUE(agent.Secret(tmp / "home/work-claude/./settings.json"));
  EXPECT_FALSE(agent.Secret(tmp / "home/work-claude/.claude.json"));
  EXPECT_FALSE(agent.Secret(Settings()));
  const fs::path ownership = *agent.managedSettingsPath();
  EXPECT_EQ(ownership, ownershipPathInDir(tmp / "data", "claude-settings",
                                          tmp / "home/work-claude/settings.json"));

  ImportNow(MakeImport("claude-opus-4-1", kClaudeModels));
  EXPECT_EQ(At(tmp / "home/work-claude/settings.json", "model"), "opus");
  EXPECT_EQ(At(tmp / "home/work-claude/.claude.json", "hasCompletedOnboarding"), "true");
  EXPECT_FALSE(fs::exists(Settings()));

  ClaudeCode rooted(machine.Deps());
  rooted.Home = (tmp / "root").string();
  EXPECT_EQ(*rooted.settings(), tmp / "root/.claude/settings.json");
  EXPECT_EQ(*rooted.state(), tmp / "root/.claude.json");
}

TEST_F(ClaudeCodeTest, RefusesARelativeConfigurationFolder) {
  env.Set("CLAUDE_CONFIG_DIR", "claude-config");
  auto changes = StageImport(MakeImport("claude-opus-4-1", kClaudeModels));
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().Text(), "CLAUDE_CONFIG_DIR 必须是绝对路径");
  EXPECT_FALSE(agent.managedSettingsPath());
  EXPECT_FALSE(agent.StageOfficial([](const fs::path& p) { return p; }, {}));
  EXPECT_EQ(agent.Status(), agents::Status{.State = "none"});
  EXPECT_FALSE(agent.Secret("claude-config/settings.json"));
  EXPECT_EQ(agent.Detect(core::Context::Background()).Config, "");
}

TEST_F(ClaudeCodeTest, ReturnsFileErrorsAndLeavesEverythingAsItWas) {
  const std::string broken = "{\"env\": {\"ANTHROPIC_API_KEY\": \"k\"}, \"model\": }";
  WriteFileOrDie(Settings(), broken);
  EXPECT_FALSE(StageImport(MakeImport("claude-opus-4-1", kClaudeModels)));
  EXPECT_EQ(ReadFileOrDie(Settings()), broken);
  EXPECT_FALSE(fs::exists(Ownership()));

  fs::remove(Settings());
  WriteFileOrDie(Ownership(), "[]");
  EXPECT_FALSE(StageImport(MakeImport("claude-opus-4-1", kClaudeModels)));
  EXPECT_FALSE(fs::exists(Settings()));

  EXPECT_FALSE(StageImport(Import{.Key = "k", .Model = "m"}));
}

class ClaudeCodeDetectTest : public ::testing::Test {
 protected:
  ClaudeCodeDetectTest() : machine(tmp.path()), clock(machine.clock), agent(machine.Deps()) {
    machine.env.Set("PATH", (tmp / "home/.local/bin").string());
  }

  // The tool "claude" in the user's own tool folder, doing `steps` (testsupport/stub_tool.cc).
  fs::path Tool(const std::vector<std::string>& steps) {
    return testsupport::PutStub(tmp / "home/.local/bin", "claude", steps);
  }

  TempDir tmp;
  testing::Machine machine;
  testsupport::FakeClock& clock;
  ClaudeCode agent;
};

TEST_F(ClaudeCodeDetectTest, FindsTheToolItsVersionAndInstallMethod) {
  const fs::path tool = Tool({"want-args:--version", "line:2.0.14 (Claude Code)"});
  EXPECT_EQ(agent.Detect(core::Context::Background()),
            (Detection{.Installed = true,
                       .Version = "2.0.14",
                       .Path = tool.string(),
                       .Method = "native",
                       .Config = (tmp / "home/.claude/settings.json").string()}));
}

TEST_F(ClaudeCodeDetectTest, WaitsFifteenSecondsForTheVersion) {
  Tool({"sleep:60"});
  auto detection =
      std::async(std::launch::async, [this] { return agent.Detect(core::Context::Background()); });
  clock.WaitForTimers(1);
  clock.Advance(std::chrono::seconds(15) - std::chrono::nanoseconds(1));
  EXPECT_EQ(clock.PendingTimers(), 1u);
  clock.Advance(std::chrono::nanoseconds(1));
  ASSERT_EQ(detection.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Detection d = detection.get();
  EXPECT_TRUE(d.Installed);
  EXPECT_EQ(d.Version, "");
}

TEST_F(ClaudeCodeDetectTest, WithoutTheToolOnlyTheConfigurationIsKnown) {
  EXPECT_EQ(agent.Detect(core::Context::Background()),
            Detection{.Config = (tmp / "home/.claude/settings.json").string()});
}

}  // namespace
}  // namespace quorvex::agents
