// OpenCode through the manager: where its configuration file is, the two provider layouts and
// the move between them, the default model the toolkit takes over and gives back, and the
// refusals that keep what the user wrote.
#include "agents/opencode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/path.h"
#include "platform/fake/fs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::agents {
namespace {

using namespace detail;

namespace fs = std::filesystem;
using testing::ImportOf;
using testing::JSONAt;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// Sample files. "opencode.jsonc" holds the user's default "anthropic/claude-sonnet-4-5" and an
// "ollama" provider, which the assertions below look for.
const testing::Samples Fixture{"opencode"};

const std::vector<catalog::Model> kModels = {
    {.id = "claude-sonnet-4", .name = "Claude Sonnet 4", .contextWindow = 200'000, .image = true},
    {.id = "qwen3-coder"},
    {.id = "gpt-4.1", .name = "GPT-4.1", .contextWindow = 1'000'000},
};

class OpenCodeTest : public testing::AdapterTest<OpenCode> {
 protected:
  using AdapterTest::Import;
  // Imports kModels with "qwen3-coder" as default under the given client version, so the version
  // alone picks the layout.
  core::Status Import(std::string version, std::string key = "sk-one") {
    return Import(ImportOf(std::move(key), "qwen3-coder", kModels, std::move(version)));
  }
  jsonOwnership Record() const {
    // A missing record reads as empty, so contains() turns false once the official action has
    // removed it.
    return loadJSONOwnership(*agent->managedSettingsPath()).value_or(jsonOwnership{});
  }
  // A tool "opencode" on the PATH that reports `version`; its path.
  fs::path InstalledTool(const std::string& version) {
    // PATH holds only the stub's folder, so no other installed tool can answer instead.
    bed.env.Set("PATH", (bed.dir / "bin").string());
    return testsupport::PutStub(bed.dir / "bin", "opencode", {"line:" + version});
  }

  fs::path dir = bed.Home() / ".config" / "opencode";
  // The default location with no variables set. The json path is what an import creates when
  // neither file exists.
  fs::path json = dir / "opencode.json";
  fs::path jsonc = dir / "opencode.jsonc";
};

TEST_F(OpenCodeTest, AFirstLayoutImportIntoNoFileIsTakenBack) {
  // No file exists yet, so configPath names opencode.json and the import creates it in the first
  // layout.
  ASSERT_TRUE(Import("1.4.2"));
  ASSERT_TRUE(fs::exists(json));
  const std::string v1 = bed.machine.relayOrigin + "/v1";
  struct Case {
    std::string path;
    std::string want;
  };
  // qwen3-coder, with neither name nor image, gets its id as name. gpt-4.1 has no image, so it
  // gets no modalities, and this layout carries no limit.
  const std::vector<Case> cases = {
      {"model", R"("quorvex/qwen3-coder")"},
      {"provider.quorvex.name", R"("Quorvex")"},
      {"provider.quorvex.npm", R"("@ai-sdk/openai-compatible")"},
      {"provider.quorvex.options",
       R"({"apiKey":"sk-one","baseURL":")" + v1 + R"(","setCacheKey":true})"},
      {"provider.quorvex.models.claude-sonnet-4",
       R"({"modalities":{"input":["text","image"],"output":["text"]},"name":"Claude Sonnet 4"})"},
      {"provider.quorvex.models.qwen3-coder", R"({"name":"qwen3-coder"})"},
      {"provider.quorvex.models.gpt-4\\.1", R"({"name":"GPT-4.1"})"},
      {"providers", "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(JSONAt(json, c.path), c.want);
  }
  EXPECT_EQ(
      agent->Status(),
      (agents::Status{.State = "ours", .BaseURL = v1, .Model = "qwen3-coder", .Key = "sk-one"}));
  // Secret holds for the file configPath chose and not for the .jsonc beside it, which does not
  // exist.
  EXPECT_TRUE(agent->Secret(json));
  EXPECT_FALSE(agent->Secret(jsonc));
  const jsonOwnership record = Record();
  EXPECT_TRUE(record.contains("provider.quorvex"));
  EXPECT_TRUE(record.contains("model"));
  // No default existed before the import, so the remembered value is empty.
  EXPECT_EQ(record.at("before:model"), "");

  // The official action removes both written paths and the record itself, leaving status none.
  ASSERT_TRUE(Official());
  EXPECT_EQ(JSONAt(json, "provider.quorvex"), "<absent>");
  EXPECT_EQ(JSONAt(json, "model"), "<absent>");
  EXPECT_FALSE(fs::exists(*agent->managedSettingsPath()));
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "none"}));
}

TEST_F(OpenCodeTest, TheSecondLayoutCarriesCapabilitiesAndLimits) {
  std::vector<catalog::Model> models = kModels;
  // A later model with the same id replaces the earlier one.
  models.push_back({.id = "qwen3-coder", .name = "Qwen3 Coder", .contextWindow = 256'000});
  // Version 2.0.0 picks the second layout, with gpt-4.1 as default.
  ASSERT_TRUE(Import(ImportOf("sk-two", "gpt-4.1", models, "2.0.0")));
  const std::string v1 = bed.machine.relayOrigin + "/v1";
  struct Case {
    std::string path;
    std::string want;
  };
  // qwen3-coder takes its name and 256000 window from the later duplicate. gpt-4.1's window of one
  // million gives a limit here, though the first layout carried none.
  const std::vector<Case> cases = {
      {"model", R"("quorvex/gpt-4.1")"},
      {"providers.quorvex.name", R"("Quorvex")"},
      {"providers.quorvex.package", R"("aisdk:@ai-sdk/openai-compatible")"},
      {"providers.quorvex.settings", R"({"apiKey":"sk-two","baseURL":")" + v1 + R"("})"},
      {"providers.quorvex.compatibility", R"({"supportsPromptCacheKey":true})"},
      {"providers.quorvex.models.claude-sonnet-4",
       R"({"capabilities":{"input":["text","image"],"output":["text"],"tools":true},)"
       R"("limit":{"context":200000},"name":"Claude Sonnet 4"})"},
      {"providers.quorvex.models.qwen3-coder",
       R"({"capabilities":{"input":["text"],"output":["text"],"tools":true},)"
       R"("limit":{"context":256000},"name":"Qwen3 Coder"})"},
      {"providers.quorvex.models.gpt-4\\.1.limit", R"({"context":1000000})"},
      {"provider", "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(JSONAt(json, c.path), c.want);
  }
  EXPECT_EQ(agent->Status(),
            (agents::Status{.State = "ours", .BaseURL = v1, .Model = "gpt-4.1", .Key = "sk-two"}));

  // A model without a context window gets no limit.
  ASSERT_TRUE(Import(ImportOf("sk-two", "m0", {{.id = "m0"}}, "2.0.0")));
  EXPECT_EQ(
      JSONAt(json, "providers.quorvex.models"),
      R"({"m0":{"capabilities":{"input":["text"],"output":["text"],"tools":true},"name":"m0"}})");
}

// The rows trace openCodeLayout. "10.1" reads major 10, and an empty version or "v2.0" counts as 0
// and follows the file. "0.15.8" is a real 0 and does the same, while "-1.0" is negative and takes
// the first layout regardless.
TEST(OpenCodeLayoutTest, FollowsTheMajorVersion) {
  struct Case {
    std::string version;
    bool holdsSecond;
    OpenCodeLayout want;
  };
  const std::vector<Case> cases = {
      {"1.4.2", false, OpenCodeLayout::kProvider},  {"1.4.2", true, OpenCodeLayout::kProvider},
      {"2.0.0", false, OpenCodeLayout::kProviders}, {"10.1", false, OpenCodeLayout::kProviders},
      {"2", false, OpenCodeLayout::kProviders},     {"", false, OpenCodeLayout::kProvider},
      {"", true, OpenCodeLayout::kProviders},       {"0.15.8", true, OpenCodeLayout::kProviders},
      {"v2.0", false, OpenCodeLayout::kProvider},   {"v2.0", true, OpenCodeLayout::kProviders},
      {"-1.0", true, OpenCodeLayout::kProvider},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + (c.holdsSecond ? " with the second layout" : ""));
    EXPECT_EQ(openCodeLayout(c.version, c.holdsSecond), c.want);
  }
}

TEST_F(OpenCodeTest, AnUnknownVersionKeepsTheWrittenLayoutUnlessTheInstalledToolIsOlder) {
  struct Case {
    std::string name;
    std::string earlier;    // the version of an earlier import; "" for none
    std::string installed;  // the version the tool on the PATH reports; "" for no tool
    std::string wantSlot;
  };
  // With no version, StageImport asks the tool on the PATH, and with no tool the file decides. A
  // tool reporting "opencode 1.19.5" or "2.1.0" overrides the layout an earlier import left.
  const std::vector<Case> cases = {
      {"no slot, no tool", "", "", "provider.quorvex"},
      {"first layout kept", "1.4.2", "", "provider.quorvex"},
      {"second layout kept", "2.0.0", "", "providers.quorvex"},
      {"a 1.x tool moves the second layout back", "2.0.0", "opencode 1.19.5", "provider.quorvex"},
      {"a 2.x tool moves the first layout on", "1.4.2", "2.1.0", "providers.quorvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bed per case, so files, records and PATH from one case don't leak into the next.
    testing::TestBed fresh;
    auto oc = std::make_shared<OpenCode>(fresh.Deps());
    const fs::path file = fresh.Home() / ".config/opencode/opencode.json";
    // Plans and applies one import through the manager, as a user action would.
    auto run = [&](const std::string& version) {
      auto batch = fresh.manager.PlanImports(
          {{.Agent = oc, .Import = ImportOf("sk", "m1", {{.id = "m1"}}, version)}});
      ASSERT_TRUE(batch) << batch.error().Text();
      ASSERT_TRUE(fresh.manager.Apply(batch->ID));
    };
    if (!c.earlier.empty()) run(c.earlier);
    if (!c.installed.empty()) {
      testsupport::PutStub(fresh.dir / "bin", "opencode", {"line:" + c.installed});
      fresh.env.Set("PATH", (fresh.dir / "bin").string());
    }
    // The empty version makes StageImport ask the tool, if any, before trusting the file's layout.
    run("");
    const std::string other =
        c.wantSlot == "provider.quorvex" ? "providers.quorvex" : "provider.quorvex";
    // The chosen slot holds the model and the other slot is gone, whichever way the layout moved.
    EXPECT_NE(JSONAt(file, c.wantSlot + ".models.m1"), "<absent>");
    EXPECT_EQ(JSONAt(file, other), "<absent>");
    EXPECT_EQ(JSONAt(file, "model"), R"("quorvex/m1")");
  }
}

TEST_F(OpenCodeTest, AClientUpgradeMovesTheEntryBothWaysButNotAHandEditedOne) {
  WriteFileOrDie(jsonc, Fixture("opencode.jsonc"));
  // The 1.x import writes provider.quorvex. The 2.0.0 import moves it to providers.quorvex with
  // the same key and leaves the user's ollama provider alone.
  ASSERT_TRUE(Import("1.4.2"));
  ASSERT_TRUE(Import("2.0.0"));
  EXPECT_EQ(JSONAt(jsonc, "provider.quorvex"), "<absent>");
  EXPECT_NE(JSONAt(jsonc, "provider.ollama"), "<absent>");
  EXPECT_EQ(JSONAt(jsonc, "providers.quorvex.settings.apiKey"), R"("sk-one")");
  EXPECT_EQ(JSONAt(jsonc, "model"), R"("quorvex/qwen3-coder")");
  // The record follows the move and names only the slot now written.
  EXPECT_FALSE(Record().contains("provider.quorvex"));
  EXPECT_TRUE(Record().contains("providers.quorvex"));
  // The user's default of before the first import stays remembered across the move.
  EXPECT_EQ(Record().at("before:model"), R"("anthropic/claude-sonnet-4-5")");

  // Going back to 1.x moves the entry the other way.
  ASSERT_TRUE(Import("1.4.2"));
  EXPECT_EQ(JSONAt(jsonc, "providers.quorvex"), "<absent>");
  EXPECT_EQ(JSONAt(jsonc, "provider.quorvex.options.apiKey"), R"("sk-one")");
  EXPECT_FALSE(Record().contains("providers.quorvex"));

  // A hand edit of the entry to be moved stops the move before anything is written.
  std::string text = ReadFileOrDie(jsonc);
  // 8 is the length of the quoted "sk-one".
  text.replace(text.find("\"sk-one\""), 8, "\"sk-mine\"");
  WriteFileOrDie(jsonc, text);
  // The move to 2.0.0 would delete provider.quorvex, but CheckSlots finds it edited and refuses
  // first, so the file keeps the hand edit.
  auto refused = Import("2.0.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().Text(),
      "OpenCode：配置中已有未由工具箱管理或已手动修改的 provider.quorvex，请先处理该供应商条目");
  EXPECT_EQ(ReadFileOrDie(jsonc), text);
}

TEST_F(OpenCodeTest, KeepsTheUsersBytesAndTheirDefaultAndGivesThemBack) {
  const std::string original = Fixture("opencode.jsonc");
  WriteFileOrDie(jsonc, original);
  // With both files present the .jsonc is the configuration, so the .json must come through
  // untouched.
  WriteFileOrDie(json, "{\"theme\": \"ignored while the .jsonc exists\"}\n");

  ASSERT_TRUE(Import("1.4.2"));
  EXPECT_EQ(ReadFileOrDie(json), "{\"theme\": \"ignored while the .jsonc exists\"}\n");
  const std::string imported = ReadFileOrDie(jsonc);
  // The JSONC file's comments survive the edit.
  EXPECT_NE(imported.find("// the prefix of every binding"), std::string::npos);
  EXPECT_NE(imported.find("/* A local model server set up by hand. */"), std::string::npos);
  // A re-import with a smaller catalog replaces the entry whole.
  ASSERT_TRUE(Import(ImportOf("sk-two", "claude-sonnet-4", {kModels[0]}, "1.4.2")));
  EXPECT_EQ(JSONAt(jsonc, "provider.quorvex.models.qwen3-coder"), "<absent>");
  EXPECT_EQ(JSONAt(jsonc, "model"), R"("quorvex/claude-sonnet-4")");
  EXPECT_EQ(Record().at("before:model"), R"("anthropic/claude-sonnet-4-5")");

  ASSERT_TRUE(Official());
  // The official action restores the original bytes, comments and all.
  EXPECT_EQ(ReadFileOrDie(jsonc), original);

  // The user picked another provider after an import: that newer choice is what a re-import
  // remembers, and the official action leaves it in place.
  ASSERT_TRUE(Import("1.4.2"));
  std::string text = ReadFileOrDie(jsonc);
  // 21 is the length of the quoted "quorvex/qwen3-coder". The user switches to an ollama model
  // after importing.
  text.replace(text.find("\"quorvex/qwen3-coder\""), 21, "\"ollama/llama3.1:8b\"");
  WriteFileOrDie(jsonc, text);
  // The default is no longer a relay model, so this re-import remembers the ollama choice in place
  // of the first default.
  ASSERT_TRUE(Import("1.4.2"));
  EXPECT_EQ(Record().at("before:model"), R"("ollama/llama3.1:8b")");
  text = ReadFileOrDie(jsonc);
  // After the second import the user picks openai/gpt-5. The official action leaves that default
  // as it is and still removes the relay entry.
  text.replace(text.find("\"quorvex/qwen3-coder\""), 21, "\"openai/gpt-5\"");
  WriteFileOrDie(jsonc, text);
  ASSERT_TRUE(Official());
  EXPECT_EQ(JSONAt(jsonc, "model"), R"("openai/gpt-5")");
  EXPECT_EQ(JSONAt(jsonc, "provider.quorvex"), "<absent>");
  EXPECT_NE(JSONAt(jsonc, "provider.ollama"), "<absent>");
}

TEST_F(OpenCodeTest, TheOfficialActionLeavesNoRelayModelSelectedThatTheToolkitDidNotSet) {
  struct Case {
    std::string name;
    std::string from;  // text in the file after the import
    std::string to;
    std::string want;
  };
  // Each case puts a relay model in one selection the record does not hold: small_model, the title
  // agent in either spelling, or a different relay model as default.
  const std::vector<Case> cases = {
      {"small_model", R"("theme")", R"("small_model": "quorvex/gpt-4.1", "theme")",
       "OpenCode 的 small_model 仍在使用 Quorvex，请先在客户端选用其他供应商的模型"},
      {"title agent", R"("theme")", R"("agents": {"title": {"model": "quorvex/m"}}, "theme")",
       "OpenCode 的 agents.title.model 仍在使用 Quorvex，请先在客户端选用其他供应商的模型"},
      {"title agent of 1.x", R"("theme")", R"("agent": {"title": {"model": "quorvex/m"}}, "theme")",
       "OpenCode 的 agent.title.model 仍在使用 Quorvex，请先在客户端选用其他供应商的模型"},
      {"another relay model", R"("quorvex/qwen3-coder")", R"("quorvex/gpt-4.1")",
       "OpenCode 的 model 仍在使用 Quorvex，请先在客户端选用其他供应商的模型"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(jsonc, Fixture("opencode.jsonc"));
    ASSERT_TRUE(Import("1.4.2"));
    std::string text = ReadFileOrDie(jsonc);
    // The insertion goes before the "theme" key, or the imported default is swapped for another
    // relay model.
    text.replace(text.find(c.from), c.from.size(), c.to);
    WriteFileOrDie(jsonc, text);
    // PlanOfficial refuses without writing, so the edited text stays.
    auto refused = bed.manager.PlanOfficial(agent);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), c.want);
    EXPECT_EQ(ReadFileOrDie(jsonc), text);
    // Another provider's model there is fine.
    text.replace(text.find(c.to), c.to.size(), c.from);
    WriteFileOrDie(jsonc, text);
    ASSERT_TRUE(Official());
    EXPECT_EQ(ReadFileOrDie(jsonc), Fixture("opencode.jsonc"));
  }
}

TEST_F(OpenCodeTest, RefusesWhatItDidNotWrite) {
  struct Case {
    std::string name;
    std::string file;
    std::string want;
  };
  // Hand-made relay slots in either layout, and slot values that are not objects, null included.
  const std::vector<Case> cases = {
      {"a relay entry by hand", R"({"provider": {"quorvex": {"npm": "x"}}})",
       "配置中已有未由工具箱管理或已手动修改的 provider.quorvex，请先处理该供应商条目"},
      {"a second-layout relay entry by hand", R"({"providers": {"quorvex": {}}})",
       "配置中已有未由工具箱管理或已手动修改的 providers.quorvex，请先处理该供应商条目"},
      {"provider not an object", R"({"provider": []})", "配置中的 provider 必须是 JSON 对象"},
      {"providers null", R"({"providers": null})", "配置中的 providers 必须是 JSON 对象"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(json, c.file);
    auto imported = Import("1.4.2");
    ASSERT_FALSE(imported);
    // The adapter's error comes back prefixed with "OpenCode：", and the file is left as it was.
    EXPECT_EQ(imported.error().Text(), "OpenCode：" + c.want);
    EXPECT_EQ(ReadFileOrDie(json), c.file);
  }
  // No import succeeded, so no record exists and the official action is refused.
  auto official = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(official);
  EXPECT_EQ(official.error().Text(), "没有找到工具箱写入这个 OpenCode 配置的记录");

  // A configuration held in the environment would hide the file; the official action still
  // cleans the file.
  WriteFileOrDie(json, "{}");
  ASSERT_TRUE(Import("1.4.2"));
  // Spaces alone trim to empty, so the variable does not block the import.
  bed.env.Set("OPENCODE_CONFIG_CONTENT", " ");
  ASSERT_TRUE(Import("1.4.2"));
  bed.env.Set("OPENCODE_CONFIG_CONTENT", R"({"model": "x/y"})");
  // Real content in the variable stops the import.
  auto hidden = Import("1.4.2");
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().Text(),
            "OpenCode：OPENCODE_CONFIG_CONTENT 会覆盖文件配置，请取消该环境变量后重启工具箱");
  // The official action does not look at the variable and still removes the entry.
  ASSERT_TRUE(Official());
  EXPECT_EQ(JSONAt(json, "provider.quorvex"), "<absent>");
}

TEST_F(OpenCodeTest, StatusReadsTheSecondLayoutFirst) {
  struct Case {
    std::string name;
    std::string file;
    agents::Status want;
  };
  const std::string ours = bed.machine.relayOrigin + "/v1";
  // The second layout's address wins over the first's. An empty second address falls through to
  // the first, whose foreign address gives "other" and no model, since the default is openai/b. A
  // relay default without any provider, or text that is not JSON, gives none.
  const std::vector<Case> cases = {
      {"both layouts",
       R"({"model": "quorvex/a", "providers": {"quorvex": {"settings": {"baseURL": ")" + ours +
           R"(", "apiKey": "k2"}}}, "provider": {"quorvex": {"options": {"baseURL": "http://x/v1", "apiKey": "k1"}}}})",
       {.State = "ours", .BaseURL = ours, .Model = "a", .Key = "k2"}},
      {"an empty second address",
       R"({"model": "openai/b", "providers": {"quorvex": {"settings": {"baseURL": ""}}}, "provider": {"quorvex": {"options": {"baseURL": "http://x/v1", "apiKey": "k1"}}}})",
       {.State = "other", .BaseURL = "http://x/v1", .Key = "k1"}},
      {"a relay model but no provider", R"({"model": "quorvex/a"})", {.State = "none"}},
      {"not JSON", "{", {.State = "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(json, c.file);
    EXPECT_EQ(agent->Status(), c.want);
  }
}

TEST_F(OpenCodeTest, DetectsTheToolBesideItsConfiguration) {
  // Version comes from the stub's output line and Path from the PATH lookup. Config is
  // opencode.json because no file exists.
  const fs::path tool = InstalledTool("1.19.5");
  const Detection d = agent->Detect(core::Context::Background());
  EXPECT_TRUE(d.Installed);
  EXPECT_EQ(d.Version, "1.19.5");
  EXPECT_EQ(d.Path, tool.string());
  EXPECT_EQ(d.Config, json.string());
}

class OpenCodeLocationTest : public ::testing::Test {
 protected:
  // A Machine rooted in a temporary folder; home is its home folder.
  OpenCodeLocationTest() : m(tmp.path()), home(m.folders.Home()) {}

  testsupport::TempDir tmp;
  testing::Machine m;
  fs::path home;
};

TEST_F(OpenCodeLocationTest, TheEnvironmentAndTheFilesOnDiskChooseTheFile) {
  struct Case {
    std::string name;
    // Variables; "@" stands for the case's temporary folder.
    std::map<std::string, std::string> env;
    std::vector<std::string> files;  // created under the temporary folder
    std::string want;                // under the temporary folder, or the error
  };
  // In the OPENCODE_CONFIG case, that variable wins even though the relative OPENCODE_CONFIG_DIR
  // beside it would be rejected and a .jsonc exists at home. a/../cfg.json is cleaned to cfg.json
  // and need not exist.
  const std::vector<Case> cases = {
      {"nothing yet", {}, {}, "home/.config/opencode/opencode.json"},
      {"only the .json",
       {},
       {"home/.config/opencode/opencode.json"},
       "home/.config/opencode/opencode.json"},
      {"only the .jsonc",
       {},
       {"home/.config/opencode/opencode.jsonc"},
       "home/.config/opencode/opencode.jsonc"},
      {"both",
       {},
       {"home/.config/opencode/opencode.json", "home/.config/opencode/opencode.jsonc"},
       "home/.config/opencode/opencode.jsonc"},
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "@/xdg"}}, {}, "xdg/opencode/opencode.json"},
      {"a relative XDG_CONFIG_HOME is passed over",
       {{"XDG_CONFIG_HOME", "xdg"}},
       {},
       "home/.config/opencode/opencode.json"},
      {"OPENCODE_CONFIG_DIR over XDG_CONFIG_HOME",
       {{"XDG_CONFIG_HOME", "@/xdg"}, {"OPENCODE_CONFIG_DIR", "@/own/"}},
       {"own/opencode.jsonc"},
       "own/opencode.jsonc"},
      {"OPENCODE_CONFIG_DIR outside ASCII",
       {{"OPENCODE_CONFIG_DIR", "@/配置"}},
       {"配置/opencode.jsonc"},
       "配置/opencode.jsonc"},
      {"a relative OPENCODE_CONFIG_DIR",
       {{"OPENCODE_CONFIG_DIR", "own"}},
       {},
       "OPENCODE_CONFIG_DIR 必须是绝对路径"},
      {"spaces are not trimmed",
       {{"OPENCODE_CONFIG_DIR", " @"}},
       {},
       "OPENCODE_CONFIG_DIR 必须是绝对路径"},
      {"OPENCODE_CONFIG over everything, cleaned, missing",
       {{"OPENCODE_CONFIG", "@/a/../cfg.json"}, {"OPENCODE_CONFIG_DIR", "own"}},
       {"home/.config/opencode/opencode.jsonc"},
       "cfg.json"},
      {"a relative OPENCODE_CONFIG",
       {{"OPENCODE_CONFIG", "cfg.json"}},
       {},
       "OPENCODE_CONFIG 必须是绝对路径"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir root;
    testing::Machine machine(root.path());
    for (auto [name, value] : c.env) {
      // Only the first "@" is replaced, so " @" keeps its leading space and is not absolute.
      if (auto at = value.find('@'); at != std::string::npos) {
        value.replace(at, 1, core::Utf8(root.path()));
      }
      machine.env.Set(name, value);
    }
    for (const std::string& file : c.files) WriteFileOrDie(root / file, "{}");
    OpenCode oc(machine.Deps());
    auto path = oc.configPath();
    // A rejected path makes every member that needs the file fail or report nothing, and a staged
    // import returns the same error.
    if (c.want.ends_with("必须是绝对路径")) {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().Text(), c.want);
      EXPECT_FALSE(oc.managedSettingsPath());
      EXPECT_FALSE(oc.Secret(root.path() / "home/.config/opencode/opencode.json"));
      EXPECT_EQ(oc.Status(), (agents::Status{.State = "none"}));
      EXPECT_EQ(oc.Detect(core::Context::Background()).Config, "");
      auto staged = testing::StagedImport(oc, ImportOf("sk", "m1", {}, "1.0.0"));
      ASSERT_FALSE(staged);
      EXPECT_EQ(staged.error().Text(), c.want);
      continue;
    }
    ASSERT_TRUE(path) << path.error().Text();
    EXPECT_EQ(*path, root / c.want);
    // Secret holds for whichever file was chosen.
    EXPECT_TRUE(oc.Secret(root / c.want));
  }

  // A test root ignores every variable that would move the file.
  m.env.Set("OPENCODE_CONFIG", "relative");
  m.env.Set("OPENCODE_CONFIG_DIR", "relative");
  // An absolute XDG_CONFIG_HOME would otherwise move the folder, as the XDG case above shows.
  m.env.Set("XDG_CONFIG_HOME", (tmp / "xdg").string());
  OpenCode rooted(m.Deps());
  rooted.Home = (tmp / "root").string();
  EXPECT_EQ(*rooted.configPath(), tmp / "root/.config/opencode/opencode.json");
}

TEST_F(OpenCodeLocationTest, AFileNamedByOpencodeConfigIsCreatedByTheImport) {
  // OPENCODE_CONFIG names a file in a folder that doesn't exist yet. The import creates it there,
  // and the home folder's default location is never made.
  testing::TestBed bed;
  const fs::path file = bed.dir / "elsewhere" / "my-opencode.json";
  bed.env.Set("OPENCODE_CONFIG", file.string());
  auto oc = std::make_shared<OpenCode>(bed.Deps());
  auto batch = bed.manager.PlanImports(
      {{.Agent = oc, .Import = ImportOf("sk", "m1", {{.id = "m1"}}, "1.4.2")}});
  ASSERT_TRUE(batch) << batch.error().Text();
  ASSERT_TRUE(bed.manager.Apply(batch->ID));
  EXPECT_EQ(JSONAt(file, "model"), R"("quorvex/m1")");
  EXPECT_FALSE(fs::exists(bed.Home() / ".config/opencode"));
  EXPECT_EQ(oc->Status().State, "ours");
}

TEST_F(OpenCodeLocationTest, ACandidateThatCannotBeExaminedIsAnError) {
  // Stat on the .jsonc candidate fails with an injected fault. configPath must return that error
  // rather than fall back to the .json, and Status reports none.
  platform::fake::FaultyFileSystem faulty;
  faulty.Inject({.op = platform::fake::Op::kStat,
                 .path = platform::fake::PathIs(home / ".config/opencode/opencode.jsonc")});
  OpenCode oc({.env = m.env,
               .folders = m.folders,
               .tools = m.tools,
               .clock = m.clock,
               .fs = faulty,
               .relayOrigin = m.relayOrigin});
  auto path = oc.configPath();
  ASSERT_FALSE(path);
  EXPECT_TRUE(platform::IsAccessDenied(path.error())) << path.error().Text();
  EXPECT_EQ(oc.Status(), (agents::Status{.State = "none"}));
}

}  // namespace
}  // namespace quorvex::agents
