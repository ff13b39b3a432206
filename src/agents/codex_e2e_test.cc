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

// The user's own provider keeps its token and headers in the file the import edits, and an MCP
// server its variables: the import's and the official restore's previews show those lines,
// masked like the relay's key. A header of any name and a variable named like a key ("..._KEYS")
// hold secrets because Codex keeps them in its header and environment tables, which no name
// every preview masks would tell.
TEST(CodexEndToEndTest, PreviewsMaskTheTokenOfTheUsersOwnProvider) {
  constexpr std::string_view kToken = "az-own-token-0123456789";
  constexpr std::string_view kHeaderKey = "az-header-key-0123456789";
  constexpr std::string_view kTenant = "az-tenant-0123456789";
  constexpr std::string_view kServerKeys = "db-server-keys-0123456789";
  testing::CodexBed codex;
  WriteFileOrDie(codex.Config(),
                 "model_provider = \"azure\"\nmodel = \"gpt-5-codex\"\n\n[mcp_servers.db.env]\n"
                 "DB_API_KEYS = \"" +
                     std::string(kServerKeys) +
                     "\"\n\n[model_providers.azure]\n"
                     "experimental_bearer_token = \"" +
                     std::string(kToken) + "\"\nhttp_headers = { \"api-key\" = \"" +
                     std::string(kHeaderKey) + "\", \"X-Tenant\" = \"" + std::string(kTenant) +
                     "\" }\nname = \"Azure\"\n");

  auto batch = codex.bed.manager.PlanImports({codex.Target()});
  ASSERT_TRUE(batch) << batch.error().Text();
  const Preview& preview = batch->Agents.front();
  const auto config = std::ranges::find(preview.Files, codex.Config().string(), &FilePreview::Path);
  ASSERT_NE(config, preview.Files.end());
  EXPECT_TRUE(HasLine(*config, plan::kSame, "experimental_bearer_token = \"********\""));
  EXPECT_TRUE(
      HasLine(*config, plan::kSame,
              "http_headers = { \"api-key\" = \"********\", \"X-Tenant\" = \"********\" }"));
  EXPECT_TRUE(HasLine(*config, plan::kSame, "DB_API_KEYS = \"********\""));
  ASSERT_TRUE(codex.bed.manager.Apply(batch->ID));

  auto official = codex.bed.manager.PlanOfficial(codex.agent);
  ASSERT_TRUE(official) << official.error().Text();
  for (std::string_view secret : {kToken, kHeaderKey, kTenant, kServerKeys}) {
    EXPECT_FALSE(testing::PreviewShows(preview, secret)) << secret;
    EXPECT_FALSE(testing::PreviewShows(*official, secret)) << secret;
  }
}

}  // namespace
}  // namespace quorvex::agents
