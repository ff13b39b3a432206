// WorkBuddy and CodeBuddy through the manager: a conflict offered, replaced and gone stale, a
// single-model update checked on its own row at apply, and official restores that give the
// user's settings back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agents/buddy.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/format.h"
#include "json/decode.h"
#include "plan/plan.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

using namespace detail;

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// The key every import here carries; after an apply, the rows' "apiKey" and the status's key are
// compared with it.
constexpr std::string_view kKey = "sk-buddy-e2e-0123456789";

using testing::JSON;

// Only ids are set, so each model has no context window and no image support.
std::shared_ptr<const catalog::Catalog> CatalogOf(std::vector<std::string> ids) {
  auto catalog = std::make_shared<catalog::Catalog>();
  for (std::string& id : ids) catalog->models.push_back({.id = std::move(id)});
  return catalog;
}

// Drives WorkBuddy through the manager of a test bed; `url` is the relay's chat endpoint that
// every imported row points at, and `models` is WorkBuddy's default models file under the bed's
// home.
class BuddyEndToEndTest : public ::testing::Test {
 protected:
  BuddyEndToEndTest()
      : url(bed.machine.relayOrigin + "/v1/chat/completions"),
        work(std::make_shared<Buddy>("workbuddy", bed.Deps())),
        models(bed.dir / "home/.workbuddy/models.json") {}

  // Carries the toolkit's marker and points at the relay, so buddyOwns counts the row as the
  // toolkit's even with no ownership record.
  std::string Ours(std::string_view id, std::string_view key) const {
    return core::Sprintf(R"({"id":%q,"quorvexToolkitProvider":"quorvex","apiKey":%q,"url":%q})", id,
                         key, url);
  }

  // An empty `model` imports the whole catalog. `replace` lists the conflict revisions the user
  // chose to replace, and the snapshot's SingleModel follows `model`.
  ImportTarget Target(std::shared_ptr<const Agent> agent, std::vector<std::string> ids,
                      std::string model = "", std::vector<std::string> replace = {}) const {
    return {.Agent = std::move(agent),
            .Import = {.Key = std::string(kKey),
                       .Model = model,
                       .Catalog = CatalogOf(std::move(ids)),
                       .ReplaceModels = std::move(replace)},
            .Snapshot = ImportSnapshot{.KeyID = 3, .SingleModel = model}};
  }

  testing::TestBed bed;
  std::string url;
  std::shared_ptr<Buddy> work;
  fs::path models;
};

TEST_F(BuddyEndToEndTest, AConflictIsOfferedThenReplacedAndAStaleChoiceRefused) {
  const std::string user = R"({"id": "m1", "url": "https://elsewhere/v1", "apiKey": "sk-user"})";
  WriteFileOrDie(models, "[\n  " + user + "\n]\n");
  // The revision hashes the record prefix with the row's raw text, spaces included, so any edit to
  // the row gives another revision.
  const std::string revision = plan::Hash(buddyRecordPrefix(models) + user);

  // Without a choice, m1 is skipped and offered as a conflict, and nothing is planned to be
  // written.
  auto offered = bed.manager.PlanImports({Target(work, {"m1"})});
  ASSERT_TRUE(offered) << offered.error().Text();
  const Preview& conflict = offered->Agents.at(0);
  EXPECT_TRUE(conflict.Files.empty());
  EXPECT_EQ(conflict.SkippedModels, std::vector<std::string>{"m1"});
  EXPECT_EQ(conflict.ModelConflicts,
            (std::vector<ModelConflict>{{.Model = "m1", .Revision = revision}}));

  // Naming the offered revision turns the conflict into a replacement. The preview hides the
  // file's content because the file holds a key.
  auto replacing = bed.manager.PlanImports({Target(work, {"m1"}, "", {revision})});
  ASSERT_TRUE(replacing) << replacing.error().Text();
  const Preview& preview = replacing->Agents.at(0);
  ASSERT_EQ(preview.Files.size(), 1u);
  EXPECT_EQ(preview.Files[0].Path, models.string());
  EXPECT_FALSE(preview.Files[0].Lines);
  EXPECT_TRUE(preview.Files[0].Summary.starts_with("配置包含凭据，已隐藏文件内容"))
      << preview.Files[0].Summary;
  EXPECT_TRUE(preview.ModelConflicts.at(0).Replaced);
  ASSERT_TRUE(bed.manager.Apply(replacing->ID));
  const json::Value rows = JSON(ReadFileOrDie(models));
  ASSERT_EQ(rows.AsArray()->size(), 1u);
  EXPECT_EQ(rows.AsArray()->at(0).StringOr("apiKey"), kKey);
  EXPECT_EQ(work->Status(),
            (agents::Status{.State = "ours", .BaseURL = url, .Key = std::string(kKey)}));

  // The user's row changed after the conflict was shown: the choice names a row no longer there.
  const std::string edited = R"({"id": "m1", "url": "https://elsewhere/v2"})";
  // The row's raw text changes, so the revision chosen earlier matches no row and the plan fails
  // with the file left as the user wrote it.
  WriteFileOrDie(models, "[\n  " + edited + "\n]\n");
  auto stale = bed.manager.PlanImports({Target(work, {"m1"}, "", {revision})});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().Text(), "冲突模型配置已变化，请返回重新生成预览。");
  EXPECT_EQ(ReadFileOrDie(models), "[\n  " + edited + "\n]\n");
}

// The check at apply must look at m2's row: m1's row holds "sk-earlier", not the imported key.
TEST_F(BuddyEndToEndTest, ASingleModelUpdateIsCheckedOnThatModelsRowAtApply) {
  // The records still name an earlier single-model import of m1, whose row holds another key.
  WriteFileOrDie(models, "[" + Ours("m1", "sk-earlier") + "," + Ours("m2", kKey) + "]");
  RecordMap records;
  records["workbuddy"] = {.Reason = "import", .Import = ImportSnapshot{.SingleModel = "m1"}};
  WriteFileOrDie(bed.RecordsPath(), *EncodeRecords(records));

  ImportTarget target = Target(work, {"m1", "m2"}, "m2");
  target.Update = true;
  auto batch = bed.manager.PlanImports({target});
  ASSERT_TRUE(batch) << batch.error().Text();
  auto applied = bed.manager.Apply(batch->ID);
  ASSERT_TRUE(applied) << applied.error().Text();
  // The apply moves the record's single model from m1 to m2, and the status then follows m2's row.
  EXPECT_EQ(Records(bed.env, bed.folders).at("workbuddy").Import->SingleModel, "m2");
  EXPECT_EQ(work->Status().Key, kKey);
}

TEST_F(BuddyEndToEndTest, CodeBuddysOfficialRestoreGivesTheUsersSettingsBack) {
  auto code = std::make_shared<Buddy>("codebuddy", bed.Deps());
  // Home is set as in the default-model tests, so the plan holds two files: the models file and
  // CodeBuddy's settings with the default model.
  code->Home = bed.Home().string();
  const fs::path codeModels = bed.dir / "home/.codebuddy/models.json";
  const fs::path settings = bed.dir / "home/.codebuddy/settings.json";
  const std::string userModels =
      "{\n  \"models\": [\n    {\"id\": \"mine\", \"url\": \"https://elsewhere/v1\"}\n  ],\n"
      "  \"availableModels\": [\"mine\"]\n}\n";
  const std::string userSettings = "{\n  // picked by hand\n  \"model\": \"mine\"\n}\n";
  WriteFileOrDie(codeModels, userModels);
  WriteFileOrDie(settings, userSettings);

  auto batch = bed.manager.PlanImports({Target(code, {"m1", "m2"}, "m2")});
  ASSERT_TRUE(batch) << batch.error().Text();
  EXPECT_EQ(batch->Agents.at(0).Files.size(), 2u);
  ASSERT_TRUE(bed.manager.Apply(batch->ID));
  const json::Value imported = JSON(ReadFileOrDie(codeModels));
  ASSERT_NE(imported.Find("availableModels"), nullptr);
  // The user's "mine" stays first and the imported ids follow in catalog order.
  EXPECT_EQ(*imported.Find("availableModels"), JSON(R"(["mine","m1","m2"])"));
  EXPECT_EQ(
      code->Status(),
      (agents::Status{.State = "ours", .BaseURL = url, .Model = "m2", .Key = std::string(kKey)}));

  auto official = bed.manager.PlanOfficial(code);
  ASSERT_TRUE(official) << official.error().Text();
  ASSERT_TRUE(bed.manager.Apply(official->ID));
  // The restore gives both files back byte for byte, the hand-written comment in settings.json
  // included, and drops the ownership record.
  EXPECT_EQ(ReadFileOrDie(codeModels), userModels);
  EXPECT_EQ(ReadFileOrDie(settings), userSettings);
  EXPECT_FALSE(fs::exists(*code->managedSettingsPath()));
  EXPECT_EQ(code->Status(), (agents::Status{.State = "none"}));
}

// No ownership record exists, so only the marker on m1's row can tell the restore which row to
// remove; the user's row keeps its layout.
TEST_F(BuddyEndToEndTest, AnOfficialRestoreWithoutARecordStillRemovesTheMarkedRows) {
  const std::string user = R"({"id": "mine", "url": "https://elsewhere/v1"})";
  WriteFileOrDie(models, "[\n  " + Ours("m1", kKey) + ",\n  " + user + "\n]\n");
  ASSERT_FALSE(fs::exists(*work->managedSettingsPath()));
  auto official = bed.manager.PlanOfficial(work);
  ASSERT_TRUE(official) << official.error().Text();
  ASSERT_TRUE(bed.manager.Apply(official->ID));
  EXPECT_EQ(ReadFileOrDie(models), "[\n  " + user + "\n]\n");
  EXPECT_FALSE(fs::exists(*work->managedSettingsPath()));
}

}  // namespace
}  // namespace quorvex::agents
