// Pi through the manager: imports into empty and lived-in agent folders, re-imports, the
// official action, and the refusals that keep the user's own choices.
#include "agents/pi.h"

#include <gtest/gtest.h>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

using namespace detail;

namespace fs = std::filesystem;
using testing::ImportOf;
using testing::JSONAt;
using testsupport::Absolute;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// Sample files from the pi sample set, read by name. The tests write them into the agent folder
// and later compare the folder's files against these same bytes.
const testing::Samples Fixture{"pi"};

// Three models, one per API choice: a "claude-" id, a "GPT-" id and a plain id. Their order fixes
// the models.0/1/2 indices that ChoosesEachModelsAPIByItsIdPrefix reads. The third sets only an
// id, so its name, context window and image input all take their fallbacks.
const std::vector<catalog::Model> kModels = {
    {.id = "claude-sonnet-4", .name = "Claude Sonnet 4", .contextWindow = 200'000, .image = true},
    {.id = "GPT-5", .name = "GPT-5", .contextWindow = 400'000},
    {.id = "qwen3-coder"},
};

// Member initialisers run after the AdapterTest base is built, so bed.Home() is ready when dir is
// computed.
class PiTest : public testing::AdapterTest<Pi> {
 protected:
  // The same folder PiDirTest expects from configDir when PI_CODING_AGENT_DIR is empty.
  fs::path dir = bed.Home() / ".pi" / "agent";
  // The file that gets the relay provider entry with its key; Secret holds for it.
  fs::path models = dir / "models.json";
  // The file that gets defaultProvider, defaultModel and the enabledModels references; Secret does
  // not hold for it.
  fs::path settings = dir / "settings.json";
};

TEST_F(PiTest, AnImportIntoAnEmptyFolderIsTakenBackWhole) {
  ASSERT_TRUE(Import(ImportOf("sk-one", "qwen3-coder", kModels)));
  // The status reports the provider-level address, which is the relay origin with "/v1" added, not
  // a per-model one.
  const std::string v1 = bed.machine.relayOrigin + "/v1";
  EXPECT_EQ(
      agent->Status(),
      (agents::Status{.State = "ours", .BaseURL = v1, .Model = "qwen3-coder", .Key = "sk-one"}));
  EXPECT_EQ(JSONAt(settings, "defaultProvider"), "\"quorvex\"");
  // The import left an absent list absent, because references are only appended to a list that
  // already has entries.
  EXPECT_EQ(JSONAt(settings, "enabledModels"), "<absent>");
  // An empty "before:" value records that the path was absent before the import, so the official
  // action deletes that path rather than writing a value back.
  auto record = loadJSONOwnership(Ownership());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at("before:defaultProvider"), "");
  EXPECT_EQ(record->at("before:defaultModel"), "");
  EXPECT_TRUE(agent->Secret(models));
  EXPECT_FALSE(agent->Secret(settings));

  // The official action takes back everything the import wrote, and then the ownership record
  // itself.
  ASSERT_TRUE(Official());
  EXPECT_EQ(JSONAt(models, "providers.quorvex"), "<absent>");
  EXPECT_EQ(JSONAt(settings, "defaultProvider"), "<absent>");
  EXPECT_EQ(JSONAt(settings, "defaultModel"), "<absent>");
  EXPECT_FALSE(fs::exists(Ownership()));
  // With the relay entry gone and no record left, the agent reads as unconfigured.
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "none"}));
}

TEST_F(PiTest, ChoosesEachModelsAPIByItsIdPrefix) {
  // GPT-5 is the default here, but every model in kModels is written into the entry.
  ASSERT_TRUE(Import(ImportOf("sk-one", "GPT-5", kModels)));
  const std::string origin = bed.machine.relayOrigin;
  struct Case {
    std::string name;
    std::string path;
    std::string want;
  };
  // The provider defaults to chat completions under /v1. The claude model overrides this with
  // anthropic-messages at the bare origin. GPT-5 uses responses with strict mode and inherits the
  // provider address. qwen3-coder inherits everything, takes its id as its name, and has text
  // input and no context window.
  const std::vector<Case> cases = {
      {"provider", "providers.quorvex.api", "\"openai-completions\""},
      {"provider address", "providers.quorvex.baseUrl", "\"" + origin + "/v1\""},
      {"anthropic api", "providers.quorvex.models.0.api", "\"anthropic-messages\""},
      {"anthropic address", "providers.quorvex.models.0.baseUrl", "\"" + origin + "\""},
      {"anthropic compat", "providers.quorvex.models.0.compat", "<absent>"},
      {"image input", "providers.quorvex.models.0.input", "[\"text\",\"image\"]"},
      {"context", "providers.quorvex.models.0.contextWindow", "200000"},
      {"responses api", "providers.quorvex.models.1.api", "\"openai-responses\""},
      {"responses compat", "providers.quorvex.models.1.compat.supportsStrictMode", "true"},
      {"responses address", "providers.quorvex.models.1.baseUrl", "<absent>"},
      {"chat api", "providers.quorvex.models.2.api", "<absent>"},
      {"chat compat", "providers.quorvex.models.2.compat", "<absent>"},
      {"name from the id", "providers.quorvex.models.2.name", "\"qwen3-coder\""},
      {"no context", "providers.quorvex.models.2.contextWindow", "<absent>"},
      {"text input", "providers.quorvex.models.2.input", "[\"text\"]"},
  };
  for (const Case& c : cases) {
    // Names the failing case, since every case runs in one test body.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JSONAt(models, c.path), c.want);
  }
}

TEST_F(PiTest, KeepsTheUsersBytesAndPutsThemBack) {
  const std::string originalModels = Fixture("models.json");
  const std::string originalSettings = Fixture("settings.json");
  // The samples include comments and a user provider, which must survive the import untouched.
  WriteFileOrDie(models, originalModels);
  WriteFileOrDie(settings, originalSettings);

  ASSERT_TRUE(Import(ImportOf("sk-one", "qwen3-coder", kModels)));
  // The comment is still there, so the file was edited in place and not written out fresh.
  EXPECT_NE(ReadFileOrDie(models).find("// Providers set up by hand."), std::string::npos);
  EXPECT_EQ(JSONAt(models, "providers.ollama.apiKey"), "\"ollama\"");
  // Our reference goes at the end, in provider/id form, after the user's own entries.
  EXPECT_EQ(JSONAt(settings, "enabledModels"),
            R"(["anthropic/claude-x","ollama/llama3.1:8b","quorvex/qwen3-coder"])");
  EXPECT_NE(ReadFileOrDie(settings).find("// Cycled with Ctrl+P."), std::string::npos);

  // A re-import with another key and model: the entry is replaced whole, the earlier default
  // stays remembered, each appended reference is appended once.
  ASSERT_TRUE(Import(ImportOf("sk-two", "GPT-5", {kModels[1]})));
  // A second identical import must change nothing: the reference is not appended again and the
  // remembered default is not overwritten.
  ASSERT_TRUE(Import(ImportOf("sk-two", "GPT-5", {kModels[1]})));
  EXPECT_EQ(agent->Status().Key, "sk-two");
  // The entry was replaced whole, so only the one model from this import remains under index 0.
  EXPECT_EQ(JSONAt(models, "providers.quorvex.models.1"), "<absent>");
  // The qwen3-coder reference from the first import stays and GPT-5 is appended after it.
  EXPECT_EQ(JSONAt(settings, "enabledModels"),
            R"(["anthropic/claude-x","ollama/llama3.1:8b","quorvex/qwen3-coder","quorvex/GPT-5"])");

  ASSERT_TRUE(Official());
  // Both appended references are removed and the earlier defaults are written back, so the
  // settings file matches the sample byte for byte.
  EXPECT_EQ(ReadFileOrDie(settings), originalSettings);
  EXPECT_EQ(JSONAt(models, "providers.ollama.apiKey"), "\"ollama\"");
  EXPECT_EQ(JSONAt(models, "providers.quorvex"), "<absent>");
  EXPECT_FALSE(fs::exists(Ownership()));
}

TEST_F(PiTest, EnabledModelsAreAddedOnlyToANonEmptyListAndOnlyOurOwnLeave) {
  struct Case {
    std::string name;
    std::string before;
    std::string imported;
    std::string official;
  };
  // An absent list and an empty list are both left as they are. A reference the user typed is not
  // appended, so the official action does not remove it. Only a reference added to other entries
  // is appended, and only that one is removed later.
  const std::vector<Case> cases = {
      {"absent", R"({})", "<absent>", "<absent>"},
      {"empty", R"({"enabledModels": []})", "[]", "[]"},
      {"already there, typed by the user", R"({"enabledModels": ["quorvex/m1"]})",
       R"(["quorvex/m1"])", R"(["quorvex/m1"])"},
      {"others", R"({"enabledModels": ["a/b"]})", R"(["a/b","quorvex/m1"])", R"(["a/b"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bed per case, so one case's ownership record cannot affect the next.
    testing::TestBed fresh;
    auto pi = std::make_shared<Pi>(fresh.Deps());
    const fs::path file = fresh.Home() / ".pi/agent/settings.json";
    WriteFileOrDie(file, c.before);
    // The model id m1 gives the reference "quorvex/m1" that the cases look for.
    ASSERT_TRUE(fresh.Import(pi, ImportOf("sk", "m1", {{.id = "m1"}})));
    EXPECT_EQ(JSONAt(file, "enabledModels"), c.imported);
    ASSERT_TRUE(fresh.Official(pi));
    EXPECT_EQ(JSONAt(file, "enabledModels"), c.official);
  }
}

// The list the user keeps on one line stays on one line, and the official action gives the
// file back byte for byte.
TEST_F(PiTest, AOneLineEnabledModelsListKeepsItsLayout) {
  const std::string original =
      "{\n  \"defaultProvider\": \"anthropic\",\n"
      "  \"enabledModels\": [\"anthropic/claude-x\", \"ollama/llama3.1:8b\"]\n}\n";
  WriteFileOrDie(settings, original);
  ASSERT_TRUE(Import(ImportOf("sk-one", "qwen3-coder", kModels)));
  // The reference is added inside the same line with the list's own ", " separator.
  EXPECT_NE(ReadFileOrDie(settings).find("  \"enabledModels\": [\"anthropic/claude-x\", "
                                         "\"ollama/llama3.1:8b\", \"quorvex/qwen3-coder\"]\n"),
            std::string::npos)
      << ReadFileOrDie(settings);
  ASSERT_TRUE(Official());
  EXPECT_EQ(ReadFileOrDie(settings), original);
}

TEST_F(PiTest, TheUsersLaterChoicesDecideTheOfficialAction) {
  WriteFileOrDie(settings, Fixture("settings.json"));
  ASSERT_TRUE(Import(ImportOf("sk-one", "qwen3-coder", kModels)));

  // Another relay model picked in Pi: the toolkit no longer knows what to put back.
  std::string text = ReadFileOrDie(settings);
  // A copy of the post-import file, so the second scenario starts from the same state as the
  // first.
  const std::string picked = text;
  // 13 is the length of "\"qwen3-coder\"" with its quotes. The enabledModels entry reads
  // "quorvex/qwen3-coder", so the first match is the defaultModel value.
  text.replace(text.find("\"qwen3-coder\""), 13, "\"GPT-5\"");
  WriteFileOrDie(settings, text);
  // The default model is now a different relay model, so there is no earlier choice to put back
  // and the plan is refused.
  auto refused = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(refused);
  EXPECT_NE(
      refused.error().Text().find("Pi 的默认模型已手动修改，请先在客户端选用其他供应商的模型"),
      std::string::npos);
  // A refused plan writes nothing.
  EXPECT_EQ(ReadFileOrDie(settings), text);

  // Another provider picked: the defaults are the user's, the relay entry still goes.
  text = picked;
  // 9 is the length of "\"quorvex\"". The enabledModels entries start "quorvex/", so the first
  // match is the defaultProvider value.
  text.replace(text.find("\"quorvex\""), 9, "\"ollama\"");
  WriteFileOrDie(settings, text);
  ASSERT_TRUE(Official());
  EXPECT_EQ(JSONAt(settings, "defaultProvider"), "\"ollama\"");
  // The defaults belong to the user now, so even the model name written by the import is left in
  // place.
  EXPECT_EQ(JSONAt(settings, "defaultModel"), "\"qwen3-coder\"");
  EXPECT_EQ(JSONAt(models, "providers.quorvex"), "<absent>");
}

TEST_F(PiTest, RefusesWhatItDidNotWrite) {
  struct Case {
    std::string name;
    std::string models;
    std::string settings;
    std::string want;
  };
  // The first case is a relay entry with no ownership record, refused as hand-made. The second is
  // providers given as an array. The third is enabledModels holding a number.
  const std::vector<Case> cases = {
      {"a relay entry by hand", R"({"providers": {"quorvex": {"apiKey": "x"}}})", "{}",
       "配置中已有未由工具箱管理或已手动修改的 providers.quorvex，请先处理该供应商条目"},
      {"providers not an object", R"({"providers": []})", "{}",
       "配置中的 providers 必须是 JSON 对象"},
      {"enabledModels not names", "{}", R"({"enabledModels": ["a", 1]})",
       "Pi 配置中的 enabledModels 必须是模型名称列表"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(models, c.models);
    WriteFileOrDie(settings, c.settings);
    auto imported = Import(ImportOf("sk", "m1", {{.id = "m1"}}));
    ASSERT_FALSE(imported);
    EXPECT_NE(imported.error().Text().find(c.want), std::string::npos) << imported.error().Text();
    // A refused import leaves both files exactly as they were written.
    EXPECT_EQ(ReadFileOrDie(models), c.models);
    EXPECT_EQ(ReadFileOrDie(settings), c.settings);
  }
  // Every import above was refused, so no record exists and the official action has nothing to
  // take back.
  auto official = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(official);
  EXPECT_EQ(official.error().Text(), "没有找到工具箱写入这个 Pi 配置的记录");

  // A hand edit of the written entry after an import.
  WriteFileOrDie(models, "{}");
  WriteFileOrDie(settings, "{}");
  ASSERT_TRUE(Import(ImportOf("sk", "m1", {{.id = "m1"}})));
  std::string text = ReadFileOrDie(models);
  // 4 is the length of "\"sk\"", and its first match is the apiKey value that the import wrote.
  text.replace(text.find("\"sk\""), 4, "\"sk-pasted\"");
  WriteFileOrDie(models, text);
  // The entry no longer matches the recorded hash, so the official action refuses and leaves the
  // file alone.
  ASSERT_FALSE(Official());
  EXPECT_EQ(ReadFileOrDie(models), text);
}

TEST(PiDirTest, TheAgentFolderVariableMustBeAbsolute) {
  testsupport::TempDir tmp;
  testing::Machine m(tmp.path());
  const fs::path home = m.folders.Home();
  struct Case {
    std::string value;
    std::string want;  // "" : refused
  };
  // Empty means the default folder, and both "~/" and "~\\" expand to home. ".." and a trailing
  // slash are normalised, while a trailing space and non-ASCII names are kept. A relative path, or
  // one with a leading space, is refused.
  const std::vector<Case> cases = {
      {"", (home / ".pi" / "agent").string()},
      {"~/pi", (home / "pi").string()},
      {"~\\pi", (home / "pi").string()},
      {"~", home.string()},
      {Absolute("/srv/a/../pi/").string(), Absolute("/srv/pi").string()},
      {Absolute("/srv/pi ").string(), Absolute("/srv/pi ").string()},
      {Absolute("/srv/智能体").string(), Absolute("/srv/智能体").string()},
      {"pi", ""},
      {" " + Absolute("/srv/pi").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    m.env.Set("PI_CODING_AGENT_DIR", c.value);
    Pi pi(m.Deps());
    auto dir = pi.configDir();
    // When the variable is refused, every entry point fails or reports nothing, rather than
    // falling back to the default folder.
    if (c.want.empty()) {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error().Text(), "PI_CODING_AGENT_DIR 必须是绝对路径");
      EXPECT_FALSE(pi.managedSettingsPath());
      EXPECT_EQ(pi.Status(), (agents::Status{.State = "none"}));
      // An identity path mapping; staging must fail before any path is used.
      EXPECT_FALSE(pi.StageImport([](const fs::path& p) { return p; }, {}));
      EXPECT_FALSE(pi.StageOfficial([](const fs::path& p) { return p; }, {}));
      EXPECT_EQ(pi.Detect(core::Context::Background()).Config, "");
      continue;
    }
    ASSERT_TRUE(dir) << dir.error().Text();
    EXPECT_EQ(dir->string(), c.want);
    // Detect reports models.json inside the chosen folder as the config.
    EXPECT_EQ(pi.Detect(core::Context::Background()).Config, (*dir / "models.json").string());
  }
  // A test root ignores the variable.
  m.env.Set("PI_CODING_AGENT_DIR", "pi");
  Pi rooted(m.Deps());
  // Setting Home takes precedence over the variable, even when it is relative.
  rooted.Home = (tmp.path() / "root").string();
  EXPECT_EQ(*rooted.configDir(), tmp / "root/.pi/agent");
}

}  // namespace
}  // namespace quorvex::agents
