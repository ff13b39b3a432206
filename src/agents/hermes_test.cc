/*
 * Drives the Hermes adapter end to end through the test bed's manager. It plans and applies
 * imports into a home folder's root config.yaml and its profiles, then runs the official action to
 * take the relay's entries back. Each test writes Hermes files by hand and reads them back, either
 * as bytes or as libyaml-decoded JSON, to check what changed and which lines stayed put. The
 * fixture wraps each plan-then-apply pair so a case reads as one call that yields "" or the error
 * text. The ownership record an import writes is what the official action and later imports
 * consult.
 */
#include "agents/hermes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/context.h"
#include "core/path.h"
#include "json/encode.h"
#include "plan/stage.h"
#include "platform/app_data.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/yaml_data.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::CanonicalJSON;
using testsupport::LibyamlFirstJSON;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// The relay key every import writes; tests search files and Status for it to tell the literal key
// from an environment reference in api_key.
constexpr std::string_view kKey = "sk-relay-hermes-0123456789";

// Called with a file name, it yields the text of that sample from the "hermes" set.
const testing::Samples Fixture{"hermes"};

// getline still yields a last line that has no newline, and a trailing newline adds no empty line:
// "a\nb\n" gives {"a", "b"}.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line of `before` except those listed stands in `after`, in the same order.
void ExpectUntouchedLines(std::string_view before, std::string_view after,
                          const std::vector<std::string>& changed) {
  // `at` is one past the previous match, so each kept line must be found later than the one before
  // it, and equal lines must match distinct lines. Example: before x, y, x against after y, x: the
  // first x matches index 1, so at becomes 2, and y is then not found.
  const std::vector<std::string> now = SplitLines(after);
  std::size_t at = 0;
  for (const std::string& line : SplitLines(before)) {
    // Changed lines are skipped by content, so every copy of such a line in `before` is exempt.
    if (std::ranges::find(changed, line) != changed.end()) continue;
    auto found = std::find(now.begin() + static_cast<std::ptrdiff_t>(at), now.end(), line);
    // An ASSERT in a void helper returns only from the helper, which stops at the first lost line;
    // the failure still marks the calling test.
    ASSERT_NE(found, now.end()) << "line lost or moved: " << line << "\nin:\n" << after;
    at = static_cast<std::size_t>(found - now.begin()) + 1;
  }
}

// The chat-completions entry's base_url is the relay origin plus "/v1", while the anthropic entry
// uses the bare origin, as the expected providers below show.
std::string RelayV1() { return std::string(RelayAPIOrigin()) + "/v1"; }

class HermesTest : public ::testing::Test {
 protected:
  // `bed` is declared before `folder`, so it is built first and its folders exist when the default
  // Hermes home is derived from them; reordering the members would read an unbuilt bed.
  HermesTest()
      : folder(platform::HermesDefaultHome(bed.folders)),
        root(folder / "config.yaml"),
        agent(std::make_shared<Hermes>(bed.Deps())) {}

  // Profile names go through PathFromUtf8, so a non-ASCII name maps to the same folder the adapter
  // reads.
  fs::path Profile(std::string_view name) const {
    return folder / "profiles" / core::PathFromUtf8(name) / "config.yaml";
  }

  // The ids keep their given order, which the adapter keeps when it splits them between its two
  // providers. The target is built directly, so nothing checks that the model is listed: the first
  // test picks "claude-sonnet-4-5" while the list holds "Claude-Sonnet-4-5".
  ImportTarget Target(std::vector<std::string> ids, std::string model) const {
    auto catalog = std::make_shared<catalog::Catalog>();
    for (std::string& id : ids) catalog->models.push_back({.id = std::move(id)});
    return {.Agent = agent,
            .Import = {.Key = std::string(kKey), .Model = std::move(model), .Catalog = catalog}};
  }

  // Plans and applies an import; the error text when planning fails.
  std::string Import(std::vector<std::string> ids, std::string model) {
    // A failed plan writes nothing, which RefusalsNameTheirCause confirms by rereading the file.
    auto batch = bed.manager.PlanImports({Target(std::move(ids), std::move(model))});
    if (!batch) return batch.error().Text();
    auto applied = bed.manager.Apply(batch->ID);
    return applied ? "" : applied.error().Text();
  }

  // Plans and applies the official action, with Import's convention of "" on success.
  std::string Official() {
    auto preview = bed.manager.PlanOfficial(agent);
    if (!preview) return preview.error().Text();
    auto applied = bed.manager.Apply(preview->ID);
    return applied ? "" : applied.error().Text();
  }

  testing::TestBed bed;
  fs::path folder;
  fs::path root;
  std::shared_ptr<Hermes> agent;
};

TEST_F(HermesTest, ImportEditsEveryFileAndTheOfficialActionGivesTheBytesBack) {
  const std::string rootText = Fixture("config.yaml");
  const std::string workText = Fixture("profile.yaml");
  const std::string labText = "# lab\nmodel:\n  provider: custom\n  default: llama-3\n";
  WriteFileOrDie(root, rootText);
  WriteFileOrDie(Profile("work"), workText);
  WriteFileOrDie(Profile("lab"), labText);
  // A plain file in profiles is not a profile, so the preview below lists only three files.
  WriteFileOrDie(folder / "profiles/notes.txt", "not a profile");
  // active_profile names "work", yet every profile is edited, not just the active one.
  WriteFileOrDie(folder / "active_profile", "work\n");

  // "Claude-Sonnet-4-5" still goes to quorvex-anthropic, since the split ignores letter case.
  // gpt-5 and deepseek-chat keep their catalog order in the chat entry.
  auto batch = bed.manager.PlanImports(
      {Target({"gpt-5", "Claude-Sonnet-4-5", "deepseek-chat"}, "claude-sonnet-4-5")});
  ASSERT_TRUE(batch) << batch.error().Text();
  const Preview& preview = batch->Agents.at(0);
  ASSERT_EQ(preview.Files.size(), 3u);
  // The preview shows each path cleaned.
  EXPECT_EQ(preview.Files[0].Path, plan::Clean(root).string());
  // Profiles follow root and are sorted by name, lab before work, whatever order they were written
  // in.
  EXPECT_EQ(preview.Files[1].Path, plan::Clean(Profile("lab")).string());
  EXPECT_EQ(preview.Files[2].Path, plan::Clean(Profile("work")).string());
  for (const FilePreview& file : preview.Files) {
    EXPECT_FALSE(file.Lines) << "credential files are shown by their sizes only";
    EXPECT_NE(file.Summary.find("配置包含凭据"), std::string::npos);
  }
  ASSERT_TRUE(bed.manager.Apply(batch->ID));

  // Both entries carry the same key. This text is spliced into each file's expected data below.
  const std::string providers =
      R"("providers": {"quorvex": {"base_url": ")" + RelayV1() +
      R"(", "api_key": "sk-relay-hermes-0123456789", "api_mode": "chat_completions",
          "models": ["gpt-5", "deepseek-chat"]},
        "quorvex-anthropic": {"base_url": ")" +
      std::string(RelayAPIOrigin()) +
      R"(", "api_key": "sk-relay-hermes-0123456789", "api_mode": "anthropic_messages",
          "models": ["Claude-Sonnet-4-5"]})";
  const std::string rootNow = ReadFileOrDie(root);
  // Only the three model lines may differ; every comment and other hand-written line must remain,
  // in order.
  ExpectUntouchedLines(rootText, rootNow,
                       {"  default: anthropic/claude-sonnet-4   # via OpenRouter",
                        "  provider: openrouter", "  base_url: https://openrouter.ai/api/v1/"});
  // The OpenRouter base_url is blanked to "" rather than removed, and the file's own "local"
  // provider stays beside the two relay entries.
  EXPECT_EQ(LibyamlFirstJSON(rootNow), CanonicalJSON(R"({
      "model": {"default": "claude-sonnet-4-5", "provider": "quorvex-anthropic", "base_url": ""},
      )" + providers + R"(, "local": {"base_url": "http://127.0.0.1:8080/v1",
          "api_key": "${LOCAL_KEY}", "api_mode": "chat_completions"}},
      "terminal": {"backend": "local", "cwd": ".", "timeout": 180},
      "memory": {"memory_enabled": true, "user_profile_enabled": true},
      "toolsets": ["hermes-cli", "web"]})"));
  const std::string workNow = ReadFileOrDie(Profile("work"));
  // The scalar model line becomes a mapping, and it is the only line of this profile that changes.
  ExpectUntouchedLines(workText, workNow, {"model: gpt-4.1   # plain model name"});
  EXPECT_EQ(LibyamlFirstJSON(workNow), CanonicalJSON(R"({
      "agent": {"max_turns": 60, "reasoning_effort": "medium"},
      "display": {"compact": false, "personality": "helpful"}, )" +
                                                     providers + R"(},
      "model": {"provider": "quorvex-anthropic", "default": "claude-sonnet-4-5"}})"));
  // The lab profile's custom provider and llama-3 default are replaced outright.
  EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(Profile("lab"))), CanonicalJSON(R"({
      "model": {"provider": "quorvex-anthropic", "default": "claude-sonnet-4-5"}, )" +
                                                                           providers + "}}"));

  // One record per file, named by the real paths.
  auto ownership = agent->managedSettingsPath();
  ASSERT_TRUE(ownership);
  const std::string record = ReadFileOrDie(*ownership);
  // Each path is searched for JSON-quoted, as the record encodes it.
  for (const fs::path& file : {root, Profile("lab"), Profile("work")}) {
    EXPECT_NE(record.find(json::Quote(file.string())), std::string::npos) << record;
  }
  // The record is kept owner-only, 0600 as the platform keeps it.
  EXPECT_EQ(testsupport::ModeOf(*ownership), platform::KeptMode(0600));
  // The default is a claude id, so Status reports the anthropic entry's bare origin and the
  // literal key.
  EXPECT_EQ(agent->Status(), (agents::Status{.State = "ours",
                                             .BaseURL = std::string(RelayAPIOrigin()),
                                             .Model = "claude-sonnet-4-5",
                                             .Key = std::string(kKey)}));

  // A second import keeps what stood there first, so the official action still restores it.
  ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
  // After two imports the official action still restores the first import's originals.
  EXPECT_EQ(Official(), "");
  EXPECT_EQ(ReadFileOrDie(root), rootText);
  // The name comes back in place of the mapping, its comment with it (one space before it).
  const std::string workAfter = ReadFileOrDie(Profile("work"));
  ExpectUntouchedLines(workText, workAfter, {"model: gpt-4.1   # plain model name"});
  // The original had three spaces before its comment and the restored line has one, so the bytes
  // differ while the decoded data matches.
  EXPECT_NE(workAfter.find("\nmodel: gpt-4.1 # plain model name\n"), std::string::npos);
  EXPECT_EQ(LibyamlFirstJSON(workAfter), LibyamlFirstJSON(workText));
  EXPECT_EQ(ReadFileOrDie(Profile("lab")), labText);
  // Once everything is restored the record is deleted, so a second official action fails with the
  // no-record message.
  EXPECT_FALSE(fs::exists(*ownership));
  EXPECT_EQ(Official(), "没有找到工具箱写入这个 Hermes 配置的记录");
}

TEST_F(HermesTest, AnImportWithoutClaudeModelsDropsOnlyTheUntouchedAnthropicEntry) {
  WriteFileOrDie(root, "model:\n  default: x\n");
  WriteFileOrDie(Profile("work"), "model: y\n");
  // The first import writes both entries into root and into the work profile.
  ASSERT_EQ(Import({"gpt-5", "claude-opus-4-1"}, "gpt-5"), "");

  // With no claude models, the untouched anthropic entry is removed and the chat entry stays.
  ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
  for (const fs::path& file : {root, Profile("work")}) {
    const std::string data = LibyamlFirstJSON(ReadFileOrDie(file));
    EXPECT_EQ(data.find("quorvex-anthropic"), std::string::npos) << data;
    EXPECT_NE(data.find(R"("quorvex":{)"), std::string::npos) << data;
  }

  ASSERT_EQ(Import({"gpt-5", "claude-opus-4-1"}, "gpt-5"), "");
  std::string work = ReadFileOrDie(Profile("work"));
  // Replaces the 17 characters of "- claude-opus-4-1", so the work profile's anthropic entry no
  // longer matches what was recorded.
  work.replace(work.find("- claude-opus-4-1"), 17, "- claude-opus-4-0");
  WriteFileOrDie(Profile("work"), work);
  const std::string rootBefore = ReadFileOrDie(root);
  // Dropping the edited entry is refused, and the message names the profile that holds it.
  EXPECT_EQ(Import({"gpt-5"}, "gpt-5"), "Hermes Agent：" + Profile("work").string() +
                                            "：Hermes 的 Quorvex 供应商已手动修改，请先处理该条目");
  // The official action refuses on the same entry; its text lacks the "Hermes Agent：" prefix that
  // planned imports add.
  EXPECT_EQ(Official(),
            Profile("work").string() + "：Hermes 的 Quorvex 供应商已手动修改，请先处理该条目");
  EXPECT_EQ(ReadFileOrDie(Profile("work")), work);
  // Root's entries were untouched, yet root is unchanged as well: a refusal in one file stops the
  // whole batch.
  EXPECT_EQ(ReadFileOrDie(root), rootBefore);
}

TEST_F(HermesTest, RefusalsNameTheirCause) {
  // The custom_providers case shows that " Quorvex " counts as the relay's name despite its spaces
  // and capital letter. A scalar entry, or one with its own address under providers, is refused
  // when no record owns it.
  struct Case {
    std::string name;
    std::string config;
    std::string error;
  } cases[] = {
      {"not YAML", "model: [unclosed\n", "Hermes 的 config.yaml 无法解析，请先检查文件格式"},
      {"not a mapping", "- a\n", "Hermes 的 config.yaml 无法解析，请先检查文件格式"},
      {"providers list", "providers: [a]\n", "Hermes 的 providers 必须是映射"},
      {"custom provider", "custom_providers:\n  - name: ' Quorvex '\n",
       "Hermes 的 custom_providers 已有同名供应商，请先处理该条目"},
      {"model list", "model: [a]\n", "Hermes 的 model 必须是模型名或映射"},
      {"provider number", "model:\n  provider: 5\n",
       "Hermes 的 model.provider 和 model.default 必须是字符串"},
      {"foreign relay entry", "providers:\n  quorvex:\n    base_url: https://mine.example/v1\n",
       "Hermes 已有未由工具箱管理的同名供应商，请先处理该条目"},
      {"foreign relay scalar", "providers:\n  quorvex-anthropic: on\n",
       "Hermes 已有未由工具箱管理的同名供应商，请先处理该条目"},
  };
  // Each error is prefixed with the client name and the file path, and the file must keep its
  // exact bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(root, c.config);
    EXPECT_EQ(Import({"gpt-5", "claude-x"}, "gpt-5"),
              "Hermes Agent：" + root.string() + "：" + c.error);
    EXPECT_EQ(ReadFileOrDie(root), c.config);
  }
}

TEST_F(HermesTest, OnlyHermesOwnRouterAddressMayStandBesideTheDefault) {
  // One refusal text serves every override case; the cases with an empty error must import and
  // then restore.
  const std::string override =
      "Hermes 的默认模型有单独的地址、凭据或协议覆盖，请先在 Hermes 清除该覆盖";
  // Accepted: OpenRouter's address under model, with or without a trailing slash or padding, and a
  // blank api_key or an empty api_mode. Refused: any other address, any address at the top level,
  // api_base, a key, key_env names and a non-string api_mode.
  struct Case {
    std::string name;
    std::string config;
    std::string error;
  } cases[] = {
      {"router with slash", "model:\n  base_url: https://openrouter.ai/api/v1/   # default\n", ""},
      {"router without slash",
       "model:\n  default: a\n  base_url: ' https://openrouter.ai/api/v1'\n", ""},
      {"blank override", "model:\n  api_key: ''\napi_mode:\n", ""},
      {"other address", "model:\n  base_url: https://api.example/v1\n", override},
      {"router on top", "base_url: https://openrouter.ai/api/v1\n", override},
      {"api_base", "model:\n  api_base: https://api.example\n", override},
      {"api_key", "model:\n  api_key: sk-mine\n", override},
      {"key_env", "key_env: MY_KEY\n", override},
      {"api_key_env", "model:\n  api_key_env: MY_KEY\n", override},
      {"api_mode number", "model:\n  api_mode: 2\n", override},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears any record left by an earlier case so each case starts without one; fs::remove on a
    // missing file just returns false.
    fs::remove(*agent->managedSettingsPath());
    WriteFileOrDie(root, c.config);
    std::string error = Import({"gpt-5"}, "gpt-5");
    if (!c.error.empty()) {
      EXPECT_EQ(error, "Hermes Agent：" + root.string() + "：" + c.error);
      continue;
    }
    ASSERT_EQ(error, "");
    // The restored file is compared as decoded data, so the kept address is checked by value, not
    // by bytes.
    EXPECT_EQ(Official(), "");
    EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(root)), LibyamlFirstJSON(c.config))
        << "the address comes back exactly as written";
  }
}

TEST_F(HermesTest, AKeyKeptInTheEnvironmentStaysThere) {
  WriteFileOrDie(root, "model: gpt-5\n");
  ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
  std::string text = ReadFileOrDie(root);
  // Swaps the literal key for a quoted environment reference padded with spaces; the re-import
  // below keeps it, padding included.
  text.replace(text.find(kKey), kKey.size(), "' ${QUORVEX_KEY} '");
  WriteFileOrDie(root, text);
  // The entry is no longer wholly the toolkit's, yet its address still is: a re-import may
  // take it over and keeps the reference.
  ASSERT_EQ(Import({"gpt-5", "gpt-4.1"}, "gpt-4.1"), "");
  // Status shows no key because the entry now names an environment variable, and it reports the
  // chat entry's /v1 address.
  const std::string data = LibyamlFirstJSON(ReadFileOrDie(root));
  EXPECT_NE(data.find(R"("api_key":" ${QUORVEX_KEY} ")"), std::string::npos) << data;
  EXPECT_EQ(data.find(kKey), std::string::npos);
  EXPECT_EQ(agent->Status(),
            (agents::Status{.State = "ours", .BaseURL = RelayV1(), .Model = "gpt-4.1"}));
  EXPECT_EQ(Official(), "");
  // The official action gives back the original scalar byte for byte, even though the entry was
  // taken over.
  EXPECT_EQ(ReadFileOrDie(root), "model: gpt-5\n");
}

TEST_F(HermesTest, TheOfficialActionLeavesWhatTheUserChose) {
  WriteFileOrDie(root, "model:\n  provider: openrouter\n  default: mine\n");
  ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");

  // Only the provider changed: the unchanged default goes back to what it was.
  std::string text = ReadFileOrDie(root);
  // "provider: quorvex" is 17 characters; swapping in "local" leaves default as the toolkit wrote
  // it.
  text.replace(text.find("provider: quorvex"), 17, "provider: local");
  WriteFileOrDie(root, text);
  ASSERT_EQ(Official(), "");
  // The provider keeps the user's "local", while default returns to "mine".
  EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(root)),
            CanonicalJSON(R"({"model": {"provider": "local", "default": "mine"}})"));

  // Still on the relay but with another model: refused.
  WriteFileOrDie(root, "model:\n  provider: openrouter\n  default: mine\n");
  ASSERT_EQ(Import({"gpt-5"}, "gpt-5"), "");
  text = ReadFileOrDie(root);
  // "default: gpt-5" is 14 characters. The provider still names the relay, so the official action
  // refuses and names the file.
  text.replace(text.find("default: gpt-5"), 14, "default: gpt-6");
  WriteFileOrDie(root, text);
  EXPECT_EQ(Official(),
            root.string() + "：Hermes 的默认模型仍在使用 Quorvex，请先在客户端切换供应商");
}

TEST_F(HermesTest, TheActiveConfiguration) {
  WriteFileOrDie(root, "model:\n  default: root-model\n");
  WriteFileOrDie(Profile("work"), "model:\n  default: work-model\n");
  WriteFileOrDie(Profile("工作"), "model:\n  default: 工作-model\n");
  // A profile folder holding only .keep has no config.yaml, so naming it falls back to root.
  WriteFileOrDie(folder / "profiles/empty/.keep", "");
  struct Case {
    std::string name;
    std::string active;
    std::string model;
  } cases[] = {
      {"profile", " work \n", "work-model"}, {"a profile outside ASCII", "工作", "工作-model"},
      {"default", "default", "root-model"},  {"missing profile", "empty", "root-model"},
      {"parent folder", "..", "root-model"}, {"path", "work/../work", "root-model"},
      {"drive", "c:work", "root-model"},     {"empty", "", "root-model"},
  };
  // The active name is trimmed and must be one existing profile name. "default", "..", a path, a
  // drive-prefixed name, an empty name and a profile without a config all read root.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(folder / "active_profile", c.active);
    EXPECT_EQ(agent->Status().Model, c.model);
  }

  // HERMES_HOME names the folder and its root configuration, whatever the active profile.
  WriteFileOrDie(folder / "active_profile", "work");
  // HERMES_HOME is trimmed and its trailing slash dropped. With it set, root is read even though
  // active_profile names work.
  bed.env.Set("HERMES_HOME", " " + folder.string() + "/ ");
  EXPECT_EQ(agent->Status().Model, "root-model");
  EXPECT_EQ(agent->Detect(core::Context::Background()).Config, plan::Clean(root).string());
  ASSERT_EQ(Import({"m"}, "m"), "");
  // An import still rewrites the profiles under HERMES_HOME, so work's own default is gone
  // afterwards.
  EXPECT_EQ(LibyamlFirstJSON(ReadFileOrDie(Profile("work"))).find("work-model"), std::string::npos)
      << "the profiles are still edited";
}

// Hermes keeps its folder where its build for the system does (in the home folder on Linux, in
// the local application data on Windows): the file found there is the one Hermes reads, so its
// own address override is seen and refused, and a stray file in the other folder is neither read
// nor written.
TEST_F(HermesTest, TheFolderIsTheOneHermesReads) {
  // Takes whichever of the two candidate folders the platform does not use, so the stray file
  // lands where Hermes does not look.
  const fs::path other = folder == bed.Home() / ".hermes" ? bed.folders.LocalData() / "hermes"
                                                          : bed.Home() / ".hermes";
  const fs::path generic = other / "config.yaml";
  const std::string stray = "model:\n  provider: quorvex\n  default: m\n";
  WriteFileOrDie(generic, stray);
  WriteFileOrDie(root,
                 "model:\n  provider: custom\n  default: m\n  base_url: https://api.example/v1\n");

  EXPECT_EQ(agent->Detect(core::Context::Background()).Config, root.string());
  // Status reports the override address from root's model mapping, which shows that root is the
  // file read.
  EXPECT_EQ(agent->Status().BaseURL, "https://api.example/v1");
  EXPECT_EQ(Import({"m"}, "m"),
            "Hermes Agent：" + root.string() +
                "：Hermes 的默认模型有单独的地址、凭据或协议覆盖，请先在 Hermes 清除该覆盖");
  // The stray file keeps its bytes.
  EXPECT_EQ(ReadFileOrDie(generic), stray);
}

TEST_F(HermesTest, AFolderThatIsNotAbsoluteIsNotLocatable) {
  struct Case {
    std::string name;
    std::string hermesHome;
    fs::path home;
    std::string error;
  } cases[] = {
      {"relative HERMES_HOME", "hermes-here", "", "HERMES_HOME 必须是绝对路径"},
      {"dot HERMES_HOME", ".", "", "HERMES_HOME 必须是绝对路径"},
      {"relative home", "", "home-here", "找不到用户主目录"},
      {"no home", "", "", "找不到用户主目录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies the bed's environment, so setting HERMES_HOME in one case does not reach bed.env.
    platform::fake::FakeEnvironment env = bed.env;
    platform::fake::FakeFolders folders(c.home);
    if (!c.hermesHome.empty()) env.Set("HERMES_HOME", c.hermesHome);
    // A fresh Hermes on the case's environment and folders, with the rest taken from the bed.
    auto hermes = std::make_shared<Hermes>(Deps{.env = env,
                                                .folders = folders,
                                                .tools = bed.machine.tools,
                                                .clock = bed.clock,
                                                .fs = platform::Fs(),
                                                .relayOrigin = bed.machine.relayOrigin});
    // An unlocatable folder gives an empty Detection and the state "none", not an error.
    EXPECT_EQ(hermes->Detect(core::Context::Background()), Detection{});
    EXPECT_EQ(hermes->Status(), (agents::Status{.State = "none"}));
    auto error =
        hermes->StageImport([](const fs::path& p) { return p; }, Target({"gpt-5"}, "gpt-5").Import);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace quorvex::agents
