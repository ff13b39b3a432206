/*
 * Exercises the DeepSeek Harness adapter end to end through the manager on a test bed. It covers
 * route choice per model, imports into empty and existing profile and top patches, and refusal of
 * credentials and providers the record does not own. It also covers official restores that take
 * back only what the import wrote. The fixture's helpers plan and apply through bed.manager and
 * return the error text, empty on success, so each test then inspects the files as canonical JSON.
 */
#include "agents/deepseek_desktop.h"

#include <gtest/gtest.h>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/context.h"
#include "json/encode.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/yaml_data.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::Absolute;
using testsupport::CanonicalJSON;
using testsupport::LibyamlFirstJSON;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// The key every import stores; the credentials assertions expect it verbatim.
constexpr std::string_view kKey = "sk-relay-dsh-0123456789";

// The base address both OpenAI routes use.
std::string V1() { return std::string(RelayAPIOrigin()) + "/v1"; }

// The provider configuration written for a route, as JSON text.
std::string ProviderJSON(std::string_view api, std::string_view name, const std::string& url,
                         std::string_view models) {
  // Builds the expected provider config with the fixed apiKeyEnv and stream timeout; models is
  // spliced in as raw JSON text.
  return R"({"api": ")" + std::string(api) + R"(", "apiKeyEnv": "QUORVEX_KEY", "baseURL": ")" +
         url + R"(", "displayName": ")" + std::string(name) + R"(", "models": )" +
         std::string(models) + R"(, "streamIdleTimeoutMs": 600000})";
}

class DeepSeekDesktopTest : public ::testing::Test {
 protected:
  // The paths mirror what configDir and dshDesktopPatch derive from the bed's home, so tests can
  // write and read the files directly.
  DeepSeekDesktopTest()
      : dir(bed.Home() / ".dsh"),
        profile(dir / "profiles/desktop/cordis.patch.yml"),
        top(dir / "cordis.patch.yml"),
        credentials(dir / ".credentials.yaml"),
        agent(std::make_shared<DeepSeekDesktop>(bed.Deps())) {}

  // Plans one import batch with the fixture's key and the given catalog and applies it.
  std::string ImportModels(std::vector<catalog::Model> models, std::string model) {
    auto catalog =
        std::make_shared<catalog::Catalog>(catalog::Catalog{.models = std::move(models)});
    auto batch = bed.manager.PlanImports(
        {{.Agent = agent,
          .Import = {.Key = std::string(kKey), .Model = std::move(model), .Catalog = catalog}}});
    if (!batch) return batch.error().Text();
    auto applied = bed.manager.Apply(batch->ID);
    return applied ? "" : applied.error().Text();
  }
  // These catalog models carry only an id, so their names fall back to the id.
  std::string Import(std::vector<std::string> ids, std::string model) {
    std::vector<catalog::Model> models;
    for (std::string& id : ids) models.push_back({.id = std::move(id)});
    return ImportModels(std::move(models), std::move(model));
  }

  // Returns "no change" when the plan has no files, which is what an empty record produces.
  std::string Official() {
    auto preview = bed.manager.PlanOfficial(agent);
    if (!preview) return preview.error().Text();
    if (preview->Files.empty()) return "no change";
    auto applied = bed.manager.Apply(preview->ID);
    return applied ? "" : applied.error().Text();
  }

  testing::TestBed bed;
  fs::path dir;
  fs::path profile;
  fs::path top;
  fs::path credentials;
  std::shared_ptr<DeepSeekDesktop> agent;
};

TEST(DSHRouteTest, ModelsGoToTheRouteOfTheirFamily) {
  struct Case {
    std::string model;
    std::string route;
  } cases[] = {
      {"GPT-5", "quorvex-responses"},
      {"gpt-4.1-mini", "quorvex-responses"},
      {"gpt5", "quorvex"},
      {"claude-sonnet-4-5", "quorvex-anthropic"},
      {"Anthropic/Claude-x", "quorvex-anthropic"},
      {"openai/gpt-5", "quorvex"},
      {"gemini-x", "quorvex"},
      {"", "quorvex"},
  };
  // Only leading prefixes count and case is ignored: "gpt5" and "openai/gpt-5" land on quorvex, as
  // does the empty id.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(detail::dshRoutes("https://relay")[detail::dshRouteFor(c.model)].id, c.route);
  }
  const auto routes = detail::dshRoutes("https://relay");
  // The OpenAI routes share the /v1 address; the Anthropic route keeps the bare origin.
  EXPECT_EQ(routes[0].baseURL, "https://relay/v1");
  EXPECT_EQ(routes[1].displayName, "Quorvex \xC2\xB7 Responses");
  EXPECT_EQ(routes[2].baseURL, "https://relay");
}

TEST_F(DeepSeekDesktopTest, AFreshProfileGetsTheTemplateAndBothEntries) {
  WriteFileOrDie(profile, "");  // an empty file counts as missing
  ASSERT_EQ(ImportModels({{.id = "gpt-5", .name = "GPT-5", .contextWindow = 400000, .image = true},
                          {.id = "deepseek-chat"},
                          {.id = "claude-opus-4-1", .name = "Opus"}},
                         "gpt-5"),
            "");
  const std::string text = ReadFileOrDie(profile);
  // The template's header stays, and its [] gives way to the entries.
  EXPECT_TRUE(text.starts_with(
      "# Your patch layer for this dsh profile, applied after every bundle layer:\n"
      "# a top-level YAML array of loader patch entries (id-targeted config\n"
      "# overrides, disables, and insert lists; !!js expressions allowed).\n"
      "- id: llm-pi-ai\n  config: {providers: {"))
      << text;
  EXPECT_NE(text.find("\n- id: agent-default-model\n  config: {"), std::string::npos) << text;
  EXPECT_EQ(text.find("[]"), std::string::npos);
  // All three routes appear because the catalog spans each family; only gpt-5 gets contextWindow,
  // image input and compat.
  EXPECT_EQ(
      LibyamlFirstJSON(text),
      CanonicalJSON(
          R"([{"id": "llm-pi-ai", "config": {"providers": {"quorvex": )" +
          ProviderJSON("openai-completions", "Quorvex", V1(),
                       R"([{"id": "deepseek-chat", "input": ["text"], "name": "deepseek-chat"}])") +
          R"(, "quorvex-responses": )" +
          ProviderJSON("openai-responses", "Quorvex · Responses", V1(),
                       R"([{"compat": {"supportsStrictMode": true}, "contextWindow": 400000,
                                  "id": "gpt-5", "input": ["text", "image"], "name": "GPT-5"}])") +
          R"(, "quorvex-anthropic": )" +
          ProviderJSON("anthropic-messages", "Quorvex · Anthropic", std::string(RelayAPIOrigin()),
                       R"([{"id": "claude-opus-4-1", "input": ["text"], "name": "Opus"}])") +
          R"(}}}, {"id": "agent-default-model",
                         "config": {"provider": "quorvex-responses", "model": "gpt-5"}}])"));
  EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(credentials)),
            CanonicalJSON(R"({"version": 1, "refs": {"QUORVEX_KEY": "sk-relay-dsh-0123456789"}})"));
  // The new credentials file is created private.
  EXPECT_EQ(testsupport::ModeOf(credentials), platform::KeptMode(0600));
  EXPECT_FALSE(fs::exists(top)) << "the top patch is never created";
  EXPECT_EQ(agent->Status(),
            (agents::Status{
                .State = "ours", .BaseURL = V1(), .Model = "gpt-5", .Key = std::string(kKey)}));

  // The official restore takes everything back: the entries the import made and the key.
  ASSERT_EQ(Official(), "");
  // Entries the import created are removed whole, leaving the empty list. The credentials keep
  // their version and an empty refs.
  EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(profile)), "[]");
  EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(credentials)),
            CanonicalJSON(R"({"version": 1, "refs": {}})"));
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "none"}));
}

TEST_F(DeepSeekDesktopTest, TheTopPatchIsEditedOnlyInsideItsOwnEntries) {
  struct Case {
    std::string name;
    std::string text;
    std::string data;  // after the import; empty: unchanged
  } cases[] = {
      {"no entries of ours", "# mine\n- id: ui-theme\n  config: {dark: true}\n", ""},
      {"routes without providers", "- id: llm-pi-ai\n  config:\n    retries: 2   # mine\n",
       R"([{"id": "llm-pi-ai", "config": {"retries": 2, "providers": {"quorvex-responses": )" +
           ProviderJSON("openai-responses", "Quorvex · Responses", V1(),
                        R"([{"compat": {"supportsStrictMode": true}, "id": "gpt-5",
                             "input": ["text"], "name": "gpt-5"}])") +
           "}}}]"},
      {"default without config", "- id: agent-default-model\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the configuration folder and the data directory holding the record are wiped, so each
    // case starts with no record.
    fs::remove_all(dir);
    fs::remove_all(bed.DataDir());
    WriteFileOrDie(top, c.text);
    ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
    const std::string now = ReadFileOrDie(top);
    // The unchanged cases have no entry of ours, or a default entry without config, which staging
    // skips.
    if (c.data.empty()) {
      EXPECT_EQ(now, c.text);
    } else {
      // The user's field and comment stay ahead of the added providers.
      EXPECT_TRUE(now.starts_with("- id: llm-pi-ai\n  config:\n    retries: 2   # mine\n")) << now;
      EXPECT_EQ(LibyamlFirstJSON(now), CanonicalJSON(c.data));
    }
  }
}

TEST_F(DeepSeekDesktopTest, AProviderOfTheUsersWithARelayNameIsLeftAlone) {
  const std::string mine =
      "- id: llm-pi-ai\n  config:\n    providers:\n      quorvex:   # my own proxy\n"
      "        baseURL: https://proxy.example/v1\n        apiKeyEnv: QUORVEX_KEY\n";
  WriteFileOrDie(profile, mine);
  // The user's quorvex has no record, so an import that needs that route fails and leaves the file
  // byte for byte.
  EXPECT_EQ(Import({"deepseek-chat"}, "deepseek-chat"),
            "DeepSeek Harness 桌面版：DeepSeek Harness 已有同名或已被修改的供应商：quorvex");
  EXPECT_EQ(ReadFileOrDie(profile), mine);

  // gpt-5 needs only quorvex-responses, so the user's quorvex is kept beside it.
  ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
  const std::string imported = ReadFileOrDie(profile);
  EXPECT_TRUE(imported.starts_with(mine)) << imported;
  EXPECT_NE(LibyamlFirstJSON(imported).find(
                R"("quorvex":{"apiKeyEnv":"QUORVEX_KEY","baseURL":"https://proxy.example/v1"})"),
            std::string::npos);

  // The user's provider still reads the key, so the restore leaves the key where it is.
  ASSERT_EQ(Official(), "");
  EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(profile)), LibyamlFirstJSON(mine));
  EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(credentials)),
            CanonicalJSON(R"({"version": 1, "refs": {"QUORVEX_KEY": "sk-relay-dsh-0123456789"}})"));
}

TEST_F(DeepSeekDesktopTest, RoutesTheCatalogNoLongerNeedsAreRemoved) {
  WriteFileOrDie(profile, "# mine\n");
  // The second catalog has no chat model, so the quorvex route written first is removed while
  // quorvex-responses stays.
  ASSERT_EQ(Import({"gpt-5", "deepseek-chat"}, "gpt-5"), "");
  ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
  const std::string data = LibyamlFirstJSON(ReadFileOrDie(profile));
  EXPECT_EQ(data.find(R"("quorvex":)"), std::string::npos) << data;
  EXPECT_NE(data.find(R"("quorvex-responses":)"), std::string::npos) << data;
  EXPECT_TRUE(ReadFileOrDie(profile).starts_with("# mine\n"));
}

TEST_F(DeepSeekDesktopTest, TheDefaultModelComesBackAsTheUserHadIt) {
  const std::string original =
      "# defaults\n- id: agent-default-model\n  config:\n    provider: deepseek\n"
      "    model: deepseek-reasoner\n    reasoningEffort: high   # think hard\n";
  struct Case {
    std::string name;
    std::function<std::string(std::string)> edit;  // the user's change after the import
    std::string data;                              // of the default entry after the restore
  } cases[] = {
      {"untouched", [](std::string t) { return t; },
       R"({"provider": "deepseek", "model": "deepseek-reasoner", "reasoningEffort": "high"})"},
      {"effort set again by the user",
       [](std::string t) {
         // 17 is the length of "    model: gpt-5\n", so the new line goes right after it.
         return t.insert(t.find("    model: gpt-5\n") + 17, "    reasoningEffort: low\n");
       },
       R"({"provider": "deepseek", "model": "deepseek-reasoner", "reasoningEffort": "low"})"},
      {"pointed at the user's own provider",
       [](std::string t) {
         // 27 and 12 are the lengths of the matched texts.
         t.replace(t.find("provider: quorvex-responses"), 27, "provider: mine");
         t.replace(t.find("model: gpt-5"), 12, "model: my-model");
         return t;
       },
       R"({"provider": "mine", "model": "my-model"})"},
      {"only the model changed on a removed route",
       [](std::string t) {
         // Only the model changes. The restore removes quorvex-responses, so provider and model
         // both go back, and the cleared effort returns too.
         t.replace(t.find("model: gpt-5"), 12, "model: gpt-5-mini");
         return t;
       },
       R"({"provider": "deepseek", "model": "deepseek-reasoner", "reasoningEffort": "high"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::remove_all(bed.DataDir());
    WriteFileOrDie(profile, original);
    ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
    const std::string imported = ReadFileOrDie(profile);
    // The import clears reasoningEffort and keeps the old value in the record.
    EXPECT_EQ(imported.find("reasoningEffort"), std::string::npos) << imported;
    WriteFileOrDie(profile, c.edit(imported));
    ASSERT_EQ(Official(), "");
    const std::string restored = LibyamlFirstJSON(ReadFileOrDie(profile));
    EXPECT_NE(restored.find(R"("config":)" + CanonicalJSON(c.data)), std::string::npos) << restored;
  }
}

TEST_F(DeepSeekDesktopTest, CredentialsOfOthersStopTheImport) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  } cases[] = {
      {"foreign key", "refs:\n  QUORVEX_KEY: sk-someone-else\n",
       "DeepSeek Harness 已有由其他配置使用的 QUORVEX_KEY"},
      {"version 2", "version: \"2\"\n", "不支持这个 DeepSeek Harness 凭据版本"},
      {"not a mapping", "- a\n", "无法修改 DeepSeek Harness 的凭据文件，请检查文件格式和权限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Credentials are checked before any patch is written, so in each refused case the profile
    // never appears.
    WriteFileOrDie(credentials, c.text);
    EXPECT_EQ(Import({"gpt-5"}, "gpt-5"), "DeepSeek Harness 桌面版：" + c.error);
    EXPECT_EQ(ReadFileOrDie(credentials), c.text);
    EXPECT_FALSE(fs::exists(profile));
  }
  // A version-1 file with another ref is accepted, and that ref is kept.
  WriteFileOrDie(credentials, "version: 1\nrefs:\n  OTHER: x   # mine\n");
  ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
  EXPECT_EQ(
      LibyamlFirstJSON(ReadFileOrDie(credentials)),
      CanonicalJSON(
          R"({"version": 1, "refs": {"OTHER": "x", "QUORVEX_KEY": "sk-relay-dsh-0123456789"}})"));
  // A model missing from the catalog and an empty model are each refused with their own error.
  EXPECT_EQ(Import({"gpt-5"}, "gpt-6"), "DeepSeek Harness 桌面版：所选模型不在此 Key 的可用清单中");
  EXPECT_EQ(Import({"gpt-5"}, ""), "DeepSeek Harness 桌面版：请选择 DeepSeek Harness 的默认模型");
}

TEST_F(DeepSeekDesktopTest, AnOfficialRestoreWithoutARecordChangesNothing) {
  // A default naming quorvex is not enough; without a record the restore plans no files.
  WriteFileOrDie(profile, "- id: agent-default-model\n  config: {provider: quorvex}\n");
  EXPECT_EQ(Official(), "no change");
}

TEST_F(DeepSeekDesktopTest, TheConfigurationFolderMustBeAbsolute) {
  struct Case {
    std::string name;
    std::optional<std::string> dshHome;
    fs::path home;
    std::string folder;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {"relative DSH_HOME", "dsh-here", Absolute("/home/u"), "", "DSH_HOME 必须是绝对路径"},
      {"tilde DSH_HOME", "~/dsh", Absolute("/home/u"), Absolute("/home/u/dsh").string(), ""},
      {"absolute DSH_HOME", " " + Absolute("/srv/dsh/").string() + " ", "",
       Absolute("/srv/dsh").string(), ""},
      {"DSH_HOME outside ASCII", Absolute("/srv/深度/").string(), "",
       Absolute("/srv/深度").string(), ""},
      {"unknown home", std::nullopt, "", "", "找不到用户主目录"},
      {"relative home", std::nullopt, "home-here", "", "找不到用户主目录"},
      {"tilde without home", "~", "", "", "DSH_HOME 必须是绝对路径"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own environment and folders; only DSH_HOME and the home folder vary.
    platform::fake::FakeEnvironment env = bed.env;
    if (c.dshHome) env.Set("DSH_HOME", *c.dshHome);
    platform::fake::FakeFolders folders(c.home);
    DeepSeekDesktop dsh(Deps{.env = env,
                             .folders = folders,
                             .tools = bed.machine.tools,
                             .clock = bed.clock,
                             .fs = platform::Fs(),
                             .relayOrigin = bed.machine.relayOrigin});
    auto folder = dsh.configDir();
    // Resolving cases compare the folder: "~" expands to the home folder, and surrounding spaces
    // and a trailing slash are dropped.
    if (!c.folder.empty()) {
      ASSERT_TRUE(folder) << folder.error().Text();
      EXPECT_EQ(folder->string(), c.folder);
      continue;
    }
    // Refused cases also make Status report none, leave Detect's Config empty, and fail an import
    // with the same error, here with an identity Redirect.
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().Text(), c.error);
    EXPECT_EQ(dsh.Status(), (agents::Status{.State = "none"}));
    EXPECT_EQ(dsh.Detect(core::Context::Background()).Config, "");
    auto staged = dsh.StageImport([](const fs::path& p) { return p; },
                                  testing::ImportOf(std::string(kKey), "gpt-5"));
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace quorvex::agents
