// Grok Build through the manager: imports into empty and lived-in config.toml files, re-imports,
// the official action, the refusals that keep the user's own tables and choices, the folder
// rules and the detection of the tool.
#include "agents/grok.h"

#include <gtest/gtest.h>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "edit/toml.h"
#include "json/encode.h"
#include "platform/process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::agents {
namespace {

using namespace detail;

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

using testing::ImportOf;

// Together the three cover all three backends; the last has no name and no context window, so its
// name comes from the id and it gets no context_window.
const std::vector<catalog::Model> kModels = {
    {.id = "GPT-5", .name = "GPT 5", .contextWindow = 400'000},
    {.id = "Claude-Sonnet-4", .name = "Claude Sonnet 4", .contextWindow = 200'000},
    {.id = "deepseek-chat"},
};

// A lived-in file: comments, the user's own provider, a default and the campaigns switch on.
constexpr std::string_view kLivedIn = R"(# Grok Build settings
theme = "dark"

[model."xai/grok-4"]
model = "grok-4"
api_key = "xai-own-key"

[models]
default = "xai/grok-4" # picked in the client

[features]
campaigns = true
beta = false
)";

class GrokTest : public testing::AdapterTest<Grok> {
 protected:
  // The decoded value at a path of tables, in canonical JSON; "<absent>" when missing.
  std::string At(std::vector<std::string> path) const {
    // The file is read again on each call, so the result reflects the latest action.
    auto decoded = edit::DecodeTOML(ReadFileOrDie(config));
    if (!decoded) return "<invalid TOML>";
    const json::Value* at = &*decoded;
    for (const std::string& part : path) {
      const json::Object* members = at->AsObject();
      // The default iterator is never compared, because the check below returns first when members
      // is null.
      auto it = members ? members->find(part) : json::Object::const_iterator{};
      if (!members || it == members->end()) return "<absent>";
      at = &it->second;
    }
    // An encoding failure gives an empty string.
    return json::Encode(*at).value_or("");
  }

  // The default location, since these tests leave GROK_HOME unset.
  fs::path config = bed.Home() / ".grok" / "config.toml";
};

TEST_F(GrokTest, AnImportIntoAMissingFileIsTakenBackWhole) {
  // Before any import there is no file, so the status is "none".
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "none"}));
  ASSERT_TRUE(Import(ImportOf("sk-one", "deepseek-chat", kModels)));
  const std::string v1 = bed.machine.relayOrigin + "/v1";
  struct Case {
    std::string name;
    std::vector<std::string> path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"responses", {"model", "quorvex/GPT-5", "api_backend"}, R"("responses")"},
      {"context", {"model", "quorvex/GPT-5", "context_window"}, "400000"},
      {"messages", {"model", "quorvex/Claude-Sonnet-4", "api_backend"}, R"("messages")"},
      {"same address", {"model", "quorvex/Claude-Sonnet-4", "base_url"}, "\"" + v1 + "\""},
      {"chat", {"model", "quorvex/deepseek-chat", "api_backend"}, R"("chat_completions")"},
      {"name from the id", {"model", "quorvex/deepseek-chat", "name"}, R"("deepseek-chat")"},
      {"no context", {"model", "quorvex/deepseek-chat", "context_window"}, "<absent>"},
      {"key", {"model", "quorvex/deepseek-chat", "api_key"}, R"("sk-one")"},
      {"default", {"models", "default"}, R"("quorvex/deepseek-chat")"},
      {"campaigns", {"features", "campaigns"}, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(At(c.path), c.want);
  }
  // The tables come first, then the default and the switch, as the client lays them out.
  const std::string text = ReadFileOrDie(config);
  // find returns the first occurrence, so these comparisons check the section order the import
  // writes.
  EXPECT_LT(text.find(R"([model."quorvex/GPT-5"])"), text.find("[models]"));
  EXPECT_LT(text.find("[models]"), text.find("[features]"));
  EXPECT_EQ(
      agent->Status(),
      (agents::Status{.State = "ours", .BaseURL = v1, .Model = "deepseek-chat", .Key = "sk-one"}));
  EXPECT_TRUE(agent->Secret(config));

  ASSERT_TRUE(Official());
  // The whole document decodes to empty, because neither setting existed before the import.
  EXPECT_EQ(At({}), "{}");
  EXPECT_FALSE(fs::exists(Ownership()));
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "none"}));
}

TEST_F(GrokTest, KeepsTheUsersBytesAndPutsThemBack) {
  WriteFileOrDie(config, kLivedIn);
  ASSERT_TRUE(Import(ImportOf("sk-one", "GPT-5", kModels)));
  const std::string imported = ReadFileOrDie(config);
  // The user's leading comment, key and own table come through byte for byte.
  EXPECT_TRUE(
      imported.starts_with("# Grok Build settings\ntheme = \"dark\"\n\n"
                           "[model.\"xai/grok-4\"]\nmodel = \"grok-4\"\n"));
  // An unrelated key in [features] survives the change to campaigns.
  EXPECT_EQ(At({"features", "beta"}), "false");
  EXPECT_EQ(At({"models", "default"}), R"("quorvex/GPT-5")");

  // A re-import with another key and a smaller catalog drops the tables no longer offered; the
  // values from before the first import stay remembered.
  ASSERT_TRUE(Import(ImportOf("sk-two", "deepseek-chat", {kModels[2]})));
  // The smaller catalog drops the GPT-5 table, and the record loses its entry below.
  EXPECT_EQ(At({"model", "quorvex/GPT-5"}), "<absent>");
  EXPECT_EQ(At({"model", "quorvex/deepseek-chat", "api_key"}), R"("sk-two")");
  EXPECT_EQ(At({"model", "xai/grok-4", "api_key"}), R"("xai-own-key")");
  auto record = loadJSONOwnership(Ownership());
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->contains(grokTable("quorvex/GPT-5")));
  // Remembered values are stored as canonical JSON text.
  EXPECT_EQ(record->at("before:models.default"), R"("xai/grok-4")");
  EXPECT_EQ(record->at("before:features.campaigns"), "true");

  ASSERT_TRUE(Official());
  EXPECT_EQ(At({"models", "default"}), R"("xai/grok-4")");
  EXPECT_EQ(At({"features", "campaigns"}), "true");
  EXPECT_EQ(At({"model", "quorvex/deepseek-chat"}), "<absent>");
  const std::string restored = ReadFileOrDie(config);
  // Comments and other keys from before the import survive the round trip.
  EXPECT_NE(restored.find("# Grok Build settings"), std::string::npos);
  EXPECT_NE(restored.find("beta = false"), std::string::npos);
}

// Model ids that need quoting in a table name, and a table laid out again by hand with the
// same values: the ownership hash is of the values, not of the text.
TEST_F(GrokTest, TableNamesAreQuotedAndOwnershipFollowsTheValues) {
  // One id holds a dot, a space and quotes and the other a backslash, so both need quoting in a
  // table name.
  const std::vector<catalog::Model> odd = {{.id = "team.v2 \"fast\""}, {.id = "x\\y"}};
  ASSERT_TRUE(Import(ImportOf("sk-one", odd[0].id, odd)));
  EXPECT_EQ(At({"model", "quorvex/team.v2 \"fast\"", "model"}), R"("team.v2 \"fast\"")");
  EXPECT_EQ(At({"model", "quorvex/x\\y", "model"}), R"("x\\y")");
  EXPECT_EQ(grokTable("quorvex/x\\y"), R"(model."quorvex/x\\y")");

  const std::string v1 = bed.machine.relayOrigin + "/v1";
  // The same values are written with other spacing, another key order, a literal string and
  // indentation, and the official action must still own both tables.
  WriteFileOrDie(config,
                 "[model.\"quorvex/x\\\\y\"]\napi_backend='chat_completions'\n"
                 "base_url   =   \"" +
                     v1 +
                     "\"\n  api_key=\"sk-one\"\nname=\"x\\\\y\"\n"
                     "model=\"x\\\\y\"\n\n[model.\"quorvex/team.v2 \\\"fast\\\"\"]\n"
                     "name = \"team.v2 \\\"fast\\\"\"\nmodel = \"team.v2 \\\"fast\\\"\"\n"
                     "api_key = \"sk-one\"\nbase_url = \"" +
                     v1 +
                     "\"\n"
                     "api_backend = \"chat_completions\"\n\n[models]\n"
                     "default = \"quorvex/team.v2 \\\"fast\\\"\"\n[features]\ncampaigns = false\n");
  ASSERT_TRUE(Official());
  EXPECT_EQ(At({}), "{}");
}

TEST_F(GrokTest, RefusesWhatTheToolkitDidNotWriteAndLeavesTheFile) {
  // A one-model import gives the baseline text that each case edits.
  ASSERT_TRUE(Import(ImportOf("sk-one", "deepseek-chat", {kModels[2]})));
  const std::string imported = ReadFileOrDie(config);
  // Each variant edits the first occurrence of from in a fresh copy of the baseline.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = imported;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string name;
    std::string text;
    std::string message;
    bool import, official;  // which actions the case runs; each refuses
  };
  // The inline case keeps the recorded values but drops their header; the non-text default only
  // refuses the import, since the official action just skips restoring it; a hand-picked relay
  // default refuses only the official action, since an import overwrites the default.
  const std::vector<Case> cases = {
      {"hand-edited key", replaced("\"sk-one\"", "\"sk-mine\""),
       "Grok Build 已有未由工具箱管理或已手动修改的 Quorvex 模型，请先在配置中处理", true, true},
      {"a relay table nobody owns", imported + "\n[model.\"quorvex/other\"]\nmodel = \"other\"\n",
       "Grok Build 已有未由工具箱管理或已手动修改的 Quorvex 模型，请先在配置中处理", true, true},
      {"owned table now inline",
       replaced(imported.substr(0, imported.find("[models]")),
                "model = { \"quorvex/deepseek-chat\" = { model = \"deepseek-chat\", name = "
                "\"deepseek-chat\", api_key = \"sk-one\", base_url = \"" +
                    bed.machine.relayOrigin + "/v1\", api_backend = \"chat_completions\" } }\n\n"),
       "Grok Build 的 Quorvex 模型表已转为内联格式，请先在客户端移除这些模型", true, true},
      {"a default that is not a text",
       replaced("default = \"quorvex/deepseek-chat\"", "default = 5"),
       "Grok Build 的默认模型或 campaigns 设置格式不支持", true, false},
      {"another relay model chosen by hand",
       replaced("default = \"quorvex/deepseek-chat\"", "default = \"quorvex/GPT-5\""),
       "Grok Build 当前默认模型仍在使用 Quorvex，请先选择其他模型", false, true},
      {"not TOML", imported + "[[", "Grok Build 的 config.toml 无法解析，请先检查文件格式", true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own text, so a case cannot depend on the one before it.
    WriteFileOrDie(config, c.text);
    if (c.official) {
      auto official = Official();
      ASSERT_FALSE(official);
      EXPECT_NE(official.error().Text().find(c.message), std::string::npos)
          << official.error().Text();
    }
    if (c.import) {
      auto import = Import(ImportOf("sk-one", "deepseek-chat", {kModels[2]}));
      ASSERT_FALSE(import);
      EXPECT_NE(import.error().Text().find(c.message), std::string::npos) << import.error().Text();
    }
    // A refusal leaves the file byte for byte unchanged.
    EXPECT_EQ(ReadFileOrDie(config), c.text);
  }
}

TEST_F(GrokTest, AnotherProvidersDefaultIsLeftAloneByTheOfficialAction) {
  ASSERT_TRUE(Import(ImportOf("sk-one", "deepseek-chat", {kModels[2]})));
  std::string text = ReadFileOrDie(config);
  const std::string from = "default = \"quorvex/deepseek-chat\"";
  text.replace(text.find(from), from.size(), "default = \"xai/grok-4\"");
  WriteFileOrDie(config, text);
  ASSERT_TRUE(Official());
  // The user's new default is kept, while campaigns is deleted because it was absent before and
  // still held the written false.
  EXPECT_EQ(At({}), R"({"models":{"default":"xai/grok-4"}})");
}

TEST(GrokFolders, FollowGrokHomeUnlessATestRootIsSet) {
  TempDir tmp;
  struct Case {
    std::string name;
    std::string value;
    std::string want;  // "" for a refusal
  };
  const std::vector<Case> cases = {
      {"unset", "", "home/.grok/config.toml"},
      {"tilde and backslash", "  ~\\grok ", "home/grok/config.toml"},
      {"absolute", (tmp / "elsewhere").string(), "elsewhere/config.toml"},
      {"relative", "grok-home", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Home for these machines is tmp/home, as the expected paths show.
    testing::Machine m(tmp.path());
    m.env.Set("GROK_HOME", c.value);
    Grok agent(m.Deps());
    auto path = agent.configPath();
    if (c.want.empty()) {
      ASSERT_FALSE(path);
      // The message names GROK_HOME, which is the resolver's error and not errRelativeGrokConfig.
      EXPECT_EQ(path.error().Text(), "GROK_HOME 必须是绝对路径");
      EXPECT_EQ(agent.Status(), (agents::Status{.State = "none"}));
      // With an identity redirect, staging still fails because the path cannot be built.
      auto staged =
          agent.StageImport([](const fs::path& p) { return p; }, ImportOf("k", "m", kModels));
      EXPECT_FALSE(staged);
      continue;
    }
    ASSERT_TRUE(path) << path.error().Text();
    EXPECT_EQ(*path, tmp / c.want);
  }
  testing::Machine m(tmp.path());
  m.env.Set("GROK_HOME", "/somewhere/else");
  Grok rooted(m.Deps());
  // With Home set, GROK_HOME is not followed and the path is built under that root.
  rooted.Home = (tmp / "root").string();
  EXPECT_EQ(*rooted.configPath(), tmp / "root/.grok/config.toml");
}

class GrokDetectTest : public ::testing::Test {
 protected:
  // The initializers rely on declaration order: tmp, then machine, then agent.
  GrokDetectTest() : machine(tmp.path()), agent(machine.Deps()) {}

  // A tool "grok" in `dir` that prints `version` whatever it is asked.
  static fs::path Tool(const fs::path& dir, const std::string& version) {
    // The program answers every call with one output line holding version.
    return testsupport::PutStub(dir, "grok", {"line:" + version});
  }

  // The tool search over `dirs`, in this order.
  void SetPath(const std::vector<fs::path>& dirs) {
    std::string path;
    for (const fs::path& dir : dirs) {
      // The platform's PATH list separator is used so the same test runs on every system.
      if (!path.empty()) path += platform::SystemProgramConvention().listSeparator;
      path += dir.string();
    }
    machine.env.Set("PATH", path);
    // The tool lookup is reset so the next search uses the new PATH.
    machine.tools.Reset();
  }

  TempDir tmp;
  testing::Machine machine;
  Grok agent;
};

TEST_F(GrokDetectTest, FindsItsOwnBinFolderFirst) {
  // A grok also sits on the PATH with another version, and the bin folder's copy must win.
  const fs::path tool = Tool(tmp / "home/.grok/bin", "grok 0.4.2");
  SetPath({tmp / "path"});
  Tool(tmp / "path", "grok 9.9.9");
  EXPECT_EQ(agent.Detect(core::Context::Background()),
            (Detection{.Installed = true,
                       .Version = "0.4.2",
                       .Path = tool.string(),
                       .Method = "native",
                       .Config = (tmp / "home/.grok/config.toml").string()}));
}

TEST_F(GrokDetectTest, SearchesThePathPassingOverOtherGroksAndHomebrewKegs) {
  // In PATH order, the keg is passed over by its path, the second by its output, and the third is
  // taken.
  Tool(tmp / "Cellar/grok/1.0/bin", "grok 1.0.0");
  Tool(tmp / "other", "something else 2.0.0");
  const fs::path real = Tool(tmp / "real", "Grok Build v0.5.1");
  SetPath({tmp / "Cellar/grok/1.0/bin", tmp / "other", tmp / "real"});
  const Detection d = agent.Detect(core::Context::Background());
  EXPECT_TRUE(d.Installed);
  EXPECT_EQ(d.Path, real.string());
  EXPECT_EQ(d.Version, "0.5.1");
  // A tool found on the PATH takes its method from the install check, which gives none here.
  EXPECT_EQ(d.Method, "");

  // With only a program that is not grok, the tool is not installed, but the config path is still
  // given.
  SetPath({tmp / "other"});
  EXPECT_EQ(agent.Detect(core::Context::Background()),
            (Detection{.Config = (tmp / "home/.grok/config.toml").string()}));
}

// Homebrew puts a link to the keg's tool in its own bin folder.
TEST_F(GrokDetectTest, AKegReachedThroughALinkIsPassedOver) {
  const fs::path kegTool = Tool(tmp / "Cellar/grok/1.0/bin", "grok 1.0.0");
  fs::create_directories(tmp / "brew");
  // A link in the brew folder resolves into the Cellar, so the keg is passed over even though the
  // link's own path does not name it.
  fs::create_symlink(kegTool, tmp / "brew" / kegTool.filename());
  // The stand-in tool reads its steps beside the name it was started by.
  fs::copy_file(fs::path(kegTool).replace_extension(".steps"), tmp / "brew/grok.steps");
  const fs::path real = Tool(tmp / "real", "Grok Build v0.5.1");
  SetPath({tmp / "brew", tmp / "real"});
  const Detection d = agent.Detect(core::Context::Background());
  // The search reaches the second folder and takes the real tool.
  EXPECT_EQ(d.Path, real.string());
  EXPECT_EQ(d.Version, "0.5.1");
}

}  // namespace
}  // namespace quorvex::agents
