// The road of a real client through the manager: an import planned into a commented settings
// file, its masked preview, the apply with its backup and record, and the official restore that
// gives the user's bytes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "agents/claude_code.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/path.h"
#include "edit/json.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

using namespace detail;

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

constexpr std::string_view kKey = "sk-relay-e2e-0123456789abcdef";

const testing::Samples Fixture{"claude"};

bool HasLine(const FilePreview& file, std::string_view kind, std::string_view text) {
  return std::ranges::any_of(
      *file.Lines, [&](const plan::Line& line) { return line.Kind == kind && line.Text == text; });
}

bool ShowsKey(const Preview& preview) {
  return std::ranges::any_of(preview.Files, [](const FilePreview& file) {
    return std::ranges::any_of(*file.Lines, [](const plan::Line& line) {
      return line.Text.find(kKey) != std::string::npos;
    });
  });
}

class ClaudeCodeEndToEndTest : public ::testing::Test {
 protected:
  ClaudeCodeEndToEndTest()
      : agent(std::make_shared<ClaudeCode>(bed.Deps())),
        settings(plan::Clean(bed.Home() / ".claude/settings.json")),
        state(plan::Clean(bed.Home() / ".claude.json")) {}

  ImportTarget Target() const {
    const std::vector<catalog::Model> models = {
        {.id = "claude-opus-4-1", .name = "Claude Opus 4.1", .contextWindow = 200'000},
        {.id = "claude-sonnet-4-5", .name = "Claude Sonnet 4.5", .contextWindow = 1'000'000},
        {.id = "claude-haiku-4-5", .name = "Claude Haiku 4.5", .contextWindow = 200'000},
    };
    return {.Agent = agent,
            .Import = {.Key = std::string(kKey),
                       .Model = "claude-sonnet-4-5",
                       .Catalog = std::make_shared<const catalog::Catalog>(
                           catalog::Catalog{.models = models})},
            .Snapshot = ImportSnapshot{.KeyID = 7, .Group = "default", .Models = models}};
  }

  testing::TestBed bed;
  std::shared_ptr<ClaudeCode> agent;
  fs::path settings;
  fs::path state;
};

TEST_F(ClaudeCodeEndToEndTest, ImportsThenRestoresTheOfficialSettingsByteForByte) {
  const std::string original = Fixture("settings.json");
  const std::string originalState = Fixture("claude.json");
  WriteFileOrDie(settings, original);
  WriteFileOrDie(state, originalState);
  const fs::path ownership = *agent->managedSettingsPath();

  // The preview: both client files with their lines, the key masked, the ownership file hidden.
  auto batch = bed.manager.PlanImports({Target()});
  ASSERT_TRUE(batch) << batch.error().Text();
  ASSERT_EQ(batch->Agents.size(), 1u);
  const Preview& preview = batch->Agents.front();
  EXPECT_EQ(preview.Agent, "claude-code");
  EXPECT_EQ(preview.Name, "Claude Code");
  ASSERT_EQ(preview.Files.size(), 2u);
  const FilePreview& settingsFile = preview.Files[0];
  EXPECT_EQ(settingsFile.Path, settings.string());
  EXPECT_TRUE(settingsFile.Existed);
  ASSERT_TRUE(settingsFile.Lines);
  EXPECT_TRUE(HasLine(settingsFile, plan::kAdded, "    \"ANTHROPIC_AUTH_TOKEN\": \"********\","));
  EXPECT_TRUE(HasLine(settingsFile, plan::kRemoved, "  \"model\": \"claude-sonnet-4-5\","));
  EXPECT_TRUE(HasLine(settingsFile, plan::kAdded, "  \"model\": \"sonnet[1m]\","));
  EXPECT_EQ(preview.Files[1].Path, state.string());
  ASSERT_TRUE(preview.Files[1].Lines);
  EXPECT_TRUE(HasLine(preview.Files[1], plan::kAdded, "  \"hasCompletedOnboarding\": true,"))
      << ReadFileOrDie(state);
  EXPECT_FALSE(ShowsKey(preview));
  EXPECT_EQ(ReadFileOrDie(settings), original);
  EXPECT_FALSE(fs::exists(ownership));

  // The apply: files written, the first backup holding what they replaced, the import recorded.
  ASSERT_TRUE(bed.manager.Apply(batch->ID));
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "ours",
                                             .BaseURL = std::string(RelayAPIOrigin()),
                                             .Model = "claude-sonnet-4-5",
                                             .Key = std::string(kKey)}));
  EXPECT_TRUE(fs::exists(ownership));
  auto entries = bed.store->List("claude-code");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  auto backup = bed.store->Load("claude-code", entries->front().ID);
  ASSERT_TRUE(backup);
  EXPECT_TRUE(backup->Baseline);
  EXPECT_EQ(backup->Reason, "import");
  ASSERT_EQ(backup->Files.size(), 3u);
  EXPECT_EQ(backup->Files[0].Path, settings.string());
  EXPECT_EQ(backup->Files[0].Data, original);
  EXPECT_EQ(backup->Files[1].Path, plan::Clean(ownership).string());
  EXPECT_TRUE(backup->Files[1].Internal);
  EXPECT_FALSE(backup->Files[1].Existed);
  EXPECT_EQ(backup->Files[2].Path, state.string());
  EXPECT_EQ(backup->Files[2].Data, originalState);

  const RecordMap imported = Records(bed.env, bed.folders);
  ASSERT_TRUE(imported.contains("claude-code"));
  EXPECT_EQ(imported.at("claude-code").Reason, "import");
  EXPECT_EQ(imported.at("claude-code").KeyHash, KeyHash(kKey));
  EXPECT_EQ(imported.at("claude-code").Import, Target().Snapshot);

  // The official restore: only the settings change, again masked, and the user's bytes return.
  auto official = bed.manager.PlanOfficial(agent);
  ASSERT_TRUE(official) << official.error().Text();
  EXPECT_FALSE(official->ID.empty());
  ASSERT_EQ(official->Files.size(), 1u);
  EXPECT_EQ(official->Files[0].Path, settings.string());
  EXPECT_TRUE(
      HasLine(official->Files[0], plan::kRemoved, "    \"ANTHROPIC_AUTH_TOKEN\": \"********\","));
  EXPECT_FALSE(ShowsKey(*official));

  ASSERT_TRUE(bed.manager.Apply(official->ID));
  EXPECT_EQ(ReadFileOrDie(settings), original);
  EXPECT_FALSE(fs::exists(ownership));
  EXPECT_NE(ReadFileOrDie(state).find("\"hasCompletedOnboarding\": true"), std::string::npos);
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "none", .Model = "claude-sonnet-4-5"}));

  const RecordMap restored = Records(bed.env, bed.folders);
  EXPECT_EQ(restored.at("claude-code").Reason, "official");
  EXPECT_EQ(restored.at("claude-code").KeyHash, "");
  entries = bed.store->List("claude-code");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->front().Reason, "official");
}

TEST_F(ClaudeCodeEndToEndTest, AHandEditedTokenStopsTheOfficialPlan) {
  WriteFileOrDie(settings, Fixture("settings.json"));
  auto batch = bed.manager.PlanImports({Target()});
  ASSERT_TRUE(batch);
  ASSERT_TRUE(bed.manager.Apply(batch->ID));

  std::string text = ReadFileOrDie(settings);
  text.replace(text.find(kKey), kKey.size(), "sk-pasted-by-the-user-000000");
  WriteFileOrDie(settings, text);

  auto official = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(official);
  EXPECT_TRUE(official.error().Is(errClaudeConnectionChanged));
  EXPECT_EQ(ReadFileOrDie(settings), text);
}

// A re-import stops where the address the toolkit wrote was changed by hand. Claude Code has no
// provider entry to deal with and its official restore refuses too, so the stop names the
// setting and its file and the ways on; each of them lets the re-import through.
TEST_F(ClaudeCodeEndToEndTest, AHandEditedAddressStopsTheReImportUntilAWayItNamesIsTaken) {
  const std::string origin(RelayAPIOrigin());
  const std::string edited = "https://relay.internal.example";
  struct Case {
    std::string name;
    std::function<void(testing::TestBed&, const AgentPtr&, const fs::path&)> way;
  };
  const std::vector<Case> cases = {
      {"the value put back",
       [&](testing::TestBed&, const AgentPtr&, const fs::path& file) {
         std::string text = ReadFileOrDie(file);
         text.replace(text.find(edited), edited.size(), origin);
         WriteFileOrDie(file, text);
       }},
      {"the setting removed",
       [](testing::TestBed&, const AgentPtr&, const fs::path& file) {
         ASSERT_TRUE(edit::DelJSON(file, {"env.ANTHROPIC_BASE_URL"}));
       }},
      {"a backup restored",
       [](testing::TestBed& fresh, const AgentPtr& client, const fs::path&) {
         auto entries = fresh.store->List("claude-code");
         ASSERT_TRUE(entries && !entries->empty());
         auto restore = fresh.manager.PlanRestore(client, entries->back().ID);
         ASSERT_TRUE(restore) << restore.error().Text();
         ASSERT_TRUE(fresh.manager.Apply(restore->ID));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestBed fresh;
    auto client = std::make_shared<ClaudeCode>(fresh.Deps());
    const fs::path file = *client->settings();
    WriteFileOrDie(file, R"({"env": {"ANTHROPIC_BASE_URL": "https://proxy.mine.example"}})");
    ImportTarget target = Target();
    target.Agent = client;
    auto first = fresh.manager.PlanImports({target});
    ASSERT_TRUE(first) << first.error().Text();
    ASSERT_TRUE(fresh.manager.Apply(first->ID));
    std::string text = ReadFileOrDie(file);
    text.replace(text.find(origin), origin.size(), edited);
    WriteFileOrDie(file, text);

    auto stopped = fresh.manager.PlanImports({target});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().Text(),
              "Claude Code：" + core::Utf8(file) +
                  " 中的 env.ANTHROPIC_BASE_URL 已手动修改，与工具箱写入的不同：请把它改回工具箱"
                  "写入的值或删除这一项，或在「备份」里还原一份备份，然后重试");
    EXPECT_EQ(ReadFileOrDie(file), text);

    c.way(fresh, client, file);
    auto again = fresh.manager.PlanImports({target});
    ASSERT_TRUE(again) << again.error().Text();
    ASSERT_TRUE(fresh.manager.Apply(again->ID));
    EXPECT_EQ(client->Status().BaseURL, origin);
  }
}

// The user's own members that an import drops come back from the baseline on the official
// restore: read past a byte-order mark, in their original order, and masked in the preview.
TEST_F(ClaudeCodeEndToEndTest, TheOfficialRestorePutsBackTheUsersOwnMembers) {
  struct Case {
    std::string name;
    std::string original;
    // The members that must come back in this order; empty: the bytes come back exactly.
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"a byte-order mark",
       "\xEF\xBB\xBF{\"model\":\"claude-sonnet-4-5\",\"env\":{\"ANTHROPIC_API_KEY\":\"sk-ant-own-"
       "1234\"}}",
       {}},
      {"several dropped members",
       "{\n  \"env\": {\n    \"ANTHROPIC_MODEL\": \"claude-opus-4-1\",\n    \"KEEP\": \"1\",\n"
       "    \"ANTHROPIC_API_KEY\": \"sk-ant-own-1234\",\n    \"CLAUDE_CODE_USE_BEDROCK\": \"1\"\n"
       "  }\n}\n",
       {"ANTHROPIC_MODEL", "ANTHROPIC_API_KEY", "CLAUDE_CODE_USE_BEDROCK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestBed fresh;
    auto client = std::make_shared<ClaudeCode>(fresh.Deps());
    const fs::path file = fresh.Home() / ".claude/settings.json";
    WriteFileOrDie(file, c.original);
    ImportTarget target = Target();
    target.Agent = client;
    auto batch = fresh.manager.PlanImports({target});
    ASSERT_TRUE(batch) << batch.error().Text();
    ASSERT_TRUE(fresh.manager.Apply(batch->ID));
    ASSERT_EQ(ReadFileOrDie(file).find("sk-ant-own-1234"), std::string::npos);

    auto official = fresh.manager.PlanOfficial(client);
    ASSERT_TRUE(official) << official.error().Text();
    for (const FilePreview& preview : official->Files) {
      for (const plan::Line& line : preview.Lines.value_or(std::vector<plan::Line>{})) {
        EXPECT_EQ(line.Text.find("sk-ant-own-1234"), std::string::npos) << line.Text;
      }
    }
    ASSERT_TRUE(fresh.manager.Apply(official->ID));
    const std::string restored = ReadFileOrDie(file);
    if (c.order.empty()) {
      EXPECT_EQ(restored, c.original);
      continue;
    }
    std::size_t previous = 0;
    for (const std::string& name : c.order) {
      const std::size_t at = restored.find("\"" + name + "\"");
      ASSERT_NE(at, std::string::npos) << name;
      EXPECT_GT(at, previous) << name << " in " << restored;
      previous = at;
    }
  }
}

}  // namespace
}  // namespace quorvex::agents
