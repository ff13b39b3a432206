// The road of Codex through the manager: an import planned into a realistic configuration, its
// masked preview, the apply with its backup, a re-import with another key, and the official
// restore from the first backup.
#include <gtest/gtest.h>

#include "agents/codex_testing.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testing::kCodexKey;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

bool HasLine(const FilePreview& file, std::string_view kind, std::string_view text) {
  return file.Lines && std::ranges::any_of(*file.Lines, [&](const plan::Line& line) {
           return line.Kind == kind && line.Text == text;
         });
}

TEST(CodexEndToEndTest, ImportsThenRestoresTheUsersSelection) {
  testing::CodexBed codex;
  const std::string original =
      ReadFileOrDie(fs::path(QUORVEX_AGENTS_TESTDATA) / "codex/config.toml");
  WriteFileOrDie(codex.Config(), original);

  auto batch = codex.bed.manager.PlanImports({codex.Target()});
  ASSERT_TRUE(batch) << batch.error().Text();
  ASSERT_EQ(batch->Agents.size(), 1u);
  const Preview& preview = batch->Agents.front();
  EXPECT_EQ(preview.Agent, "codex");
  ASSERT_EQ(preview.Files.size(), 2u);
  const auto configFile =
      std::ranges::find(preview.Files, codex.Config().string(), &FilePreview::Path);
  ASSERT_NE(configFile, preview.Files.end());
  EXPECT_TRUE(configFile->Existed);
  EXPECT_TRUE(HasLine(*configFile, plan::kRemoved, "model_provider = \"azure\""));
  EXPECT_TRUE(HasLine(*configFile, plan::kAdded, "model_provider = \"quorvex\""));
  EXPECT_TRUE(HasLine(*configFile, plan::kAdded, "experimental_bearer_token = \"********\""));
  EXPECT_FALSE(testing::PreviewShows(preview, kCodexKey));
  EXPECT_EQ(ReadFileOrDie(codex.Config()), original);
  EXPECT_FALSE(fs::exists(codex.Catalog()));

  ASSERT_TRUE(codex.bed.manager.Apply(batch->ID));
  EXPECT_EQ(codex.agent->Status().Key, kCodexKey);
  EXPECT_EQ(codex.agent->Status().State, "ours");
  auto entries = codex.bed.store->List("codex");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  auto backup = codex.bed.store->Load("codex", entries->front().ID);
  ASSERT_TRUE(backup);
  EXPECT_TRUE(backup->Baseline);

  // A second import with another key changes the key and nothing else.
  std::string want = ReadFileOrDie(codex.Config());
  codex.ImportAndApply("sk-relay-e2e-second-000000");
  want.replace(want.find(kCodexKey), kCodexKey.size(), "sk-relay-e2e-second-000000");
  EXPECT_EQ(ReadFileOrDie(codex.Config()), want);

  codex.RestoreOfficial();
  EXPECT_EQ(ReadFileOrDie(codex.Config()), original + codex.LeftTable());
  EXPECT_FALSE(fs::exists(codex.Catalog()));
  EXPECT_EQ(codex.agent->Status(),
            (agents::Status{.State = "other",
                            .BaseURL = "https://example-resource.openai.azure.com/openai",
                            .Model = "gpt-5-codex"}));
}

// The user's own provider keeps its token and header key in the file the import edits: the
// import's and the official restore's previews show those lines, masked like the relay's key.
TEST(CodexEndToEndTest, PreviewsMaskTheTokenOfTheUsersOwnProvider) {
  constexpr std::string_view kToken = "az-own-token-0123456789";
  constexpr std::string_view kHeaderKey = "az-header-key-0123456789";
  testing::CodexBed codex;
  WriteFileOrDie(codex.Config(),
                 "model_provider = \"azure\"\nmodel = \"gpt-5-codex\"\n\n[model_providers.azure]\n"
                 "experimental_bearer_token = \"" +
                     std::string(kToken) + "\"\nhttp_headers = { \"api-key\" = \"" +
                     std::string(kHeaderKey) + "\" }\nname = \"Azure\"\n");

  auto batch = codex.bed.manager.PlanImports({codex.Target()});
  ASSERT_TRUE(batch) << batch.error().Text();
  const Preview& preview = batch->Agents.front();
  const auto config = std::ranges::find(preview.Files, codex.Config().string(), &FilePreview::Path);
  ASSERT_NE(config, preview.Files.end());
  EXPECT_TRUE(HasLine(*config, plan::kSame, "experimental_bearer_token = \"********\""));
  EXPECT_TRUE(HasLine(*config, plan::kSame, "http_headers = { \"api-key\" = \"********\" }"));
  EXPECT_FALSE(testing::PreviewShows(preview, kToken));
  EXPECT_FALSE(testing::PreviewShows(preview, kHeaderKey));
  ASSERT_TRUE(codex.bed.manager.Apply(batch->ID));

  auto official = codex.bed.manager.PlanOfficial(codex.agent);
  ASSERT_TRUE(official) << official.error().Text();
  EXPECT_FALSE(testing::PreviewShows(*official, kToken));
  EXPECT_FALSE(testing::PreviewShows(*official, kHeaderKey));
}

}  // namespace
}  // namespace quorvex::agents
