// OpenClaw through the manager: where its file is, imports into empty and lived-in files, the
// allow list and the per-model table, re-imports, the official action and its refusals.
#include "agents/openclaw.h"

#include <gtest/gtest.h>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "platform/fake/environment.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

using namespace detail;

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// Named sample files for this adapter; Fixture("openclaw.json") supplies the lived-in, commented
// file that the preview and byte-for-byte tests start from.
const testing::Samples Fixture{"openclaw"};

// An import of the chosen model from `models`, with key "sk-one" unless another is given.
Import ImportOf(std::string model, std::vector<catalog::Model> models, std::string key = "sk-one") {
  // The shared helper takes the key first. This wrapper puts the model first and defaults the key,
  // so only the re-import cases need to name one.
  return testing::ImportOf(std::move(key), std::move(model), std::move(models));
}

// Two catalog shapes the provider entry must handle: one with a name, a context window and image
// input, and one with only an id. The empty-file test expects the bare one to come out with name
// "qwen3-coder" and input ["text"].
const std::vector<catalog::Model> kModels = {
    {.id = "gpt-4.1", .name = "GPT 4.1", .contextWindow = 1'000'000, .image = true},
    {.id = "qwen3-coder"},
};

// Tests use bed, agent, Import, Official and Ownership from the AdapterTest base, so each test
// works in its own home folder.
class OpenClawTest : public testing::AdapterTest<OpenClaw> {
 protected:
  // Replaces the first `from` in the file by `to`, as a user editing it would.
  void Edit(std::string_view from, std::string_view to) {
    std::string text = ReadFileOrDie(file);
    // Asserting the text is present makes a mistyped edit fail the test instead of silently
    // rewriting the file unchanged.
    ASSERT_NE(text.find(from), std::string::npos) << text;
    text.replace(text.find(from), from.size(), to);
    WriteFileOrDie(file, text);
  }

  // The default location, because these fixture tests set none of the OPENCLAW_* variables; it
  // matches the "default" case of the path test.
  fs::path file = bed.Home() / ".openclaw" / "openclaw.json";
};

TEST_F(OpenClawTest, AMissingOrEmptyFileGetsTheProviderAndTheDefault) {
  // A missing file and a whitespace-only file must both import like an empty object. The missing
  // pass writes nothing, and each pass removes the file at the end so the blank pass starts fresh.
  for (const char* before : {"", "  \n"}) {
    SCOPED_TRACE(before[0] ? "blank" : "missing");
    if (before[0]) WriteFileOrDie(file, before);
    ASSERT_TRUE(Import(ImportOf("qwen3-coder", kModels)));
    const std::string v1 = bed.machine.relayOrigin + "/v1";
    EXPECT_EQ(
        agent->Status(),
        (agents::Status{.State = "ours", .BaseURL = v1, .Model = "qwen3-coder", .Key = "sk-one"}));
    // Models appear in catalog order. contextWindow is written only where the catalog gave one,
    // and "image" joins input only for the image model.
    EXPECT_EQ(
        testing::JSONAt(file, "models.providers.quorvex"),
        R"({"api":"openai-completions","apiKey":"sk-one","baseUrl":")" + v1 +
            R"(","models":[{"contextWindow":1000000,"id":"gpt-4.1","input":["text","image"],)"
            R"("name":"GPT 4.1"},{"id":"qwen3-coder","input":["text"],"name":"qwen3-coder"}]})");
    // With no earlier default, the default is written as a plain string rather than an object with
    // primary.
    EXPECT_EQ(testing::JSONAt(file, "agents.defaults.model"), R"("quorvex/qwen3-coder")");
    // Neither a per-model table nor an allow list is created when the file had none, since nothing
    // would keep the relay default out.
    EXPECT_EQ(testing::JSONAt(file, "agents.defaults.models"), "<absent>");
    EXPECT_EQ(testing::JSONAt(file, "agents.defaults.modelPolicy"), "<absent>");
    auto record = loadJSONOwnership(Ownership());
    ASSERT_TRUE(record);
    // Prior values are kept under "before:<path>". The default was absent here, and after the
    // official action agents.defaults holds no model.
    EXPECT_EQ(record->at("before:agents.defaults.model"), "");
    // The config file is secret because it holds apiKey, while the ownership record is not treated
    // as one.
    EXPECT_TRUE(agent->Secret(file));
    EXPECT_FALSE(agent->Secret(Ownership()));

    ASSERT_TRUE(Official());
    // The official action removes the relay provider and the default but leaves the emptied parent
    // objects, so the file stays in place.
    EXPECT_EQ(testing::JSONAt(file, "models.providers"), "{}");
    EXPECT_EQ(testing::JSONAt(file, "agents.defaults"), "{}");
    // The ownership record is deleted once everything is taken back, which is why Status falls
    // back to "none".
    EXPECT_FALSE(fs::exists(Ownership()));
    EXPECT_EQ(agent->Status(), (agents::Status{.State = "none"}));
    fs::remove(file);
  }
}

TEST_F(OpenClawTest, ThePreviewShowsTheFileByItsSizesOnly) {
  WriteFileOrDie(file, Fixture("openclaw.json"));
  // Planning alone writes nothing. This adapter's credentialConfigSummary() is true, so the one
  // file preview has no line diff and carries a summary instead.
  auto batch =
      bed.manager.PlanImports({{.Agent = agent, .Import = ImportOf("qwen3-coder", kModels)}});
  ASSERT_TRUE(batch) << batch.error().Text();
  ASSERT_EQ(batch->Agents.at(0).Files.size(), 1u);
  const FilePreview& preview = batch->Agents[0].Files[0];
  EXPECT_EQ(preview.Path, file.string());
  EXPECT_FALSE(preview.Lines);
  EXPECT_FALSE(preview.Summary.empty());
}

TEST_F(OpenClawTest, KeepsTheUsersFileAndPutsItBackByteForByte) {
  const std::string original = Fixture("openclaw.json");
  WriteFileOrDie(file, original);

  ASSERT_TRUE(Import(ImportOf("gpt-4.1", kModels)));
  const std::string text = ReadFileOrDie(file);
  // A JSONC comment from the sample survives the import, so the import edits values in place
  // rather than re-encoding the whole file.
  EXPECT_NE(text.find("// A local server for offline work."), std::string::npos);
  struct Case {
    std::string name;
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"primary only", "agents.defaults.model",
       R"({"fallbacks":["anthropic/claude-sonnet-4-6"],"primary":"quorvex/gpt-4.1"})"},
      {"allow list extended", "agents.defaults.modelPolicy.allow",
       R"(["ollama/*","anthropic/claude-sonnet-4-6","quorvex/*"])"},
      {"dotted id as one member", "agents.defaults.models.quorvex\\/gpt-4\\.1", "{}"},
      {"second member", "agents.defaults.models.quorvex\\/qwen3-coder", "{}"},
      {"no nesting", "agents.defaults.models.quorvex/gpt-4", "<absent>"},
      {"user's member", "agents.defaults.models.ollama\\/llama3\\.1:8b", R"({"alias":"local"})"},
      {"other provider", "models.providers.ollama.apiKey", R"("ollama-local")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::JSONAt(file, c.path), c.want);
  }
  auto record = loadJSONOwnership(Ownership());
  ASSERT_TRUE(record);
  // The record keeps the user's primary and names each member and the allow list it added. The
  // official action uses these entries to remove only those.
  EXPECT_EQ(record->at("before:agents.defaults.model.primary"), R"("ollama/llama3.1:8b")");
  EXPECT_TRUE(record->contains("agents.defaults.models.quorvex\\/gpt-4\\.1"));
  EXPECT_TRUE(record->contains("agents.defaults.modelPolicy.allow"));

  // Re-imports keep the first remembered default and add nothing twice.
  ASSERT_TRUE(Import(ImportOf("qwen3-coder", kModels, "sk-two")));
  ASSERT_TRUE(Import(ImportOf("qwen3-coder", kModels, "sk-two")));
  EXPECT_EQ(agent->Status().Key, "sk-two");
  EXPECT_EQ(testing::JSONAt(file, "agents.defaults.modelPolicy.allow"),
            R"(["ollama/*","anthropic/claude-sonnet-4-6","quorvex/*"])");
  EXPECT_EQ(loadJSONOwnership(Ownership())->at("before:agents.defaults.model.primary"),
            R"("ollama/llama3.1:8b")");

  ASSERT_TRUE(Official());
  // The original bytes, comments and trailing commas included, must come back exactly.
  EXPECT_EQ(ReadFileOrDie(file), original);
  EXPECT_FALSE(fs::exists(Ownership()));
}

TEST_F(OpenClawTest, TheDefaultIsAStringOrThePrimaryOfAnObject) {
  struct Case {
    std::string name;
    std::string before;
    std::string path;  // where the default goes
    std::string imported;
    std::string official;
  };
  // If the object has no primary, one is added on import and removed by the official action,
  // leaving the fallbacks as they were.
  const std::vector<Case> cases = {
      {"a string", R"({"agents": {"defaults": {"model": "anthropic/x"}}})", "agents.defaults.model",
       R"("quorvex/m1")", R"("anthropic/x")"},
      {"an object with primary",
       R"({"agents": {"defaults": {"model": {"primary": "anthropic/x", "fallbacks": []}}}})",
       "agents.defaults.model", R"({"fallbacks":[],"primary":"quorvex/m1"})",
       R"({"fallbacks":[],"primary":"anthropic/x"})"},
      {"an object without primary",
       R"({"agents": {"defaults": {"model": {"fallbacks": ["a/b"]}}}})", "agents.defaults.model",
       R"({"fallbacks":["a/b"],"primary":"quorvex/m1"})", R"({"fallbacks":["a/b"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own home folder and ownership record, hence a fresh TestBed instead of
    // the fixture's bed.
    testing::TestBed fresh;
    auto claw = std::make_shared<OpenClaw>(fresh.Deps());
    const fs::path path = fresh.Home() / ".openclaw/openclaw.json";
    WriteFileOrDie(path, c.before);
    ASSERT_TRUE(fresh.Import(claw, ImportOf("m1", {{.id = "m1"}})));
    EXPECT_EQ(testing::JSONAt(path, c.path), c.imported);
    EXPECT_EQ(claw->Status().Model, "m1");
    ASSERT_TRUE(fresh.Official(claw));
    EXPECT_EQ(testing::JSONAt(path, c.path), c.official);
  }
}

TEST_F(OpenClawTest, TheAllowListAdmitsTheRelayOnlyWhereItWouldNot) {
  struct Case {
    std::string name;
    std::string allow;  // "" : no list
    std::string imported;
    std::string refusal = "";  // of the official action
  };
  const std::vector<Case> cases = {
      {"absent", "", "<absent>"},
      {"empty", "[]", "[]"},
      {"everything", R"(["*"])", R"(["*"])"},
      {"every provider", R"(["openai/*", "*/*"])", R"(["openai/*","*/*"])"},
      // What the user typed stays, and still names the relay.
      {"the relay by hand", R"(["quorvex/*"])", R"(["quorvex/*"])",
       "OpenClaw 配置里还有手动设置的 Quorvex 模型，请先在客户端移除这些引用"},
      {"other providers", R"(["openai/*", "anthropic/x"])",
       R"(["openai/*","anthropic/x","quorvex/*"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestBed fresh;
    auto claw = std::make_shared<OpenClaw>(fresh.Deps());
    const fs::path path = fresh.Home() / ".openclaw/openclaw.json";
    // Builds the file from the case, with "{}" standing for a file that has no allow list.
    const std::string before =
        c.allow.empty()
            ? "{}"
            : R"({"agents": {"defaults": {"modelPolicy": {"allow": )" + c.allow + "}}}}";
    WriteFileOrDie(path, before);
    ASSERT_TRUE(fresh.Import(claw, ImportOf("m1", {{.id = "m1"}})));
    EXPECT_EQ(testing::JSONAt(path, "agents.defaults.modelPolicy.allow"), c.imported);
    // Planning is separate from Apply, so a refusal can be checked before anything is written.
    auto official = fresh.manager.PlanOfficial(claw);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(official);
      EXPECT_EQ(official.error().Text(), c.refusal);
      continue;
    }
    ASSERT_TRUE(official) << official.error().Text();
    ASSERT_TRUE(fresh.manager.Apply(official->ID));
    const std::string original =
        c.allow.empty() ? "<absent>" : json::Encode(*json::Decode(c.allow)).value_or("");
    EXPECT_EQ(testing::JSONAt(path, "agents.defaults.modelPolicy.allow"), original);
  }
}

TEST_F(OpenClawTest, ThePerModelTableFollowsTheCatalogButKeepsHandEdits) {
  WriteFileOrDie(file, R"({"agents": {"defaults": {"models": {"openai/gpt-5": {}}}}})");
  const std::vector<catalog::Model> three = {{.id = "a.1"}, {.id = "b"}, {.id = "c"}};
  // Every catalog model gets an empty member, with "a.1" kept as one name. The user's
  // "openai/gpt-5" stays.
  ASSERT_TRUE(Import(ImportOf("a.1", three)));
  EXPECT_EQ(testing::JSONAt(file, "agents.defaults.models"),
            R"({"openai/gpt-5":{},"quorvex/a.1":{},"quorvex/b":{},"quorvex/c":{}})");

  // The user gives one relay model an alias; the next catalog offers neither of the two.
  Edit(R"("quorvex/b":{})", R"("quorvex/b":{"alias":"bee"})");
  // The one-model catalog drops the untouched "quorvex/c". It keeps "quorvex/b" because its value
  // no longer matches what the import wrote.
  ASSERT_TRUE(Import(ImportOf("a.1", {{.id = "a.1"}})));
  EXPECT_EQ(testing::JSONAt(file, "agents.defaults.models"),
            R"({"openai/gpt-5":{},"quorvex/a.1":{},"quorvex/b":{"alias":"bee"}})");

  // The member the user changed keeps naming the relay, so the official action refuses.
  auto refused = bed.manager.PlanOfficial(agent);
  // The kept member still starts with "quorvex/", so undoing the provider would leave a dangling
  // reference.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "OpenClaw 配置里还有手动设置的 Quorvex 模型，请先在客户端移除这些引用");
  // Renaming the edited member to another provider clears the refusal. The official action then
  // removes only "quorvex/a.1".
  Edit(R"("quorvex/b":{"alias":"bee"})", R"("openai/o3":{"alias":"bee"})");
  ASSERT_TRUE(Official());
  EXPECT_EQ(testing::JSONAt(file, "agents.defaults.models"),
            R"({"openai/gpt-5":{},"openai/o3":{"alias":"bee"}})");
}

TEST_F(OpenClawTest, TheUsersLaterChoiceOfDefaultDecidesTheOfficialAction) {
  WriteFileOrDie(file, R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"}}}})");
  ASSERT_TRUE(Import(ImportOf("gpt-4.1", kModels)));

  // Another relay model picked by hand: it stays, and nothing may point at a removed provider.
  Edit(R"("quorvex/gpt-4.1")", R"("quorvex/qwen3-coder")");
  const std::string picked = ReadFileOrDie(file);
  auto refused = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "OpenClaw 配置里还有手动设置的 Quorvex 模型，请先在客户端移除这些引用");
  // A refused plan leaves the file byte-identical.
  EXPECT_EQ(ReadFileOrDie(file), picked);
  // The import then keeps the default remembered from before the first one.
  ASSERT_TRUE(Import(ImportOf("gpt-4.1", kModels)));
  // The remembered default stays "openai/gpt-5", not the relay model the user picked by hand.
  EXPECT_EQ(loadJSONOwnership(Ownership())->at("before:agents.defaults.model.primary"),
            R"("openai/gpt-5")");

  // Another provider's model picked: it is the user's, the rest goes.
  Edit(R"("quorvex/gpt-4.1")", R"("anthropic/claude-x")");
  ASSERT_TRUE(Official());
  EXPECT_EQ(testing::JSONAt(file, "agents.defaults.model"), R"({"primary":"anthropic/claude-x"})");
  EXPECT_EQ(testing::JSONAt(file, "models.providers.quorvex"), "<absent>");
}

TEST_F(OpenClawTest, RefusesFilesItCannotEditSafely) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // Covers JSON5 unquoted keys, a non-object root, "$include" anywhere (even as a plain string
  // value), containers of the wrong type, a relay entry the record did not write, defaults of the
  // wrong type, and allow lists that are not string lists.
  const std::vector<Case> cases = {
      {"unquoted keys", "{ agents: { defaults: { model: \"a/b\" } } }",
       "OpenClaw 配置请先转换为带引号的 JSON 或 JSONC 对象，再在工具箱中编辑"},
      {"not an object", "[]",
       "OpenClaw 配置请先转换为带引号的 JSON 或 JSONC 对象，再在工具箱中编辑"},
      {"split into files", R"({"agents": {"$include": "./agents.json5"}})",
       "OpenClaw 配置使用了 $include，请在客户端管理分文件配置"},
      {"include as a value", R"({"x": ["$include"]})",
       "OpenClaw 配置使用了 $include，请在客户端管理分文件配置"},
      {"models", R"({"models": []})", "OpenClaw 配置中的 models 必须是对象"},
      {"providers", R"({"models": {"providers": "x"}})",
       "OpenClaw 配置中的 models.providers 必须是对象"},
      {"agents", R"({"agents": 1})", "OpenClaw 配置中的 agents 必须是对象"},
      {"defaults", R"({"agents": {"defaults": null}})",
       "OpenClaw 配置中的 agents.defaults 必须是对象"},
      {"per-model table", R"({"agents": {"defaults": {"models": ["a/b"]}}})",
       "OpenClaw 配置中的 agents.defaults.models 必须是对象"},
      {"a relay entry by hand", R"({"models": {"providers": {"quorvex": {"apiKey": "x"}}}})",
       "配置中已有未由工具箱管理或已手动修改的 models.providers.quorvex，请先处理该供应商条目"},
      {"default a number", R"({"agents": {"defaults": {"model": 5}}})",
       "OpenClaw 默认模型必须是字符串或带 primary 的对象"},
      {"default null", R"({"agents": {"defaults": {"model": null}}})",
       "OpenClaw 默认模型必须是字符串或带 primary 的对象"},
      {"primary a list", R"({"agents": {"defaults": {"model": {"primary": ["a/b"]}}}})",
       "OpenClaw 默认模型必须是字符串或带 primary 的对象"},
      {"allow list of numbers", R"({"agents": {"defaults": {"modelPolicy": {"allow": [1]}}}})",
       "OpenClaw 的 modelPolicy.allow 必须是字符串列表"},
      {"allow list a string", R"({"agents": {"defaults": {"modelPolicy": {"allow": "*"}}}})",
       "OpenClaw 的 modelPolicy.allow 必须是字符串列表"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(file, c.text);
    auto imported = Import(ImportOf("m1", {{.id = "m1"}}));
    ASSERT_FALSE(imported);
    // Every import refusal carries the adapter name as a prefix and leaves the file untouched.
    EXPECT_EQ(imported.error().Text(), "OpenClaw：" + c.want);
    EXPECT_EQ(ReadFileOrDie(file), c.text);
  }
  // No import succeeded, so there is no record and the official action has nothing to take back.
  auto official = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(official);
  EXPECT_EQ(official.error().Text(), "没有找到工具箱写入这个 OpenClaw 配置的记录");
}

TEST_F(OpenClawTest, UnquotedKeysStopTheOfficialActionButNotTheStatus) {
  WriteFileOrDie(file, R"({"theme": "dark"})");
  ASSERT_TRUE(Import(ImportOf("m1", {{.id = "m1"}})));
  Edit(R"("theme":)", "theme:");
  const std::string edited = ReadFileOrDie(file);
  // Status still reads the key and model from a file with unquoted keys, while planning the
  // official action refuses.
  const agents::Status status = agent->Status();
  EXPECT_EQ(status.State, "ours");
  EXPECT_EQ(status.Key, "sk-one");
  EXPECT_EQ(status.Model, "m1");
  auto refused = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "OpenClaw 配置请先转换为带引号的 JSON 或 JSONC 对象，再在工具箱中编辑");
  EXPECT_EQ(ReadFileOrDie(file), edited);

  // A key pasted by hand into the written entry.
  Edit("theme:", R"("theme":)");
  // A key changed inside the written entry means the entry no longer matches what was recorded, so
  // the official action treats it as hand-made and refuses.
  Edit(R"("sk-one")", R"("sk-pasted")");
  refused = bed.manager.PlanOfficial(agent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().Text(),
      "配置中已有未由工具箱管理或已手动修改的 models.providers.quorvex，请先处理该供应商条目");
}

TEST(OpenClawPathTest, TheLocationVariablesAndProfiles) {
  testsupport::TempDir tmp;
  testing::Machine m(tmp.path());
  // An absolute path written as on Linux, in this system's form.
  const auto A = [](std::string_view posix) { return testsupport::Absolute(posix).string(); };
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string want;  // starting with "!": refused with that message
  };
  // The profile is trimmed, "default" (exactly, case-sensitive) means no suffix, and profiles with
  // "/" or ":" are ignored. OPENCLAW_STATE_DIR ignores the profile, and OPENCLAW_CONFIG_PATH beats
  // the state folder. "~" takes the home, with either separator or alone, and ".." is resolved.
  // Relative values are refused, but a relative home only when it is actually used.
  const std::vector<Case> cases = {
      {"default", {}, (tmp / "home/.openclaw/openclaw.json").string()},
      {"profile",
       {{"OPENCLAW_PROFILE", " work "}},
       (tmp / "home/.openclaw-work/openclaw.json").string()},
      {"default profile",
       {{"OPENCLAW_PROFILE", "default"}},
       (tmp / "home/.openclaw/openclaw.json").string()},
      {"profile in capitals",
       {{"OPENCLAW_PROFILE", "Default"}},
       (tmp / "home/.openclaw-Default/openclaw.json").string()},
      {"profile with a slash",
       {{"OPENCLAW_PROFILE", "../x"}},
       (tmp / "home/.openclaw/openclaw.json").string()},
      {"profile with a colon",
       {{"OPENCLAW_PROFILE", "c:x"}},
       (tmp / "home/.openclaw/openclaw.json").string()},
      {"home",
       {{"OPENCLAW_HOME", A("/srv/claw/")}, {"OPENCLAW_PROFILE", "lab"}},
       A("/srv/claw/.openclaw-lab/openclaw.json")},
      {"a home and a profile outside ASCII",
       {{"OPENCLAW_HOME", A("/srv/爪")}, {"OPENCLAW_PROFILE", "实验"}},
       A("/srv/爪/.openclaw-实验/openclaw.json")},
      {"state folder",
       {{"OPENCLAW_STATE_DIR", A("/srv/state")}, {"OPENCLAW_PROFILE", "lab"}},
       A("/srv/state/openclaw.json")},
      {"state folder under the home",
       {{"OPENCLAW_STATE_DIR", "~/st"}},
       (tmp / "home/st/openclaw.json").string()},
      {"config file wins",
       {{"OPENCLAW_CONFIG_PATH", A("/etc/claw.json")}, {"OPENCLAW_STATE_DIR", A("/x")}},
       A("/etc/claw.json")},
      {"tilde is OPENCLAW_HOME",
       {{"OPENCLAW_HOME", A("/srv/claw")}, {"OPENCLAW_CONFIG_PATH", "~/c.json"}},
       A("/srv/claw/c.json")},
      {"tilde and a backslash",
       {{"OPENCLAW_HOME", A("/srv/claw")}, {"OPENCLAW_STATE_DIR", "~\\s"}},
       A("/srv/claw/s/openclaw.json")},
      {"tilde alone",
       {{"OPENCLAW_HOME", A("/srv/claw")}, {"OPENCLAW_STATE_DIR", " ~ "}},
       A("/srv/claw/openclaw.json")},
      {"cleaned", {{"OPENCLAW_CONFIG_PATH", A("/srv/a/../c.json")}}, A("/srv/c.json")},
      {"relative config file",
       {{"OPENCLAW_CONFIG_PATH", "claw.json"}},
       "!OPENCLAW_CONFIG_PATH 必须是绝对路径"},
      {"relative state folder",
       {{"OPENCLAW_STATE_DIR", "./state"}},
       "!OPENCLAW_STATE_DIR 必须是绝对路径"},
      {"relative home", {{"OPENCLAW_HOME", "claw"}}, "!OPENCLAW_HOME 必须是绝对路径"},
      {"relative home under a tilde",
       {{"OPENCLAW_HOME", "claw"}, {"OPENCLAW_STATE_DIR", "~/s"}},
       "!OPENCLAW_HOME 必须是绝对路径"},
      {"relative home not needed",
       {{"OPENCLAW_HOME", "claw"}, {"OPENCLAW_STATE_DIR", A("/s")}},
       A("/s/openclaw.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Machine is shared by every case, so all four variables are cleared before each case sets
    // its own.
    for (const char* name :
         {"OPENCLAW_HOME", "OPENCLAW_CONFIG_PATH", "OPENCLAW_STATE_DIR", "OPENCLAW_PROFILE"}) {
      m.env.Unset(name);
    }
    for (const auto& [name, value] : c.env) m.env.Set(name, value);
    OpenClaw claw(m.Deps());
    auto path = claw.configPath();
    // When the location is refused, every entry point fails or reports nothing rather than falling
    // back to a relative path.
    if (c.want.starts_with("!")) {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().Text(), c.want.substr(1));
      EXPECT_FALSE(claw.managedSettingsPath());
      EXPECT_FALSE(claw.Secret("claw.json"));
      EXPECT_EQ(claw.Status(), (agents::Status{.State = "none"}));
      auto imported = claw.StageImport([](const fs::path& p) { return p; }, {});
      ASSERT_FALSE(imported);
      EXPECT_EQ(imported.error().Text(), c.want.substr(1));
      EXPECT_FALSE(claw.StageOfficial([](const fs::path& p) { return p; }, {}));
      EXPECT_EQ(claw.Detect(core::Context::Background()).Config, "");
      continue;
    }
    ASSERT_TRUE(path) << path.error().Text();
    EXPECT_EQ(path->string(), c.want);
    // Secret recognizes the resolved location, however it was reached.
    EXPECT_TRUE(claw.Secret(core::PathFromUtf8(c.want)));
    EXPECT_EQ(claw.Detect(core::Context::Background()).Config, c.want);
  }

  // A test root ignores the variables.
  m.env.Set("OPENCLAW_CONFIG_PATH", A("/etc/claw.json"));
  OpenClaw rooted(m.Deps());
  // Setting Home overrides the variables, including the OPENCLAW_CONFIG_PATH set just above.
  rooted.Home = (tmp.path() / "root").string();
  EXPECT_EQ(*rooted.configPath(), tmp.path() / "root/.openclaw/openclaw.json");
}

TEST(OpenClawPathTest, AnUnknownHomeFolderIsRefusedNotMadeRelative) {
  testsupport::TempDir tmp;
  testing::Machine m(tmp.path());
  platform::fake::FakeFolders homeless("");
  const Deps machine = m.Deps();
  // Same machine, but FakeFolders with an empty home, so only the home lookup can fail.
  const Deps deps{.env = m.env,
                  .folders = homeless,
                  .tools = m.tools,
                  .clock = m.clock,
                  .fs = machine.fs,
                  .relayOrigin = machine.relayOrigin};
  OpenClaw claw(deps);
  auto path = claw.configPath();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Text(), "找不到用户主目录");
  EXPECT_FALSE(claw.StageImport([](const fs::path& p) { return p; }, {}));
  EXPECT_EQ(claw.Status(), (agents::Status{.State = "none"}));
  // A location that does not need the home folder still works.
  m.env.Set("OPENCLAW_STATE_DIR", testsupport::Absolute("/srv/state").string());
  auto state = OpenClaw(deps).configPath();
  ASSERT_TRUE(state) << state.error().Text();
  EXPECT_EQ(*state, testsupport::Absolute("/srv/state/openclaw.json"));
}

TEST(OpenClawHelpersTest, ModelPathsAndRelayReferences) {
  // "-", ":" and "_" stay bare. Backslash, brackets, "*", "/" and "." are escaped. Non-ASCII text
  // passes through unescaped.
  EXPECT_EQ(openClawModelPath("quorvex/gpt-4.1"), "agents.defaults.models.quorvex\\/gpt-4\\.1");
  EXPECT_EQ(openClawModelPath("a_b-c:d"), "agents.defaults.models.a_b-c:d");
  EXPECT_EQ(openClawModelPath("x\\y[0]*"), "agents.defaults.models.x\\\\y\\[0\\]\\*");
  EXPECT_EQ(openClawModelPath("模型.1"), "agents.defaults.models.模型\\.1");

  struct Case {
    std::string json;
    bool references;
  };
  // Matching is case-sensitive and only at the start of a string or member name, at any depth. A
  // member named "quorvex" without the slash does not count.
  const std::vector<Case> cases = {
      {R"({"a": "quorvex/x"})", true},
      {R"({"a": [{"b": ["quorvex/x"]}]})", true},
      {R"({"a": {"quorvex/x": {}}})", true},
      {R"({"quorvex": {"a": "Quorvex/x"}})", false},
      {R"({"a": "openai/quorvex/x", "b": 1, "c": null})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(openClawReferencesProvider(*json::Decode(c.json)), c.references);
  }
}

}  // namespace
}  // namespace quorvex::agents
