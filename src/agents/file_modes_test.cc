// The permission bits of a client's file over import, official restore and backup restore, with
// the real adapters: an import that writes the key into a file others can read takes their
// access away, and the official restore and a restore of the backup give it back, the backup
// restore also where the file's bytes already are the saved ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agents/claude_code.h"
#include "agents/cline.h"
#include "agents/manager_testing.h"
#include "agents/openclaw.h"
#include "agents/opencode.h"
#include "agents/pi.h"
#include "core/path.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

struct Case {
  std::string name;
  std::function<AgentPtr(const Deps&)> make;
  // The file that takes the key, under the home folder, and the user's content of it.
  fs::path file;
  std::string content;
  std::string model = "m1";
};

template <typename A>
std::function<AgentPtr(const Deps&)> Make() {
  return [](const Deps& deps) { return std::make_shared<A>(deps); };
}

TEST(FileModesTest, TheAccessAnImportTookIsGivenBackByTheOfficialAndTheBackupRestore) {
  if ((platform::KeptMode(0600) & 0044) != 0) {
    GTEST_SKIP() << "the system keeps no read bits of group and others";
  }
  const std::vector<Case> cases = {
      {"OpenCode", Make<OpenCode>(), ".config/opencode/opencode.json", "{\"theme\": \"dark\"}\n"},
      {"OpenClaw", Make<OpenClaw>(), ".openclaw/openclaw.json", "{\"ui\": {\"seamColor\": 1}}\n"},
      {"Claude Code", Make<ClaudeCode>(), ".claude/settings.json", "{\"theme\": \"dark\"}\n",
       "claude-sonnet-4-5"},
      {"Pi", Make<Pi>(), ".pi/agent/models.json", "{\"providers\": {}}\n"},
      {"Cline", Make<Cline>(), ".cline/data/settings/providers.json",
       "{\"version\": 1, \"providers\": {}}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestBed bed;
    const AgentPtr agent = c.make(bed.Deps());
    const fs::path file = bed.Home() / c.file;
    WriteFileOrDie(file, c.content);
    fs::permissions(file, fs::perms(0644));

    ASSERT_TRUE(
        bed.Import(agent, testing::ImportOf("sk-modes-0123456789", c.model, {{.id = c.model}})));
    ASSERT_EQ(ModeOf(file), 0600u) << "the key is not for others to read";

    const Preview official = *bed.manager.PlanOfficial(agent);
    const auto shown =
        std::ranges::find(official.Files, core::Utf8(plan::Clean(file)), &FilePreview::Path);
    ASSERT_NE(shown, official.Files.end());
    EXPECT_TRUE(shown->RestoresMode);
    ASSERT_TRUE(bed.manager.Apply(official.ID));
    EXPECT_EQ(ModeOf(file), 0644u) << "the official restore gives the access back";

    // The first backup holds the user's bytes and their bits; once the bytes are back, a restore
    // of it still gives back bits taken since.
    auto entries = *bed.store->List(agent->Info().ID);
    const std::string baseline = entries.back().ID;
    const Preview first = *bed.manager.PlanRestore(agent, baseline);
    ASSERT_TRUE(bed.manager.Apply(first.ID));
    EXPECT_EQ(ReadFileOrDie(file), c.content);
    fs::permissions(file, fs::perms(0600));
    const Preview again = *bed.manager.PlanRestore(agent, baseline);
    ASSERT_EQ(again.Files.size(), 1u);
    EXPECT_TRUE(again.Files[0].RestoresMode);
    ASSERT_TRUE(bed.manager.Apply(again.ID));
    EXPECT_EQ(ModeOf(file), 0644u);
    EXPECT_EQ(ReadFileOrDie(file), c.content);
  }
}

}  // namespace
}  // namespace quorvex::agents
