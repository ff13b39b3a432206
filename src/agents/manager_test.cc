/*
 * Tests the agent manager against fake clients whose files live in a temporary home, and tests the
 * records file and preview JSON forms. Each ManagerTest gets a TestBed, whose manager plans an
 * import, an official restore or a backup restore into a Preview with an ID; passing that ID to
 * Apply writes the files, the backups and "records.json". Several tests make a first plan, then a
 * failing one, and then apply the first plan, to show that a refused plan leaves the earlier
 * preview pending. Tests that need several homes or stores in one loop build a fresh TestBed for
 * each case.
 */
#include "agents/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "agents/manager_testing.h"
#include "core/path.h"
#include "json/encode.h"
#include "plan/stage.h"
#include "testsupport/temp_dir.h"

namespace quorvex::plan {
// Lets gtest print a diff line as its kind followed by its text when an expectation on lines
// fails.
void PrintTo(const Line& line, std::ostream* os) { *os << '"' << line.Kind << line.Text << '"'; }
}  // namespace quorvex::plan

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testing::FakeAgent;
using testing::ImportOf;
using testing::ManagedFakeAgent;
using testing::SummaryFakeAgent;
using testing::TestBed;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// A fixed error that fake clients return, so tests can check that the manager's error still
// reports it through Is.
const core::Error kBoom("boom");

std::string Text(const core::Error& e) { return e.Text(); }

template <class T>
T Must(core::Result<T> result) {
  // Records a non-fatal failure that shows the error text, then returns a default T so the test
  // can go on to its later checks.
  EXPECT_TRUE(result.has_value()) << Text(result.error());
  if (!result) return T{};
  return std::move(*result);
}

ImportTarget Target(std::shared_ptr<const Agent> agent, std::string key) {
  return {.Agent = std::move(agent), .Import = ImportOf(std::move(key))};
}

// Turns a braced list of targets into the vector that PlanImports takes.
std::vector<ImportTarget> Targets(std::vector<ImportTarget> targets) { return targets; }

class ManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeAgent> Client(std::string id, std::string file = "") {
    // Client("a") therefore manages the single file "a.conf" in the bed's home.
    if (file.empty()) file = id + ".conf";
    return std::make_shared<FakeAgent>(
        id, std::vector<fs::path>{bed.Home() / core::PathFromUtf8(file)});
  }

  TestBed bed;
};

// An import chooses one client at least and each client once at most, so no more than there are.
TEST(CheckChoiceCountTest, TakesOneClientToEveryClient) {
  struct Case {
    std::size_t chosen;
    bool taken;
  };
  // The cases sit on both edges: 0 is below the minimum, and 14 is one past the 13 that is still
  // accepted.
  const std::vector<Case> cases = {{0, false}, {1, true}, {13, true}, {14, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    const core::Status counted = CheckChoiceCount(c.chosen);
    EXPECT_EQ(counted.has_value(), c.taken);
    // Every refusal must carry ErrNoAgentsChosen, and the user-facing text of that error is
    // checked exactly.
    EXPECT_TRUE(counted || counted.error().Is(ErrNoAgentsChosen));
  }
  EXPECT_EQ(ErrNoAgentsChosen.Text(), "请选择要配置的智能体");
}

TEST_F(ManagerTest, RefusesNoTargetsAClientChosenTwiceAndNamesAFailingClient) {
  // An empty target list is refused before any client is asked to plan.
  EXPECT_TRUE(bed.manager.PlanImports({}).error().Is(ErrNoAgentsChosen));

  auto a = Client("a");
  // The same client given twice is refused with a message that names the client's display name.
  EXPECT_EQ(Text(bed.manager.PlanImports(Targets({Target(a, "k1"), Target(a, "k2")})).error()),
            "Fake a 被重复选择");

  // A failure keeps the earlier preview pending.
  const std::string earlier = Must(bed.manager.PlanImport(a, ImportOf("sk-earlier"))).ID;
  // From here on, the client's import fails, so the next plan cannot produce a preview.
  a->onImport = [](const Redirect&, const Import&) -> core::Result<ImportOutcome> {
    return std::unexpected(kBoom);
  };
  auto failed = bed.manager.PlanImport(a, ImportOf("sk-later"));
  ASSERT_FALSE(failed);
  // The error text puts the client's name in front of the cause, and Is still finds kBoom inside
  // it.
  EXPECT_EQ(Text(failed.error()), "Fake a：boom");
  EXPECT_TRUE(failed.error().Is(kBoom));
  EXPECT_TRUE(bed.manager.Apply(earlier)) << "the earlier preview stays pending";
  // The applied file holds the earlier key, not the key of the failed plan.
  EXPECT_EQ(ReadFileOrDie(bed.Home() / "a.conf"), "key = sk-earlier\nmodel = m1\n");
}

TEST_F(ManagerTest, PreviewIDsAreFreshBase32TextsOf26Characters) {
  auto a = Client("a");
  const Preview first = Must(bed.manager.PlanImport(a, ImportOf("sk-1")));
  const Preview second = Must(bed.manager.PlanImport(a, ImportOf("sk-1")));
  // An ID is 26 characters taken only from A–Z and 2–7.
  const std::regex base32("[A-Z2-7]{26}");
  EXPECT_TRUE(std::regex_match(first.ID, base32)) << first.ID;
  EXPECT_TRUE(std::regex_match(second.ID, base32)) << second.ID;
  // Planning the same import twice still gives two different IDs.
  EXPECT_NE(first.ID, second.ID);
}

TEST_F(ManagerTest, MasksTheImportKeyAndTheKeyTheClientHasNow) {
  auto a = Client("a");
  WriteFileOrDie(bed.Home() / "a.conf", "# settings\nkey = sk-current-0001\nmodel = m0\n");
  a->status = {.State = "other", .Key = "sk-current-0001"};
  const Preview preview = Must(bed.manager.PlanImport(a, ImportOf("sk-imported-002")));
  ASSERT_EQ(preview.Files.size(), 1u);
  const FilePreview& file = preview.Files[0];
  EXPECT_EQ(file.Path, (bed.Home() / "a.conf").string());
  EXPECT_TRUE(file.Existed);
  EXPECT_FALSE(file.Remove);
  EXPECT_TRUE(file.Summary.empty());
  const std::vector<plan::Line> want = {
      {"-", "# settings"}, {" ", "key = ********"}, {"-", "model = m0"}, {"+", "model = m1"}};
  EXPECT_EQ(file.Lines, want);
}

TEST_F(ManagerTest, FilesTooLargeTogetherShowTheirSizesOnly) {
  struct Case {
    std::size_t before, after;
    std::string summary;  // empty: lines are shown
  };
  // The cases suggest a summary is shown once the old and new sizes together pass 65536 bytes:
  // 32768 + 32768 still shows lines, while 32768 + 32769 and 0 + 65537 show sizes only.
  const std::vector<Case> cases = {
      {40'000, 30'000, "40000 → 30000 bytes"},
      {32'768, 32'768, ""},
      {32'768, 32'769, "32768 → 32769 bytes"},
      {0, 65'537, "0 → 65537 bytes"},
  };
  for (const Case& c : cases) {
    auto a = Client("a");
    // A size of 0 means no file is written beforehand, which yields the "0 →" summary.
    if (c.before > 0) WriteFileOrDie(bed.Home() / "a.conf", std::string(c.before, 'o'));
    a->render = [&](const fs::path&, const Import&) { return std::string(c.after, 'n'); };
    const Preview preview = Must(bed.manager.PlanImport(a, ImportOf("sk-size-test")));
    ASSERT_EQ(preview.Files.size(), 1u);
    EXPECT_EQ(preview.Files[0].Summary, c.summary) << c.before << " + " << c.after;
    EXPECT_EQ(preview.Files[0].Lines.has_value(), c.summary.empty()) << c.before;
    // The bed is shared across the cases, so the file is removed before the next case writes its
    // own.
    fs::remove(bed.Home() / "a.conf");
  }
}

TEST_F(ManagerTest, CredentialFilesOfMarkedClientsShowTheirSizesAtAnySize) {
  // The client's folder is named in Chinese, as a user's folder may be.
  const fs::path folder = bed.Home() / core::PathFromUtf8("凭据");
  const fs::path auth = folder / "auth.json", settings = folder / "settings.json";
  auto marked = std::make_shared<SummaryFakeAgent>("marked", std::vector<fs::path>{auth, settings});
  // Only auth is marked secret. Since SummaryFakeAgent is used, that file shows only its sizes,
  // from the 2 bytes of "{}" to 31, while settings.json still shows lines.
  marked->secretFiles = {auth};
  WriteFileOrDie(auth, "{}");
  const Preview preview = Must(bed.manager.PlanImport(marked, ImportOf("sk-marked-key")));
  ASSERT_EQ(preview.Files.size(), 2u);
  EXPECT_EQ(preview.Files[0].Path, core::Utf8(auth));
  EXPECT_EQ(preview.Files[0].Summary, "配置包含凭据，已隐藏文件内容（2 → 31 字节）");
  EXPECT_FALSE(preview.Files[0].Lines.has_value());
  EXPECT_TRUE(preview.Files[1].Lines.has_value()) << "a file without credentials shows lines";

  // Without the marker a secret file still shows lines, with the key masked.
  auto plain = std::make_shared<FakeAgent>("plain", std::vector<fs::path>{auth});
  // A plain FakeAgent with the same secret file still gets a line diff; only the key value inside
  // it is masked.
  plain->secretFiles = {auth};
  const Preview shown = Must(bed.manager.PlanImport(plain, ImportOf("sk-marked-key")));
  ASSERT_EQ(shown.Files.size(), 1u);
  EXPECT_TRUE(shown.Files[0].Summary.empty());
  EXPECT_THAT(*shown.Files[0].Lines, ::testing::Contains(plan::Line{"+", "key = ********"}));
}

TEST_F(ManagerTest, ClientsThatRemoveTheirProviderShowRedactedJSON) {
  const fs::path json = bed.Home() / "providers.json", other = bed.Home() / "notes.txt";
  auto a = std::make_shared<FakeAgent>("a", std::vector<fs::path>{json, other});
  // With RemoveProvider set, the JSON file shows its apiKey masked, and the file that does not
  // parse is replaced by one fixed placeholder line.
  a->info.RemoveProvider = true;
  a->render = [&](const fs::path& path, const Import&) -> std::string {
    if (path == json) return R"({"quorvex": {"apiKey": "abc"}})";
    return "plain text";
  };
  const Preview preview = Must(bed.manager.PlanImport(a, ImportOf("sk-short")));
  ASSERT_EQ(preview.Files.size(), 2u);
  EXPECT_EQ(preview.Files[0].Lines,
            (std::vector<plan::Line>{{"+", R"({"quorvex": {"apiKey": "********"}})"}}));
  EXPECT_EQ(preview.Files[1].Lines,
            (std::vector<plan::Line>{{"+", "（配置无法解析，已隐藏内容）"}}));
}

// A client's own credential comes back on an official restore or a backup restore; whichever
// way a change goes, no preview shows a credential-named member's value.
TEST_F(ManagerTest, EveryPreviewMasksCredentialMembersOnBothSides) {
  const fs::path json = bed.Home() / "settings.json", toml = bed.Home() / "config.toml";
  auto a = std::make_shared<FakeAgent>("a", std::vector<fs::path>{json, toml});
  a->render = [&](const fs::path& path, const Import& import) -> std::string {
    if (path == json) return "{\n  \"apiKey\": \"" + import.Key + "\",\n  \"model\": \"m1\"\n}\n";
    return "key = \"" + import.Key + "\"\nmodel = \"m1\"\n";
  };
  const std::string own = "{\n  \"apiKey\": \"sk-users-own-77\",\n  \"model\": \"m0\"\n}\n";
  WriteFileOrDie(json, own);
  WriteFileOrDie(toml, "key = \"sk-users-toml-88\"\nmodel = \"m0\"\n");
  // Applying an import first leaves one backup entry that holds the user's own files, and the
  // restore case below uses that entry.
  ASSERT_TRUE(bed.manager.Apply(Must(bed.manager.PlanImport(a, ImportOf("sk-imported-3"))).ID));
  auto entries = bed.store->List("a");
  ASSERT_TRUE(entries && entries->size() == 1u);
  // The client now reports the imported key as its current key, so both previews must mask it as
  // well as the user's own key.
  a->status = {.State = "ours", .Key = "sk-imported-3"};

  struct Case {
    std::string name;
    core::Result<Preview> preview;
  };
  // Both previews are planned before the loop, and each is checked with the same expected lines.
  const std::vector<Case> cases = {
      {"official", bed.manager.PlanOfficial(a)},
      {"restore", bed.manager.PlanRestore(a, entries->front().ID)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.preview) << Text(c.preview.error());
    ASSERT_EQ(c.preview->Files.size(), 2u);
    // The apiKey line is masked on both sides and so shows as unchanged context; only the model
    // line differs.
    EXPECT_EQ(c.preview->Files[0].Lines,
              (std::vector<plan::Line>{{" ", "{"},
                                       {" ", "  \"apiKey\": \"********\","},
                                       {"-", "  \"model\": \"m1\""},
                                       {"+", "  \"model\": \"m0\""},
                                       {" ", "}"}}));
    // A file that is not JSON is still shown, the client's current key masked by its value and
    // the user's by its name.
    EXPECT_EQ(c.preview->Files[1].Lines,
              (std::vector<plan::Line>{
                  {" ", "key = \"********\""}, {"-", "model = \"m1\""}, {"+", "model = \"m0\""}}));
  }
}

// A provider of the user's own keeps its secrets in the file the import edits: each format's
// secret values are masked in the lines around the change as the relay's key is, whether the
// client knows the key's name or every preview does.
TEST_F(ManagerTest, EveryFormatMasksAnotherProvidersSecretsInTheLinesAroundAChange) {
  struct Case {
    std::string name, file, before;
    // The key names and environment tables the client declares. They are empty in the cases that
    // rely on names every preview masks.
    SecretKeys keys;
    std::vector<plan::Line> lines;
  };
  const std::vector<Case> cases = {
      {"TOML: a bearer token and the client's header table",
       "config.toml",
       "[model_providers.azure]\nexperimental_bearer_token = \"az-foreign-token-0001\"\n"
       "http_headers = { \"X-Tenant\" = \"tenant-foreign-0002\" }\nname = \"m0\"\n",
       {.names = {"http_headers"}},
       {{" ", "[model_providers.azure]"},
        {" ", "experimental_bearer_token = \"********\""},
        {" ", "http_headers = { \"X-Tenant\" = \"********\" }"},
        {"-", "name = \"m0\""},
        {"+", "name = \"m1\""}}},
      {"TOML that does not decode, read line by line",
       "config.toml",
       "api_key = \"broken-foreign-0003\"\nname = \"m0\"\n[[\n",
       {},
       {{" ", "api_key = \"********\""},
        {"-", "name = \"m0\""},
        {"+", "name = \"m1\""},
        {" ", "[["}}},
      {"JSONC: a provider's key and a variable of the client's environment table",
       "settings.json",
       "{\n  // mine\n  \"env\": {\"OPENROUTER_KEY\": \"or-foreign-key-0004\"},\n"
       "  \"providers\": {\"other\": {\"apiKey\": \"x\"}},\n  \"model\": \"m0\"\n}\n",
       {.environments = {"env"}},
       {{std::string(plan::kSkipped), "1"},
        {" ", "  // mine"},
        {" ", "  \"env\": {\"OPENROUTER_KEY\": \"********\"},"},
        {" ", "  \"providers\": {\"other\": {\"apiKey\": \"********\"}},"},
        {"-", "  \"model\": \"m0\""},
        {"+", "  \"model\": \"m1\""},
        {" ", "}"}}},
      {"YAML: a provider's key in a list",
       "config.yaml",
       "custom_providers:\n  - name: other\n    api_key: yaml-foreign-key-0005\nmodel: m0\n",
       {},
       {{" ", "custom_providers:"},
        {" ", "  - name: other"},
        {" ", "    api_key: ********"},
        {"-", "model: m0"},
        {"+", "model: m1"}}},
      {"env: variables named like keys",
       ".env",
       "DEEPSEEK_API_KEY=env-foreign-key-0006\nexport MY_SERVICE_AUTH=\"auth-foreign-0007\"\n"
       "MODEL=m0\n",
       {},
       {{" ", "DEEPSEEK_API_KEY=********"},
        {" ", "export MY_SERVICE_AUTH=\"********\""},
        {"-", "MODEL=m0"},
        {"+", "MODEL=m1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bed for each case keeps one format's file and records out of the next case.
    TestBed fresh;
    const fs::path file = fresh.Home() / core::PathFromUtf8(c.file);
    WriteFileOrDie(file, c.before);
    auto a = std::make_shared<FakeAgent>("a", std::vector<fs::path>{file});
    a->keys = c.keys;
    a->render = [&](const fs::path&, const Import&) {
      std::string after = c.before;
      // Only the first "m0" becomes "m1", so each case changes exactly one line and the other
      // lines are context.
      after.replace(after.find("m0"), 2, "m1");
      return after;
    };
    const Preview preview = Must(fresh.manager.PlanImport(a, ImportOf("sk-imported-0009")));
    ASSERT_EQ(preview.Files.size(), 1u);
    EXPECT_EQ(preview.Files[0].Lines, c.lines);
  }
}

// Two clients whose files are one file, made by `make` from the first client's path (the second
// one is "other/link.json", or "SHARED.json" beside the first with `sameFolder`), are refused
// in one batch, and the earlier preview stays pending.
void ExpectSharedFileRefused(
    const std::string& name, bool sameFolder,
    const std::function<void(const fs::path& first, const fs::path& second)>& make) {
  TestBed fresh;
  const fs::path first = fresh.Home() / "shared.json";
  // Without sameFolder the second path sits in a subfolder that the caller links to the first
  // file. With sameFolder it differs from the first only in letter case.
  const fs::path second =
      fresh.Home() / core::PathFromUtf8(sameFolder ? "SHARED.json" : "other/link.json");
  WriteFileOrDie(first, "{}");
  // The subfolder must exist before a hard or symbolic link can be made inside it.
  fs::create_directories(second.parent_path());
  make(first, second);
  auto a = std::make_shared<FakeAgent>("a", std::vector<fs::path>{first});
  auto b = std::make_shared<FakeAgent>("b", std::vector<fs::path>{second});

  const std::string earlier = Must(fresh.manager.PlanImport(a, ImportOf("sk-alone"))).ID;
  auto batch = fresh.manager.PlanImports(Targets({Target(a, "sk-batch"), Target(b, "sk-batch")}));
  ASSERT_FALSE(batch) << name;
  // The refusal names the second client's path after plan::Clean.
  EXPECT_EQ(Text(batch.error()),
            "所选智能体会修改同一个文件，请分别应用：" + core::Utf8(plan::Clean(second)))
      << name;
  EXPECT_TRUE(fresh.manager.Apply(earlier)) << name << ": the earlier preview stays pending";
}

TEST_F(ManagerTest, ClientsSharingAFileAreRefused) {
  ExpectSharedFileRefused("hard link", false,
                          [](auto& first, auto& second) { fs::create_hard_link(first, second); });
  // The letter-case case makes no link and creates no second file; the two paths differ only in
  // case.
  ExpectSharedFileRefused("letter case", true, [](auto&, auto&) {});
}

TEST_F(ManagerTest, ClientsSharingAFileThroughASymbolicLinkAreRefused) {
  ExpectSharedFileRefused("symbolic link", false,
                          [](auto& first, auto& second) { fs::create_symlink(first, second); });
}

TEST_F(ManagerTest, AClientThatSkipsEveryModelShowsItWithoutFiles) {
  auto buddy = Client("workbuddy");
  // The client skips every model and reports one conflict. Together with the empty render and the
  // cleared file list below, it contributes no files to the batch.
  buddy->onImport = [](const Redirect&, const Import&) -> core::Result<ImportOutcome> {
    return ImportOutcome{.SkippedModels = {"m1", "m2"},
                         .ModelConflicts = {{.Model = "m1", .Revision = "r1"}},
                         .AllModelsSkipped = true};
  };
  buddy->render = [](const fs::path&, const Import&) { return std::string(); };
  buddy->files.clear();
  auto other = Client("other");

  const std::string earlier = Must(bed.manager.PlanImport(other, ImportOf("sk-earlier"))).ID;
  const BatchPreview batch =
      Must(bed.manager.PlanImports(Targets({Target(buddy, "sk-both"), Target(other, "sk-both")})));
  // A batch gets its own ID, different from the preview that is already pending.
  EXPECT_NE(batch.ID, earlier);
  ASSERT_EQ(batch.Agents.size(), 2u);
  // The skipping client's preview carries only its skipped models and conflicts: it has no ID
  // inside the batch and no files.
  EXPECT_EQ(batch.Agents[0], (Preview{.Agent = "workbuddy",
                                      .Name = "Fake workbuddy",
                                      .SkippedModels = {"m1", "m2"},
                                      .ModelConflicts = {{.Model = "m1", .Revision = "r1"}}}));
  EXPECT_EQ(batch.Agents[1].Files.size(), 1u);

  ASSERT_TRUE(bed.manager.Apply(batch.ID));
  const RecordMap records = Records(bed.env, bed.folders);
  // Applying the batch records only the client that changed files; the client that skipped every
  // model gets no record.
  EXPECT_FALSE(records.contains("workbuddy"));
  EXPECT_TRUE(records.contains("other"));
}

TEST_F(ManagerTest, AReplacementChoiceThatNoLongerHoldsIsRefused) {
  auto buddy = Client("workbuddy");
  bool replaced = true;
  buddy->onImport = [&](const Redirect&, const Import&) -> core::Result<ImportOutcome> {
    // The conflict's Replaced flag follows the local variable, so the test can change what the
    // client reports between two plans.
    return ImportOutcome{
        .ModelConflicts = {{.Model = "m1", .Revision = "r1", .Replaced = replaced}}};
  };
  Import import = ImportOf("sk-replace");
  import.ReplaceModels = {"r1"};
  const Preview preview = Must(bed.manager.PlanImport(buddy, import));
  EXPECT_EQ(preview.ModelConflicts,
            (std::vector<ModelConflict>{{.Model = "m1", .Revision = "r1", .Replaced = true}}));

  replaced = false;
  // Once the client no longer reports the replacement, the same import is refused rather than
  // planned on the stale choice.
  EXPECT_EQ(Text(bed.manager.PlanImport(buddy, import).error()),
            "冲突模型配置已变化，请返回重新生成预览。");
  EXPECT_TRUE(bed.manager.Apply(preview.ID)) << "the earlier preview stays pending";
}

TEST_F(ManagerTest, OfficialRestoreWithoutABackupKeyStagesAnEmptyBaseline) {
  auto a = Client("a");
  WriteFileOrDie(bed.Home() / "a.conf", "mine\n");
  const Preview preview = Must(bed.manager.PlanOfficial(a));
  // With no backup taken, the client is handed an empty set of baselines, and the preview removes
  // the file.
  ASSERT_TRUE(a->lastBaselines.has_value());
  EXPECT_TRUE(a->lastBaselines->empty());
  ASSERT_EQ(preview.Files.size(), 1u);
  EXPECT_TRUE(preview.Files[0].Remove);
  EXPECT_FALSE(preview.ID.empty());
}

TEST_F(ManagerTest, OfficialRestoreStagesTheFirstBackupUnlessTheClientRemovesItsProvider) {
  auto a = Client("a");
  WriteFileOrDie(bed.Home() / "a.conf", "first\n");
  ASSERT_TRUE(bed.manager.Apply(Must(bed.manager.PlanImport(a, ImportOf("sk-one"))).ID));
  ASSERT_TRUE(bed.manager.Apply(Must(bed.manager.PlanImport(a, ImportOf("sk-two"))).ID));

  const Preview preview = Must(bed.manager.PlanOfficial(a));
  // The baselines come from the backup taken before the first import ("first\n"), not from the one
  // taken before the second.
  EXPECT_EQ(a->lastBaselines, (Baselines{{(bed.Home() / "a.conf").string(), "first\n"}}));
  ASSERT_EQ(preview.Files.size(), 1u);
  EXPECT_EQ(preview.Files[0].Lines,
            (std::vector<plan::Line>{{"-", "key = sk-two"}, {"-", "model = m1"}, {"+", "first"}}));

  a->info.RemoveProvider = true;
  ASSERT_TRUE(bed.manager.PlanOfficial(a));
  // A client that removes its provider gets no baselines, even though backups exist.
  EXPECT_EQ(a->lastBaselines, Baselines{});
}

TEST_F(ManagerTest, TheAdapterNeedingTheStoreIsBoundToIt) {
  class NeedsStore final : public FakeAgent {
   public:
    using FakeAgent::FakeAgent;
    // Returns a copy named "bound" only when a store is passed, so the planned preview's name
    // shows whether the manager bound the store.
    AgentPtr withBackupStore(std::shared_ptr<backup::Store> store) const override {
      auto copy = std::make_shared<FakeAgent>(info.ID, files);
      copy->info.Name = store ? "bound" : "unbound";
      return copy;
    }
  };
  auto agent = std::make_shared<NeedsStore>("cline", std::vector<fs::path>{bed.Home() / "c"});
  EXPECT_EQ(Must(bed.manager.PlanImport(agent, ImportOf("sk-cline"))).Name, "bound");
  // Both import planning and official-restore planning must plan with the bound copy rather than
  // the agent that was passed in.
  EXPECT_EQ(Must(bed.manager.PlanOfficial(agent)).Name, "bound");
}

TEST(RecordsTest, KeyHashIsTheHeadOfTheSHA256) {
  // Checks the 16-digit head against a fixed expected value.
  EXPECT_EQ(KeyHash("sk-test-key"), "0d62f396c1317066");
}

TEST(RecordsTest, RecordsFileLayout) {
  ImportSnapshot snapshot{.KeyID = 7,
                          .Group = "default",
                          .HasCodex = true,
                          .ModelsHash = "h",
                          .Models = std::vector<catalog::Model>{{.id = "m1", .contextWindow = 8}}};
  const core::TimePoint at =
      core::TimePoint(std::chrono::seconds(1772352930)) + std::chrono::nanoseconds(123456700);
  const RecordMap records = {
      {"codex", {.Reason = "official", .At = core::TimePoint(std::chrono::seconds(1772352930))}},
      {"claude-code",
       {.Reason = "import", .KeyHash = "0d62f396c1317066", .At = at, .Import = snapshot}},
  };
  const std::string want = R"({
  "claude-code": {
    "reason": "import",
    "keyHash": "0d62f396c1317066",
    "at": "2026-03-01T08:15:30.1234567Z",
    "import": {
      "keyId": 7,
      "groupId": null,
      "group": "default",
      "only": "",
      "hasCodex": true,
      "modelsHash": "h",
      "models": [
        {
          "id": "m1",
          "name": "",
          "contextWindow": 8,
          "image": false
        }
      ],
      "plain": null
    }
  },
  "codex": {
    "reason": "official",
    "keyHash": "",
    "at": "2026-03-01T08:15:30Z"
  }
}
)";
  // The ids come out sorted, "claude-code" before "codex". The official record has an empty
  // keyHash and no "import" member.
  EXPECT_EQ(Must(EncodeRecords(records)), want);
  // Decoding the written text gives back the same map, including the nanosecond part of the time.
  EXPECT_EQ(DecodeRecords(want), records);
}

TEST(RecordsTest, UnreadableRecordsAreLeftOut) {
  EXPECT_TRUE(DecodeRecords("not json").empty());
  EXPECT_TRUE(DecodeRecords("null").empty());
  // Text that is not JSON, null and an array each give an empty map rather than an error.
  EXPECT_TRUE(DecodeRecords("[1]").empty());
  const RecordMap records =
      DecodeRecords(R"({"a": {"reason": 3}, "b": {"reason": "restore"}, "c": "x", "d": null})");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.at("b").Reason, "restore");
}

TEST(RecordsTest, PreviewJSON) {
  const BatchPreview batch{
      .ID = "ABC",
      .Agents = {{.Agent = "a",
                  .Name = "A",
                  .Files = {{.Path = "/h/a.json", .Existed = true, .Lines = {{{"+", "x"}}}},
                            {.Path = "/h/b.json",
                             .Remove = true,
                             .Summary = "1 → 0 bytes",
                             .MakesPrivate = true}}},
                 {.Agent = "b",
                  .Name = "B",
                  .RecordOnly = true,
                  .SkippedModels = {"m"},
                  .ModelConflicts = {{.Model = "m", .Revision = "r"}}}}};
  // The compact form keeps each member order. It shows null lines beside a summary, makesPrivate
  // only where set, and an empty "files" list for agent b with its optional members after it.
  EXPECT_EQ(Must(json::Encode(ToJSON(batch))),
            R"({"id":"ABC","agents":[{"agent":"a","name":"A","files":[)"
            R"({"path":"/h/a.json","existed":true,"remove":false,)"
            R"("lines":[{"kind":"+","text":"x"}],"summary":""},)"
            R"({"path":"/h/b.json","existed":false,"remove":true,"lines":null,)"
            R"("summary":"1 → 0 bytes","makesPrivate":true}]},)"
            R"({"agent":"b","name":"B","files":[],"recordOnly":true,"skippedModels":["m"],)"
            R"("modelConflicts":[{"model":"m","revision":"r"}]}]})");
  // A lone preview keeps its id and writes "files" even when empty, while members that are unset
  // are left out.
  EXPECT_EQ(Must(json::Encode(ToJSON(Preview{.ID = "X", .Agent = "a", .Name = "A"}))),
            R"({"id":"X","agent":"a","name":"A","files":[]})");
}

}  // namespace
}  // namespace quorvex::agents
