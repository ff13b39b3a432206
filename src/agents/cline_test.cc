// Cline through the manager: imports into its provider store (and the extension's files when
// they exist), the sealed record of what was written, and the official restore back to what the
// user had before the first import.
#include "agents/cline.h"

#include <gtest/gtest.h>

#include <chrono>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "backup/key_store.h"
#include "backup/memory_keys.h"
#include "core/path.h"
#include "edit/json.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/jsonc.h"
#include "plan/stage.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::agents {
namespace {

using namespace detail;
namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// The relay key of the default import; the tests look for it in the provider settings' apiKey, in
// the extension's secrets file and in the Status the adapter reports back.
constexpr std::string_view kKey = "sk-relay-cline-0123456789";

// Sample files from the "cline" test data; calling it with a file name gives that file's text,
// which the tests write into the data folder as the user's state before an import.
const testing::Samples Fixture{"cline"};

using testing::JSON;

// Parses a file as written on disk, so a test can compare it with Canonical regardless of layout.
json::Value ValueOf(const fs::path& file) { return JSON(ReadFileOrDie(file)); }

// Compact encoding used for every comparison; members come out in name order (the expected models
// literal below relies on it), so layout and member order of Cline's rewrites don't matter. "?"
// marks a value that could not be encoded.
std::string Canonical(const json::Value& value) { return json::Encode(value).value_or("?"); }

// Leaves Version unset; an empty version counts as supported, so these imports pass the version
// check.
Import ImportWith(std::string key, std::string model, std::vector<catalog::Model> models) {
  return {.Key = std::move(key),
          .Model = std::move(model),
          .Catalog = std::make_shared<const catalog::Catalog>(
              catalog::Catalog{.models = std::move(models)})};
}

// Two catalog models: gpt-5 has no name and a zero context window, so its models entry takes its
// id as name and gets no contextWindow, while image adds "images" to its capabilities.
Import DefaultImport() {
  return ImportWith(std::string(kKey), "qwen3-coder",
                    {{.id = "qwen3-coder", .name = "Qwen3 Coder", .contextWindow = 262'144},
                     {.id = "gpt-5", .contextWindow = 0, .image = true}});
}

// A client in `bed` with the default import applied over `providers` (when not empty).
std::shared_ptr<Cline> ImportedInto(testing::TestBed& bed, std::string_view providers = "") {
  // Built without a backup store; the manager binds its own store when planning, as the header
  // requires.
  auto client = std::make_shared<Cline>(bed.Deps());
  // An empty text leaves the data folder as it is, so the import starts from nothing.
  if (!providers.empty()) {
    WriteFileOrDie(bed.Home() / ".cline/data/settings/providers.json", providers);
  }
  auto preview = bed.manager.PlanImport(client, DefaultImport());
  // EXPECT rather than ASSERT because the helper returns a value; a failed import shows up as a
  // test failure here and in the caller's later checks.
  EXPECT_TRUE(preview && bed.manager.Apply(preview->ID));
  return client;
}

// Each test gets its own bed; the paths are the default data folder in the bed's home, which
// dataFolder picks when neither CLINE_DIR nor CLINE_DATA_DIR is set.
class ClineTest : public ::testing::Test {
 protected:
  // The initializers use bed, so bed must stay declared before agent and the paths in the member
  // list below.
  ClineTest()
      : agent(std::make_shared<Cline>(bed.Deps())),
        data(bed.Home() / ".cline/data"),
        providers(data / "settings/providers.json"),
        models(data / "settings/models.json"),
        globalState(data / "globalState.json"),
        secrets(data / "secrets.json") {}

  // The base URL an import writes: the bed's relay origin with "/v1".
  std::string V1() const { return bed.machine.relayOrigin + "/v1"; }

  // Planning only; nothing is written until Apply is called with the preview's ID.
  core::Result<Preview> PlanImport(const Import& import) {
    return bed.manager.PlanImport(agent, import);
  }
  // Plans and applies in one step; a planning error is handed back unchanged so tests can read its
  // text.
  core::Status Import(const agents::Import& import = DefaultImport()) {
    auto preview = PlanImport(import);
    if (!preview) return std::unexpected(preview.error());
    return bed.manager.Apply(preview->ID);
  }
  // The official restore, planned and applied the same way as an import.
  core::Status Official() {
    auto preview = bed.manager.PlanOfficial(agent);
    if (!preview) return std::unexpected(preview.error());
    return bed.manager.Apply(preview->ID);
  }

  // Dereferenced without a check: in the bed the data folder is always resolvable.
  fs::path Ownership() const { return *agent->managedSettingsPath(); }
  // The sealed record, opened with the bed's key.
  clineOwnership Record() {
    // The record file holds only sealed bytes; it is opened with the same cleaned path that
    // SealState uses below.
    const std::string sealed = ReadFileOrDie(Ownership());
    auto plain = bed.store->OpenState(plan::Clean(Ownership()).string(), sealed);
    EXPECT_TRUE(plain) << plain.error().Text();
    auto record = decodeClineOwnership(plain.value_or(""));
    EXPECT_TRUE(record) << record.error().Text();
    // On a failure the test is already marked failed, and an empty record keeps the caller's
    // lookups from crashing before the report.
    return record.value_or(clineOwnership{});
  }

  // Declared first so that the constructor's uses of bed see a built object.
  testing::TestBed bed;
  std::shared_ptr<Cline> agent;
  fs::path data, providers, models, globalState, secrets;
};

// The version's part before the first "." is read as a decimal number: "02.1" gives 2 and "2" (no
// dot) gives 2, both refused; "v2", "beta" and "" are not numbers and pass, and a number too large
// to read passes as well.
TEST(ClineVersionTest, RefusesTheCommandLineToolBeforeVersion3) {
  struct Case {
    std::string version;
    bool supported;
  };
  const std::vector<Case> cases = {
      {"2.9.1", false},
      {"2", false},
      {"0.8.2", false},
      {"02.1", false},
      {"3.0.0", true},
      {"10.1", true},
      {"", true},
      {"v2", true},
      {"beta", true},
      {"3.0.65", true},
      {"99999999999999999999999.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(clineVersionSupported(c.version), c.supported);
  }
}

// Each refusal happens at planning time, so no file is touched.
TEST_F(ClineTest, StagingRefusesWhatCannotBeImported) {
  struct Case {
    std::string name;
    agents::Import import;
    std::string message;
  };
  // Each variant changes one field of the default import; an empty key or model or a missing
  // catalog all yield the same message.
  agents::Import old = DefaultImport();
  old.Version = "2.9.1";
  agents::Import noCatalog = DefaultImport();
  noCatalog.Catalog = nullptr;
  agents::Import noKey = DefaultImport();
  noKey.Key.clear();
  agents::Import noModel = DefaultImport();
  noModel.Model.clear();
  const std::vector<Case> cases = {
      {"an old tool", old, "请先升级到 Cline CLI 3.x 或更新版本"},
      {"no catalog", noCatalog, "缺少 Cline 的模型或凭据"},
      {"no key", noKey, "缺少 Cline 的模型或凭据"},
      {"no model", noModel, "缺少 Cline 的模型或凭据"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = PlanImport(c.import);
    ASSERT_FALSE(preview);
    EXPECT_NE(preview.error().Text().find(c.message), std::string::npos) << preview.error().Text();
  }
  // Unbound, the adapter cannot read or write its record.
  auto unbound = testing::StagedImport(*agent, DefaultImport());
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().Text(), "没有可用的 Cline 配置备份存储");
  // The refusal comes before any folder is made.
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(ClineTest, FirstImportIntoAnEmptyFolderCreatesTheProviderStoreOnly) {
  // 10'123 milliseconds add ten seconds and 123 ms, which is where the ".123" of updatedAt in the
  // expected provider comes from.
  const auto at = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours(8) +
                  std::chrono::minutes(9) + std::chrono::milliseconds(10'123);
  bed.clock.Set(at);
  auto preview = PlanImport(DefaultImport());
  ASSERT_TRUE(preview) << preview.error().Text();
  // Every file Cline keeps credentials or settings in is shown by its sizes only.
  ASSERT_EQ(preview->Files.size(), 2u);
  for (const FilePreview& file : preview->Files) {
    EXPECT_FALSE(file.Lines);
    EXPECT_TRUE(file.Summary.starts_with("配置包含凭据")) << file.Summary;
  }
  ASSERT_TRUE(bed.manager.Apply(preview->ID));

  const std::string provider =
      R"({"settings":{"provider":"openai-compatible","baseUrl":")" + V1() + R"(","apiKey":")" +
      std::string(kKey) +
      R"(","model":"qwen3-coder","headers":{"User-Agent":"cline"}},"tokenSource":"manual",)"
      R"("updatedAt":"2025-01-31T08:09:10.123Z"})";
  // A blank providers file starts from the initial text (version, modes, providers) plus the relay
  // provider with the fake clock's stamp.
  EXPECT_EQ(Canonical(ValueOf(providers)),
            Canonical(JSON(R"({"version":1,"modes":{},"lastUsedProvider":"openai-compatible",)"
                           R"("providers":{"openai-compatible":)" +
                           provider + "}}")));
  EXPECT_EQ(
      Canonical(ValueOf(models)),
      Canonical(JSON(
          R"({"version":1,"providers":{"openai-compatible":{"provider":{"name":"Quorvex",)"
          R"("baseUrl":")" +
          V1() +
          R"(","defaultModelId":"qwen3-coder"},"models":{)"
          R"("gpt-5":{"capabilities":["streaming","tools","images"],"id":"gpt-5","name":"gpt-5"},)"
          R"("qwen3-coder":{"capabilities":["streaming","tools"],"contextWindow":262144,)"
          R"("id":"qwen3-coder","name":"Qwen3 Coder"}}}}})")));
  // The file ends with a line feed, like Cline's own writes.
  EXPECT_TRUE(ReadFileOrDie(providers).ends_with("\n"));
  // Owner-only mode because the file holds the key; the record below is kept the same way.
  EXPECT_EQ(ModeOf(providers), platform::KeptMode(0600));
  // The extension's files are created only when its globalState already exists.
  EXPECT_FALSE(fs::exists(globalState));
  EXPECT_FALSE(fs::exists(secrets));
  EXPECT_EQ(ModeOf(Ownership()), platform::KeptMode(0600));

  // The record names the real files; of the objects the initial text lacked, only the provider
  // and its settings were created by the toolkit.
  const clineOwnership record = Record();
  ASSERT_EQ(record.size(), 2u);
  const clineFileRecord& fields = record.at(plan::Clean(providers).string());
  EXPECT_FALSE(fields.contains("providers"));
  EXPECT_EQ(fields.at("providers.openai-compatible"), clineField{.createdObject = true});
  EXPECT_EQ(fields.at("providers.openai-compatible.settings"), clineField{.createdObject = true});
  // An empty "before" means no key stood there; "applied" holds the hash of the key the toolkit
  // wrote.
  EXPECT_EQ(fields.at("providers.openai-compatible.settings.apiKey").before, "");
  EXPECT_FALSE(fields.at("providers.openai-compatible.settings.apiKey").applied.empty());
  EXPECT_TRUE(
      record.at(plan::Clean(models).string()).contains("providers.openai-compatible.models"));

  // Status reads the connection back from what the import just wrote.
  EXPECT_EQ(
      agent->Status(),
      (agents::Status{
          .State = "ours", .BaseURL = V1(), .Model = "qwen3-coder", .Key = std::string(kKey)}));
}

// With globalState present, the extension is pointed at the relay too: both modes use its "openai"
// provider and the key goes into secrets.json.
TEST_F(ClineTest, TheExtensionsFilesAreEditedOnlyWhenItsGlobalStateExists) {
  const std::string state = Fixture("globalState.json");
  WriteFileOrDie(globalState, state);
  ASSERT_TRUE(Import());

  // telemetrySetting is the fixture's own member and survives the edit.
  EXPECT_EQ(Canonical(ValueOf(globalState)),
            Canonical(JSON(R"({"actModeApiProvider":"openai","planModeApiProvider":"openai",)"
                           R"("actModeOpenAiModelId":"qwen3-coder",)"
                           R"("planModeOpenAiModelId":"qwen3-coder","openAiBaseUrl":")" +
                           V1() +
                           R"(","openAiHeaders":{"User-Agent":"cline"},)"
                           R"("telemetrySetting":"disabled"})")));
  EXPECT_EQ(Canonical(ValueOf(secrets)),
            Canonical(JSON(R"({"openAiApiKey":")" + std::string(kKey) + "\"}")));
  EXPECT_EQ(ModeOf(secrets), platform::KeptMode(0600));
  // Both extension files count as secret; the settings folder itself does not.
  EXPECT_TRUE(agent->Secret(secrets));
  EXPECT_TRUE(agent->Secret(globalState));
  EXPECT_FALSE(agent->Secret(data / "settings"));

  // The restore brings globalState back canonically; secrets.json did not exist before, so it is
  // left as an empty object, and a full restore deletes the record.
  ASSERT_TRUE(Official());
  EXPECT_EQ(Canonical(ValueOf(globalState)), Canonical(JSON(state)));
  EXPECT_EQ(Canonical(ValueOf(secrets)), "{}");
  EXPECT_FALSE(fs::exists(Ownership()));
}

// The provider store is read first; when it does not point at the relay, the extension's state can
// still report the relay, with the model of whichever mode uses "openai" and the key from
// secrets.json.
TEST_F(ClineTest, StatusReadsTheProviderStoreThenTheExtensionState) {
  struct Case {
    std::string name;
    std::string providers;
    std::string state;
    std::string secrets;
    agents::Status want;
  };
  const std::string relay = bed.machine.relayOrigin + "/v1";
  // The third case shows the extension's relay winning over another server in the provider store;
  // the fourth reports that server as "other" without a key; a different lastUsedProvider yields
  // "none".
  const std::vector<Case> cases = {
      {"nothing", "", "", "", {.State = "none"}},
      {"the relay in the provider store",
       R"({"providers":{"openai-compatible":{"settings":{"baseUrl":")" + relay +
           R"(","model":"m1","apiKey":"k1"}}}})",
       "",
       "",
       {.State = "ours", .BaseURL = relay, .Model = "m1", .Key = "k1"}},
      {"the relay in the extension's plan mode",
       R"({"lastUsedProvider":"openai-compatible","providers":{"openai-compatible":{"settings":{"baseUrl":"http://127.0.0.1:9/v1"}}}})",
       R"({"openAiBaseUrl":")" + relay +
           R"(","actModeApiProvider":"anthropic","planModeApiProvider":"openai",)"
           R"("planModeOpenAiModelId":"m2"})",
       R"({"openAiApiKey":"k2"})",
       {.State = "ours", .BaseURL = relay, .Model = "m2", .Key = "k2"}},
      {"another server in use",
       R"({"lastUsedProvider":"openai-compatible","providers":{"openai-compatible":{"settings":{"baseUrl":"http://127.0.0.1:9/v1","model":"m3"}}}})",
       "",
       "",
       {.State = "other", .BaseURL = "http://127.0.0.1:9/v1", .Model = "m3"}},
      {"another provider in use",
       R"({"lastUsedProvider":"anthropic","providers":{"openai-compatible":{"settings":{"baseUrl":"http://127.0.0.1:9/v1"}}}})",
       "",
       "",
       {.State = "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for every case so one case's files never leak into the next.
    fs::remove_all(data);
    if (!c.providers.empty()) WriteFileOrDie(providers, c.providers);
    if (!c.state.empty()) WriteFileOrDie(globalState, c.state);
    if (!c.secrets.empty()) WriteFileOrDie(secrets, c.secrets);
    EXPECT_EQ(agent->Status(), c.want);
  }
}

// The stamp is rewritten only when the connection changes or the stamp is gone; importing the same
// values again keeps Cline's stamp.
TEST_F(ClineTest, TheProviderTimeStampIsKeptWhileTheConnectionStaysTheSame) {
  struct Case {
    std::string name;
    agents::Import second;
    // Removes the stamp between the imports.
    bool dropStamp = false;
    bool refreshed;
  };
  agents::Import otherKey = DefaultImport();
  otherKey.Key = "sk-relay-cline-other-000";
  agents::Import otherModel = DefaultImport();
  otherModel.Model = "gpt-5";
  const std::vector<Case> cases = {
      {"the same import", DefaultImport(), false, false},
      {"another key", otherKey, false, true},
      {"another model", otherModel, false, true},
      {"a stamp removed in Cline", DefaultImport(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bed per case, so each starts from a first import of its own.
    testing::TestBed fresh;
    auto client = ImportedInto(fresh);
    const fs::path file = fresh.Home() / ".cline/data/settings/providers.json";
    const std::string stamp =
        ValueOf(file).Find("providers")->Find("openai-compatible")->StringOr("updatedAt");
    if (c.dropStamp) {
      // Deleting the stamp stands for Cline dropping it; the next import must write a new one.
      ASSERT_TRUE(edit::DelJSON(file, {"providers.openai-compatible.updatedAt"}));
    }
    // An hour and 7 ms later, so a refreshed stamp cannot match the old one.
    fresh.clock.Advance(std::chrono::hours(1) + std::chrono::milliseconds(7));
    auto second = fresh.manager.PlanImport(client, c.second);
    ASSERT_TRUE(second) << second.error().Text();
    ASSERT_TRUE(fresh.manager.Apply(second->ID));
    const std::string now =
        ValueOf(file).Find("providers")->Find("openai-compatible")->StringOr("updatedAt");
    // A refreshed stamp is exactly what clineTimestamp gives for the clock's current time.
    EXPECT_EQ(now, c.refreshed ? clineTimestamp(fresh.clock.Now()) : stamp);
  }
}

// Address, key and headers are connection fields: if the user changed any of them, neither a new
// import nor the restore may go on, and both name the path.
TEST_F(ClineTest, AConnectionChangedInClineStopsImportAndRestoreNamingThePath) {
  struct Case {
    std::string path;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"providers.openai-compatible.settings.baseUrl", "\"http://127.0.0.1:9/v1\""},
      {"providers.openai-compatible.settings.apiKey", "\"sk-pasted-by-the-user\""},
      {"providers.openai-compatible.settings.headers", "{\"User-Agent\":\"curl\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::TestBed fresh;
    auto client = ImportedInto(fresh);
    const fs::path file = fresh.Home() / ".cline/data/settings/providers.json";
    // The value is raw JSON text, so the headers case sets an object rather than a string.
    ASSERT_TRUE(edit::SetJSON(file, {{c.path, json::RawJSON{c.value}}}));
    const std::string edited = ReadFileOrDie(file);
    const std::string want = "Cline 的 " + c.path + " 已在客户端中修改，请检查当前配置或从备份还原";

    auto again = fresh.manager.PlanImport(client, DefaultImport());
    ASSERT_FALSE(again);
    // Planning the import wraps the message, so only containment is checked; the restore's error
    // is the message itself.
    EXPECT_NE(again.error().Text().find(want), std::string::npos) << again.error().Text();
    auto official = fresh.manager.PlanOfficial(client);
    ASSERT_FALSE(official);
    EXPECT_EQ(official.error().Text(), want);
    // Both refusals happen before anything is written.
    EXPECT_EQ(ReadFileOrDie(file), edited);
  }
}

// The model is not a connection field, so a model the user changed is still put back; the user's
// later choice of lastUsedProvider is left as it is.
TEST_F(ClineTest, TheOfficialRestorePutsTheModelBackAndLeavesTheUsersProviderChoice) {
  const std::string original = Fixture("providers-local.json");
  WriteFileOrDie(providers, original);
  ASSERT_TRUE(Import());
  ASSERT_TRUE(edit::SetJSON(providers, {{"providers.openai-compatible.settings.model", "gpt-5"},
                                        {"lastUsedProvider", "anthropic"}}));

  ASSERT_TRUE(Official());
  json::Value want = JSON(original);
  // The expected file is the original with only lastUsedProvider replaced.
  std::get<json::Object>(want.variant()).insert_or_assign("lastUsedProvider", "anthropic");
  EXPECT_EQ(Canonical(ValueOf(providers)), Canonical(want));
}

// Cline rewrites its provider file on every run: its own layout and member order, owner-only
// mode, and a fresh time stamp. None of that is a change of the connection.
TEST_F(ClineTest, ClinesOwnRewriteOfTheProviderFileIsNoChangeOfTheConnection) {
  // Cline's rewrite is imitated: indented layout, a new updatedAt and owner-only mode, with the
  // connection untouched.
  const std::string original = Fixture("providers.json");
  WriteFileOrDie(providers, original);
  ASSERT_TRUE(Import());

  json::Value rewritten = ValueOf(providers);
  auto& provider = std::get<json::Object>(
      std::get<json::Object>(std::get<json::Object>(rewritten.variant()).at("providers").variant())
          .at("openai-compatible")
          .variant());
  provider.insert_or_assign("updatedAt", "2030-05-06T07:08:09.010Z");
  WriteFileOrDie(providers, *json::EncodeIndent(rewritten, "", "  ") + "\n");
  fs::permissions(providers, fs::perms::owner_read | fs::perms::owner_write);

  // Planning must succeed, since only the canonical values are compared.
  auto again = PlanImport(DefaultImport());
  ASSERT_TRUE(again) << again.error().Text();
  ASSERT_TRUE(Official());
  EXPECT_EQ(Canonical(ValueOf(providers)), Canonical(JSON(original)));
}

// The record keeps the value found before the first write; a second import with another key and
// model must not overwrite those "before" values.
TEST_F(ClineTest, ASecondImportStillRestoresTheStateBeforeTheFirst) {
  const std::string originalProviders = Fixture("providers-local.json");
  const std::string originalModels = Fixture("models.json");
  WriteFileOrDie(providers, originalProviders);
  WriteFileOrDie(models, originalModels);
  ASSERT_TRUE(Import());
  bed.clock.Advance(std::chrono::minutes(5));
  ASSERT_TRUE(Import(ImportWith("sk-relay-cline-second-00", "gpt-5", {{.id = "gpt-5"}})));
  const clineOwnership record = Record();
  ASSERT_TRUE(record.contains(plan::Clean(providers).string()));
  const clineFileRecord& fields = record.at(plan::Clean(providers).string());
  // Raw JSON texts from the fixture: the string "llama3" and the string "local-key".
  EXPECT_EQ(fields.at("providers.openai-compatible.settings.model").before, "\"llama3\"");
  EXPECT_EQ(fields.at("providers.openai-compatible.settings.apiKey").before, "\"local-key\"");

  ASSERT_TRUE(Official());
  // The provider file comes back byte for byte; the models file only canonically.
  EXPECT_EQ(ReadFileOrDie(providers), originalProviders);
  EXPECT_EQ(Canonical(ValueOf(models)), Canonical(JSON(originalModels)));
  EXPECT_FALSE(fs::exists(Ownership()));
  // After the restore the user's local server is in use again and reported as "other" with its own
  // key.
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "other",
                                             .BaseURL = "http://127.0.0.1:11434/v1",
                                             .Model = "llama3",
                                             .Key = "local-key"}));
  // The record is gone, so a second restore has nothing to do and says so.
  auto none = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "没有找到工具箱写入 Cline 配置的记录");
}

// A created object is removed on restore only once it is empty: with nothing added the file is
// back to the fixture's exact bytes; with a member of the user's own the provider object stays.
TEST_F(ClineTest, TheRestoreRemovesOnlyTheCreatedObjectsThatEndUpEmpty) {
  struct Case {
    std::string name;
    // Set in Cline after the import; empty: nothing.
    std::string extra;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing added", "", Fixture("providers.json")},
      {"a member of the user's own in the created provider", "providers.openai-compatible.note",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestBed fresh;
    auto client = ImportedInto(fresh, Fixture("providers.json"));
    const fs::path file = fresh.Home() / ".cline/data/settings/providers.json";
    if (!c.extra.empty()) {
      ASSERT_TRUE(edit::SetJSON(file, {{c.extra, "mine"}}));
    }
    auto official = fresh.manager.PlanOfficial(client);
    ASSERT_TRUE(official) << official.error().Text();
    ASSERT_TRUE(fresh.manager.Apply(official->ID));
    const json::Value restored = ValueOf(file);
    // An empty want selects the second check: the provider must hold only the user's note.
    if (!c.want.empty()) {
      EXPECT_EQ(ReadFileOrDie(file), c.want);
      continue;
    }
    const json::Value* provider = restored.Find("providers")->Find("openai-compatible");
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(Canonical(*provider), R"({"note":"mine"})");
  }
}

// Restaging the same import produces a record with the same plain encoding, so the sealed file is
// neither rewritten nor listed as a change.
TEST_F(ClineTest, ARecordThatEncodesToTheSameBytesIsNotWrittenAgain) {
  ASSERT_TRUE(Import());
  const std::string sealed = ReadFileOrDie(Ownership());
  // A bound copy of the adapter; agent itself stays unbound.
  auto bound = agent->withBackupStore(bed.store);
  auto changes = testing::StagedImport(*bound, DefaultImport(), {plan::Clean(Ownership())});
  ASSERT_TRUE(changes) << changes.error().Text();
  EXPECT_TRUE(changes->empty());
  EXPECT_EQ(ReadFileOrDie(Ownership()), sealed);
}

TEST_F(ClineTest, ARecordThatCannotBeReadStopsImportAndRestore) {
  struct Case {
    std::string name;
    std::string plain;  // sealed as the record
    std::string message;
  };
  const std::vector<Case> cases = {
      {"null", "null", "Cline 配置还原记录损坏"},
      {"not JSON", "{\"", "Cline 配置还原记录损坏"},
      {"an entry of the wrong kind", R"({"/f":{"a":{"applied":1}}})", "Cline 配置还原记录损坏"},
      {"an unknown member", R"({"/f":{"a":{"later":"x"}}})", "Cline 配置还原记录损坏"},
  };
  // Each text is sealed as a real record would be, so only its content is wrong: JSON null, broken
  // JSON, an applied that is a number, or an unknown member.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sealed = bed.store->SealState(plan::Clean(Ownership()).string(), c.plain);
    ASSERT_TRUE(sealed);
    WriteFileOrDie(Ownership(), *sealed);
    // Import planning includes the message in a longer error; the restore's error is the message
    // alone.
    auto imported = PlanImport(DefaultImport());
    ASSERT_FALSE(imported);
    EXPECT_NE(imported.error().Text().find(c.message), std::string::npos);
    auto official = bed.manager.PlanOfficial(agent);
    ASSERT_FALSE(official);
    EXPECT_EQ(official.error().Text(), c.message);
  }
  // No case got as far as writing the provider file.
  EXPECT_FALSE(fs::exists(providers));
}

// A second manager whose key source holds no key cannot open the record made with the bed's key;
// both paths stop with ErrKeyMissing, tell the user to restore from a backup and name the record
// file.
TEST_F(ClineTest, ALostBackupKeyBlocksTheRecordAndSaysWhatToDo) {
  WriteFileOrDie(providers, Fixture("providers.json"));
  ASSERT_TRUE(Import());
  const std::string imported = ReadFileOrDie(providers);

  backup::MemoryKeys noKey;
  auto store = std::make_shared<backup::Store>(bed.DataDir() / "backups", noKey);
  Manager manager(store, bed.random, bed.clock, bed.env, bed.folders);
  for (const auto& attempt :
       {manager.PlanImport(agent, DefaultImport()), manager.PlanOfficial(agent)}) {
    ASSERT_FALSE(attempt);
    EXPECT_TRUE(attempt.error().Is(backup::ErrKeyMissing));
    EXPECT_NE(attempt.error().Text().find("请从备份还原"), std::string::npos)
        << attempt.error().Text();
    EXPECT_NE(attempt.error().Text().find(Ownership().string()), std::string::npos);
  }
  // Nothing in Cline's file changed.
  EXPECT_EQ(ReadFileOrDie(providers), imported);
  // Failing to open the record did not put a key into the empty key source.
  EXPECT_FALSE(noKey.key);
}

// A provider entry that is a string cannot take the settings object; the refusal names the path
// and leaves the file as it was.
TEST_F(ClineTest, AParentThatIsNotAnObjectIsRefused) {
  const std::string text = R"({"providers":{"openai-compatible":"mine"}})";
  WriteFileOrDie(providers, text);
  auto preview = PlanImport(DefaultImport());
  ASSERT_FALSE(preview);
  EXPECT_NE(preview.error().Text().find("Cline 的 providers.openai-compatible 必须是 JSON 对象"),
            std::string::npos)
      << preview.error().Text();
  EXPECT_EQ(ReadFileOrDie(providers), text);
}

// The import wrote both extension files; with one of them gone, the restore refuses rather than
// guessing.
TEST_F(ClineTest, TheOfficialRestoreRefusesAHalfRemovedExtension) {
  WriteFileOrDie(globalState, Fixture("globalState.json"));
  ASSERT_TRUE(Import());
  fs::remove(secrets);
  auto official = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(official);
  EXPECT_EQ(official.error().Text(), "Cline 扩展的配置或凭据文件已被移除，请从备份还原");
}

// Existing per-model members such as maxTokens 8192 are kept; a zero context window adds no
// contextWindow, and a model without a name gets its id as name.
TEST(ClineModelsTest, EachCatalogModelKeepsWhatClineAddedToIt) {
  const std::string current = Fixture("models.json");
  const json::Value got = clineModels(
      json::ToJSON(current),
      {{.id = "qwen3-coder", .contextWindow = 0}, {.id = "new", .name = "New", .image = true}});
  EXPECT_EQ(Canonical(got),
            R"({"new":{"capabilities":["streaming","tools","images"],"id":"new","name":"New"},)"
            R"("qwen3-coder":{"capabilities":["streaming","tools"],"id":"qwen3-coder",)"
            R"("maxTokens":8192,"name":"qwen3-coder"}})");
}

// CLINE_DATA_DIR wins over CLINE_DIR (which gets "data" appended), "~" means the home folder, a
// set Home ignores both variables, and any relative result is an error.
TEST(ClineDataFolderTest, FollowsClinesVariablesAndRefusesARelativeFolder) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string home;  // the adapter's Home
    std::string want;  // relative to the test root; "" for the error
  };
  const std::vector<Case> cases = {
      {"the default", {}, "", "home/.cline/data"},
      {"CLINE_DIR", {{"CLINE_DIR", "ROOT/c"}}, "", "c/data"},
      {"CLINE_DATA_DIR wins", {{"CLINE_DIR", "ROOT/c"}, {"CLINE_DATA_DIR", "ROOT/d"}}, "", "d"},
      {"a folder under the home folder", {{"CLINE_DATA_DIR", "~/x"}}, "", "home/x"},
      {"a test root ignores the variables",
       {{"CLINE_DATA_DIR", "ROOT/d"}},
       "ROOT/t",
       "t/.cline/data"},
      {"a relative CLINE_DATA_DIR", {{"CLINE_DATA_DIR", "relative/d"}}, "", ""},
      {"a relative CLINE_DIR", {{"CLINE_DIR", "c"}}, "", ""},
      {"a relative test root", {}, "t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    testing::Machine machine(tmp.path());
    // "ROOT/" stands for the test's temporary folder, so "ROOT/c" becomes an absolute path there;
    // any other text, such as "c", stays relative.
    auto root = [&](std::string text) {
      if (text.starts_with("ROOT/"))
        text = core::Utf8(tmp.path() / core::PathFromUtf8(text.substr(5)));
      return text;
    };
    for (const auto& [name, value] : c.env) machine.env.Set(name, root(value));
    Cline cline(machine.Deps());
    cline.Home = root(c.home);
    auto folder = cline.dataFolder();
    // Without a data folder there is also no record path, and Status reports "none" instead of
    // failing.
    if (c.want.empty()) {
      ASSERT_FALSE(folder);
      EXPECT_EQ(folder.error().Text(),
                "找不到 Cline 的数据目录，请检查 CLINE_DIR 和 CLINE_DATA_DIR");
      EXPECT_FALSE(cline.managedSettingsPath());
      EXPECT_EQ(cline.Status(), (agents::Status{.State = "none"}));
      continue;
    }
    ASSERT_TRUE(folder) << folder.error().Text();
    EXPECT_EQ(*folder, tmp.path() / core::PathFromUtf8(c.want));
  }
}

// The providers path is reported as Config even when nothing is installed; the extension's
// globalState alone counts as installed, and the tool and the desktop application add their own
// fields.
TEST(ClineDetectTest, FindsTheToolTheDesktopApplicationAndTheExtension) {
  testsupport::TempDir tmp;
  testing::Machine machine(tmp.path());
  const fs::path bin = tmp / "bin";
  // The version is printed only when the run may not update the tool.
  const fs::path tool =
      testsupport::PutStub(bin, "cline", {"want-env:CLINE_NO_AUTO_UPDATE=1", "line:3.0.65"});
  const std::string providers = (tmp / "home/.cline/data/settings/providers.json").string();

  Cline nothing(machine.Deps());
  EXPECT_EQ(nothing.Detect(core::Context::Background()), (Detection{.Config = providers}));

  WriteFileOrDie(tmp.path() / "home/.cline/data/globalState.json", "{}");
  EXPECT_EQ(nothing.Detect(core::Context::Background()),
            (Detection{.Installed = true, .Config = providers}));

  machine.env.Set("PATH", bin.string());
  // Resets the machine's tool lookup before the new PATH is used.
  machine.tools.Reset();
  // The desktop lookup reports "?" as version, meaning installed with an unknown version.
  Cline both(machine.Deps(), nullptr,
             [] { return ClineDesktop{.version = "?", .path = "/apps/Cline/Cline"}; });
  const Detection found = both.Detect(core::Context::Background());
  EXPECT_TRUE(found.Installed);
  EXPECT_EQ(found.Version, "3.0.65");
  EXPECT_EQ(found.Path, tool.string());
  EXPECT_EQ(found.Method, "");
  EXPECT_EQ(found.Desktop, "?");
  EXPECT_EQ(found.DesktopPath, "/apps/Cline/Cline");
  EXPECT_EQ(found.Config, providers);
}

}  // namespace
}  // namespace quorvex::agents
