#include "services/agents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "account/session_test_support.h"
#include "agents/list.h"
#include "agents/manager_testing.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "desktop/world_test.h"
#include "json/decode.h"
#include "json/encode.h"
#include "plan/plan.h"
#include "services/connect_testing.h"
#include "services/fake_shell.h"
#include "services/fixture_testing.h"
#include "testsupport/eventually.h"
#include "testsupport/fake_relay.h"
#include "testsupport/fifo.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Relay = testsupport::FakeRelay;
using testing::CodexList;
using testing::Gateway;
using ::testing::HasSubstr;
using testing::kGood;
using testing::kOther;
using testing::kPlain;
using ::testing::Not;

bool Flag(const json::Value& record, std::string_view name) {
  const json::Value* member = record.Find(name);
  return member && member->Get<bool>() && *member->Get<bool>();
}

std::string AgentsFixture(std::string_view name) {
  return testing::Fixture("agents/" + std::string(name));
}
using testing::Placed;

class AgentsTest : public ::testing::Test, public testing::ConnectBed {
 protected:
  fs::path Home() const { return bed.Home(); }
  static std::string Read(const fs::path& path) { return testsupport::ReadFileOrDie(path); }

  json::Value Row(const json::Value& list, std::string_view id) {
    for (const json::Value& row : *list.AsArray()) {
      if (row.StringOr("id") == id) return row;
    }
    ADD_FAILURE() << "no row " << id;
    return nullptr;
  }
};

TEST_F(AgentsTest, EveryMethodOfTheListingImportAndUpdatesIsBound) {
  for (const char* m :
       {"List", "CheckVersion", "CheckChatGPTDesktopVersion", "OpenDownload", "ClearConflicts",
        "RestartOptions", "Restart", "Backups", "Models", "PreviewImport", "OpenCherryStudioImport",
        "PreviewOfficial", "PreviewRestore", "Apply", "ConfigUpdates"}) {
    EXPECT_TRUE(registry.Has(CallName("Agents", m))) << m;
  }
}

// What the page reads of each row beside what was found: the client's identity and what sets it
// apart, as in the fixture the page's tests build their rows from, so a member renamed or lost on
// either side shows.
TEST_F(AgentsTest, ListSendsEachClientsIdentityAndWhatSetsItApart) {
  const std::set<std::string, std::less<>> identity = {"id",
                                                       "name",
                                                       "client",
                                                       "removeProvider",
                                                       "downloads",
                                                       "downloadOnly",
                                                       "importInApp",
                                                       "movesHistory",
                                                       "chatgptDesktop",
                                                       "needsCodexList",
                                                       "desktopVersion",
                                                       "desktopModels",
                                                       "allModels",
                                                       "nodeRuntime",
                                                       "separateCLI"};
  const json::Value list = Value("List");
  json::Array rows;
  for (const json::Value& row : *list.AsArray()) {
    json::Object kept;
    for (const auto& [name, value] : *row.AsObject()) {
      if (identity.contains(name)) kept.emplace(name, value);
    }
    rows.push_back(std::move(kept));
  }
  EXPECT_EQ(json::Encode(json::Value(std::move(rows))).value_or(""), AgentsFixture("clients.json"));
}

TEST_F(AgentsTest, ListShowsThirteenRowsAndJudgesTheStatusLight) {
  // Nothing imported and an unreadable records file: thirteen grey rows in the fixed order.
  fs::create_directories(bed.RecordsPath());
  json::Value list = Value("List");
  std::vector<std::string> ids;
  for (const json::Value& row : *list.AsArray()) {
    ids.push_back(row.StringOr("id"));
    EXPECT_EQ(row.StringOr("light"), "gray") << ids.back();
    EXPECT_FALSE(Flag(row, "imported")) << ids.back();
    EXPECT_TRUE(row.Find("conflicts")->AsArray()) << ids.back();
  }
  EXPECT_THAT(ids,
              ::testing::ElementsAre("codex", "claude-code", "opencode", "pi", "grok", "hermes",
                                     "openclaw", "workbuddy", "codebuddy", "claude-desktop",
                                     "deepseek-desktop", "cline", "cherry-studio"));
  fs::remove(bed.RecordsPath());

  Import(11, R"([{"agent":"codex","model":"gpt-5.1-codex"}])");
  Import(12, R"([{"agent":"claude-code","model":"gpt-5.1-codex"}])");
  testsupport::WriteFileOrDie(
      Home() / ".config/opencode/opencode.json",
      R"({"provider":{"x":{"options":{"baseURL":"https://elsewhere.example/v1"}}}})");
  {
    std::lock_guard lock(gateway.mu);
    gateway.rejected.insert(std::string(kOther));
  }
  list = Value("List");
  const json::Value codex = Row(list, "codex");
  EXPECT_EQ(codex.StringOr("light"), "green");
  EXPECT_EQ(codex.StringOr("lightNote"), "");
  EXPECT_EQ(codex.StringOr("keyTail"), "cdef");
  EXPECT_TRUE(Flag(codex, "imported"));
  const json::Value claude = Row(list, "claude-code");
  EXPECT_EQ(claude.StringOr("light"), "red");
  EXPECT_EQ(claude.StringOr("lightNote"), "Key 不可用（401）");
  EXPECT_EQ(claude.StringOr("keyTail"), "3210");
  EXPECT_THAT(Text("List"), Not(HasSubstr(std::string(kGood))));
  EXPECT_THAT(Text("List"), Not(HasSubstr(std::string(kOther))));
}

// A configuration or records file far larger than any client writes (sparse, so it costs no
// disk) is refused by its size before it is read: the listing answers, and the import preview
// names the file.
TEST_F(AgentsTest, AHugeConfigurationOrRecordsFileIsRefusedUnread) {
  // By its parts, so that the name is the one the program makes on every system.
  const fs::path config = Home() / ".codex" / "config.toml";
  for (const fs::path& huge : {config, bed.RecordsPath()}) {
    testsupport::WriteFileOrDie(huge, "");
    fs::resize_file(huge, std::uintmax_t{2} << 30);
  }
  const json::Value list = Value("List");
  ASSERT_TRUE(list.AsArray());
  EXPECT_EQ(list.AsArray()->size(), 13u);
  const json::Value models = Value("Models", R"([11,"","",""])");
  auto preview =
      Call("PreviewImport", core::Sprintf(R"([11,%s,[{"agent":"codex","model":"gpt-5.1-codex"}]])",
                                          json::Quote(models.StringOr("selection"))));
  ASSERT_FALSE(preview);
  EXPECT_THAT(preview.error().Text(),
              ::testing::HasSubstr(core::Utf8(config) + ": file too large (2147483648 bytes"));
}

TEST_F(AgentsTest, AConfigurationWithoutItsKeyIsRed) {
  Import(11, R"([{"agent":"codex","model":"gpt-5.1-codex"}])");
  const fs::path config = Home() / ".codex/config.toml";
  std::string text = Read(config);
  const std::size_t token = text.find("experimental_bearer_token");
  ASSERT_NE(token, std::string::npos);
  text.erase(token, text.find('\n', token) - token + 1);
  testsupport::WriteFileOrDie(config, text);
  const json::Value codex = Row(Value("List"), "codex");
  EXPECT_EQ(codex.StringOr("light"), "red");
  EXPECT_EQ(codex.StringOr("lightNote"), "配置里没有 Key");
}

// A client whose "--version" hangs and a gateway that does not answer end by their limits, each
// on its own task: the other clients are examined meanwhile, and the rows say what was found.
TEST_F(AgentsTest, AHangingClientAndASilentGatewayEndByTheirLimits) {
  Import(11, R"([{"agent":"claude-code","model":"gpt-5.1-codex"}])");
  const fs::path bin = bed.dir / "bin";
  fs::create_directories(bin);
  const fs::path hung = bed.dir / "codex-started";
  const fs::path asked = bed.dir / "claude-asked";
  auto script = [&](std::string_view name, std::string body) {
    testsupport::WriteFileOrDie(bin / core::PathFromUtf8(name), "#!/bin/sh\n" + body + "\n");
    fs::permissions(bin / core::PathFromUtf8(name), fs::perms::owner_all);
  };
  script("codex", "touch '" + hung.string() + "'\nexec sleep 600");
  script("claude", "echo $$ > '" + asked.string() + "'\necho '2.0.1 (Claude Code)'");
  bed.env.Set("PATH", bin.string() + ":/usr/bin:/bin");
  bed.machine.tools.Reset();
  {
    std::lock_guard lock(gateway.mu);
    gateway.hang = true;
  }

  auto listing = std::async(std::launch::async, [&] { return Value("List"); });
  // Claude Code is asked its version while Codex hangs, and its key probe reaches the gateway.
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return fs::exists(hung) && fs::exists(asked) && fs::file_size(asked) > 0; }));
  ASSERT_TRUE(testsupport::Eventually([&] {
    return std::ranges::any_of(relay.Requests(), [](const Relay::Request& r) {
      return r.path == "/v1/models" && r.query.empty();
    });
  }));
  EXPECT_EQ(listing.wait_for(0s), std::future_status::timeout);
  // Claude Code's version run has given its answer once its process is reaped: the jump below
  // must not cut it short on a busy machine.
  const std::string claudeProcess = "/proc/" + std::string(core::TrimSpace(Read(asked)));
  ASSERT_TRUE(
      testsupport::Eventually([&] { return !fs::exists(core::PathFromUtf8(claudeProcess)); }));
  // Past the version limit and the probe's 30 s. A task that sets its deadline only after the
  // first jump is let through by the next one.
  do {
    bed.clock.Advance(31s);
  } while (listing.wait_for(20ms) != std::future_status::ready);
  const json::Value list = listing.get();
  ASSERT_EQ(list.AsArray()->size(), 13u);
  const json::Value codex = Row(list, "codex");
  EXPECT_TRUE(Flag(codex, "installed"));
  EXPECT_EQ(codex.StringOr("version"), "");
  const json::Value claude = Row(list, "claude-code");
  EXPECT_EQ(claude.StringOr("version"), "2.0.1");
  EXPECT_EQ(claude.StringOr("light"), "red");
  EXPECT_EQ(claude.StringOr("lightNote"), "暂时无法验证 Key，请稍后重新检测。");
}

// A tool whose "--version" answers only after the listing's limit, as Node.js tools do on a busy
// machine: the row says the version is still being read, the run goes on alone, the page is told
// when it answered, and the next listing shows the version without running the tool again.
TEST_F(AgentsTest, AVersionReadAfterTheLimitReachesTheNextListing) {
  const fs::path bin = bed.dir / "bin";
  fs::create_directories(bin);
  const fs::path runs = bed.dir / "pi-runs";
  const fs::path go = bed.dir / "pi-go";
  testsupport::WriteFileOrDie(bin / "pi", "#!/bin/sh\necho run >> '" + runs.string() +
                                              "'\nwhile [ ! -e '" + go.string() +
                                              "' ]; do sleep 0.05; done\necho 'pi 0.9.1'\n");
  fs::permissions(bin / "pi", fs::perms::owner_all);
  bed.env.Set("PATH", bin.string() + ":/usr/bin:/bin");
  bed.machine.tools.Reset();

  auto listing = std::async(std::launch::async, [&] { return Value("List"); });
  ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(runs); }));
  // Past the listing's 5 s (its wait began before the tool), far short of the run's own limit.
  bed.clock.Advance(6s);
  ASSERT_EQ(listing.wait_for(180s), std::future_status::ready);
  const json::Value waiting = Row(listing.get(), "pi");
  EXPECT_TRUE(Flag(waiting, "installed"));
  EXPECT_EQ(waiting.StringOr("version"), "");
  EXPECT_TRUE(Flag(waiting, "versionPending"));
  EXPECT_TRUE(Events("versions").empty());

  testsupport::WriteFileOrDie(go, "");
  ASSERT_TRUE(testsupport::Eventually([&] { return !Events("versions").empty(); }));
  const json::Value read = Row(Value("List"), "pi");
  EXPECT_EQ(read.StringOr("version"), "0.9.1");
  EXPECT_EQ(read.Find("versionPending"), nullptr);
  EXPECT_EQ(Read(runs), "run\n");
}

// A tool's version is remembered by its executable: a later listing runs nothing while the file
// is the same (the stand-in's steps lie beside it, so what it would answer changes without it),
// an import that the page sends no version uses the remembered one, and a replaced file is asked
// afresh.
TEST_F(AgentsTest, AListRemembersEachVersionByItsExecutable) {
  const fs::path bin = bed.dir / "bin";
  const fs::path tool = testsupport::PutStub(bin, "opencode", {"line:opencode 2.0.1"});
  bed.env.Set("PATH", core::Utf8(bin));
  bed.machine.tools.Reset();
  EXPECT_EQ(Row(Value("List"), "opencode").StringOr("version"), "2.0.1");
  EXPECT_TRUE(fs::exists(bed.DataDir() / "tool-versions.json"));

  testsupport::WriteFileOrDie(fs::path(tool).replace_extension(".steps"), "line:opencode 1.4.0\n");
  EXPECT_EQ(Row(Value("List"), "opencode").StringOr("version"), "2.0.1");
  // A 2.x client takes the second layout, which a 1.x client would not read.
  auto [preview, id] = Preview(11, R"([{"agent":"opencode","model":"gpt-5.1-codex"}])");
  EXPECT_THAT(preview, HasSubstr("\\\"providers\\\""));

  fs::remove(tool);
  testsupport::PutStub(bin, "opencode", {"line:opencode 1.4.0"});
  EXPECT_EQ(Row(Value("List"), "opencode").StringOr("version"), "1.4.0");
}

TEST_F(AgentsTest, ModelsKeepsASelectionThatThePreviewsUse) {
  const json::Value models = Value("Models", R"([11,"","",""])");
  EXPECT_EQ(models.StringOr("selection").size(), 26u);
  EXPECT_EQ(models.Find("agents")->AsArray()->size(), 13u);
  EXPECT_EQ(models.Find("models")->AsArray()->size(), 1u);
  EXPECT_EQ(models.Find("claudeDesktop")->AsArray()->size(), 1u);
  EXPECT_EQ(models.Find("claudeDesktopUnavailable"), nullptr);
  EXPECT_EQ(models.Find("update"), nullptr);

  // The key restricted to Codex serves Codex only and never asks for the Claude desktop list.
  auto desktopAsks = [&] {
    return std::ranges::count_if(relay.Requests(), [](const Relay::Request& r) {
      return r.path == "/api/claude-desktop/v1/models";
    });
  };
  const auto desktopAsked = desktopAsks();
  auto answer = Call("Models", R"([13,"","",""])");
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(Placed(*answer, {{json::Decode(*answer)->StringOr("selection"), "<selection>"}}),
            AgentsFixture("models_codex_only.json"));
  EXPECT_EQ(desktopAsks(), desktopAsked);
}

struct ModelsFailureCase {
  std::string name;
  std::string args;
  std::function<void(Gateway&)> arrange;
  std::string want;
};

TEST_F(AgentsTest, ModelsFailures) {
  const std::vector<ModelsFailureCase> cases = {
      {"unknown key", R"([99,"","",""])", nullptr, "error: key not found"},
      {"unknown client", R"([11,"","nobody",""])", nullptr, "error: unknown agent"},
      {"rejected key", R"([12,"","codex",""])",
       [](Gateway& g) { g.rejected.insert(std::string(kOther)); },
       "error: Key 当前不可用（401）。"},
      {"no chat model", R"([11,"","codex",""])",
       [](Gateway& g) {
         g.codex = R"({"models":[]})";
         g.plain = R"({"data":[{"id":"gpt-image-1"}]})";
       },
       "error: no_chat_model"},
      {"claude desktop list missing", R"([11,"","claude-desktop",""])",
       [](Gateway& g) { g.desktopMissing = true; },
       "error: 暂时无法读取 Claude 桌面版模型清单，请稍后重试。"},
      {"update of a client without an import", R"([11,"","","codex"])", nullptr,
       "error: 本机配置已变化，请关闭后重新检测。"},
  };
  for (const ModelsFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(gateway.mu);
      gateway.rejected.clear();
      gateway.plain = std::string(kPlain);
      gateway.codex = CodexList();
      gateway.desktopMissing = false;
      if (c.arrange) c.arrange(gateway);
    }
    EXPECT_EQ(Text("Models", c.args), c.want);
  }
}

struct PreviewFailureCase {
  std::string name;
  std::string choices;
  std::string want;
};

TEST_F(AgentsTest, PreviewImportRefusesWhatTheSelectionDoesNotAllow) {
  const std::string selection = Value("Models", R"([11,"","",""])").StringOr("selection");
  std::string fourteen = "[";
  for (int i = 0; i < 14; ++i) fourteen += std::string(i ? "," : "") + R"({"agent":"codex"})";
  fourteen += "]";
  const std::vector<PreviewFailureCase> cases = {
      {"no choice", "[]", "error: 请选择要配置的智能体"},
      {"fourteen choices", fourteen, "error: 请选择要配置的智能体"},
      {"unknown client", R"([{"agent":"nobody","model":"gpt-5.1-codex"}])", "error: unknown agent"},
      {"model not offered", R"([{"agent":"codex","model":"gpt-4"}])",
       "error: Codex / ChatGPT 桌面版 所选模型不在此 Key 的清单中"},
      {"empty model outside WorkBuddy", R"([{"agent":"codex","model":""}])",
       "error: Codex / ChatGPT 桌面版 所选模型不在此 Key 的清单中"},
      {"Cherry Studio", R"([{"agent":"cherry-studio","model":"gpt-5.1-codex"}])",
       "error: 请在客户端自己的导入窗口确认添加供应商。"},
      {"a choice of the wrong kind", R"([{"agent":"codex","replaceModels":"x"}])",
       "error: quorvex/toolkit/services.Agents.PreviewImport: argument 3: \"replaceModels\" must "
       "be a list of texts"},
  };
  const std::size_t keyReads = relay.RequestsTo("GET", "/keys").size();
  for (const PreviewFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text("PreviewImport", core::Sprintf("[11,%s,%s]", json::Quote(selection), c.choices)),
              c.want);
  }
  // Counting and decoding refuse before the relay is asked.
  EXPECT_EQ(relay.RequestsTo("GET", "/keys").size(), keyReads + 4);

  EXPECT_EQ(Text("PreviewImport", R"([11,"OLD",[{"agent":"codex","model":"gpt-5.1-codex"}]])"),
            "error: Key 或分组已变化，请关闭后重新读取模型。");
  EXPECT_EQ(
      Text("PreviewImport", core::Sprintf(R"([12,%s,[{"agent":"codex","model":"gpt-5.1-codex"}]])",
                                          json::Quote(selection))),
      "error: Key 或分组已变化，请关闭后重新读取模型。");
  EXPECT_EQ(Text("PreviewImport",
                 core::Sprintf(R"([14,%s,[{"agent":"codex"}]])", json::Quote(selection))),
            "error: Key 或分组已变化，请关闭后重新读取模型。");
}

// Cherry Studio takes the key in its import link, which the shell may hand over on a command line
// that other local users can read (Linux): then the link is opened only once the user accepted
// that, and the refusal is a code the page answers with its own question.
struct CherryImportCase {
  std::string name;
  bool visible;
  std::string_view accepted;
  std::string want;
  bool opened;
};

class CherryImportTest : public ::testing::Test {
 protected:
  desktop::testing::World world;
  testing::ConnectBed connect{world.f};
};

TEST_F(CherryImportTest, AnExposingLinkIsOpenedOnlyOnceTheUserAccepts) {
  const std::string selection =
      connect.Value("Models", R"([11,"","cherry-studio",""])").StringOr("selection");
  const std::vector<CherryImportCase> cases = {
      {"a hidden command line", false, "false", "null", true},
      {"a hidden command line, accepted anyway", false, "true", "null", true},
      {"an exposed command line", true, "false", "error: cherry_key_exposed", false},
      {"an exposed command line, accepted", true, "true", "null", true},
  };
  for (const CherryImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    world.shell.SetTargetsVisible(c.visible);
    const std::size_t before = world.shell.Targets().size();
    const std::string answer = connect.Text(
        "OpenCherryStudioImport", core::Sprintf("[11,%s,%s]", json::Quote(selection), c.accepted));
    EXPECT_EQ(answer, c.want);
    EXPECT_THAT(answer, Not(HasSubstr(std::string(kGood))));
    ASSERT_EQ(world.shell.Targets().size(), before + (c.opened ? 1 : 0));
    if (c.opened) {
      EXPECT_THAT(world.shell.Targets().back(),
                  ::testing::StartsWith("cherrystudio://providers/api-keys?v=1&data="));
    }
  }

  // The flag is the page's answer and never assumed.
  world.shell.SetTargetsVisible(true);
  EXPECT_EQ(
      connect.Text("OpenCherryStudioImport", core::Sprintf("[11,%s]", json::Quote(selection))),
      "error: quorvex/toolkit/services.Agents.OpenCherryStudioImport: takes 3 arguments, "
      "got 2");
  EXPECT_EQ(
      connect.Text("OpenCherryStudioImport", core::Sprintf("[11,%s,1]", json::Quote(selection))),
      "error: quorvex/toolkit/services.Agents.OpenCherryStudioImport: argument 3: want true "
      "or false");
  EXPECT_EQ(world.shell.Targets().size(), 3u);
}

// The ChatGPT desktop that comes with Codex is the one of the machine the service is given: its
// registered package is the row's desktop version and what an upgrade starts from, and a staged
// newer one is what the upgrade's plan registers.
TEST(ChatGPTDesktopTest, TheServiceReadsThePackagesOfItsOwnMachine) {
  desktop::testing::World world;
  world.packages.Register("OpenAI.Codex_26.1.1.0_x64__2p2nqsd0c76g0",
                          world.Path("packages/26.1.1.0"));
  world.packages.Stage("OpenAI.Codex_26.2.0.0_x64__2p2nqsd0c76g0", world.Path("packages/26.2.0.0"));
  testing::ConnectBed connect{world.f};

  const json::Value rows = connect.Value("List");
  ASSERT_NE(rows.AsArray(), nullptr);
  const auto codex = std::ranges::find_if(
      *rows.AsArray(), [](const json::Value& row) { return row.StringOr("id") == "codex"; });
  ASSERT_NE(codex, rows.AsArray()->end());
  EXPECT_EQ(codex->StringOr("desktop"), "26.1.1.0");

  EXPECT_EQ(
      connect.Text("InstallPlan", R"(["codex","26.2.0.0"])"),
      R"({"steps":[{"display":"Add-AppxPackage -Register -MainPackage )"
      R"(OpenAI.Codex_26.2.0.0_x64__2p2nqsd0c76g0","label":"注册 Windows 已暂存的 ChatGPT 更新"}]})");
  // A target the registered package has reached needs no upgrade.
  EXPECT_EQ(connect.Text("Install", R"(["codex",false,"26.1.0"])"), R"("26.1.1.0")");
}

TEST_F(AgentsTest, ABatchPreviewMasksTheKeyAndApplyWritesIt) {
  testsupport::WriteFileOrDie(Home() / ".codex/config.toml", "model = \"mine\"\n");
  auto [preview, id] = Preview(
      11,
      R"([{"agent":"codex","model":"gpt-5.1-codex"},{"agent":"claude-code","model":"gpt-5.1-codex"}])");
  EXPECT_THAT(preview, Not(HasSubstr(std::string(kGood))));
  EXPECT_THAT(preview, HasSubstr("********"));
  const json::Value batch = json::Decode(preview).value_or(nullptr);
  ASSERT_EQ(batch.Find("agents")->AsArray()->size(), 2u);
  EXPECT_EQ(Text("Apply", R"(["OTHER"])"), "error: stale");
  EXPECT_EQ(Text("Apply", "[" + json::Quote(id) + "]"), "null");
  EXPECT_THAT(Read(Home() / ".codex/config.toml"), HasSubstr(std::string(kGood)));
  EXPECT_EQ(Text("Apply", "[" + json::Quote(id) + "]"), "error: stale");

  // A file that changed after its preview.
  std::string officialID = Value("PreviewOfficial", R"(["codex"])").StringOr("id");
  testsupport::WriteFileOrDie(Home() / ".codex/config.toml",
                              Read(Home() / ".codex/config.toml") + "# mine\n");
  EXPECT_EQ(Text("Apply", "[" + json::Quote(officialID) + "]"), "error: changed");

  // The official restore gives the user's model back.
  officialID = Value("PreviewOfficial", R"(["codex"])").StringOr("id");
  EXPECT_EQ(Text("Apply", "[" + json::Quote(officialID) + "]"), "null");
  EXPECT_THAT(Read(Home() / ".codex/config.toml"), HasSubstr("model = \"mine\""));
  EXPECT_THAT(Read(Home() / ".codex/config.toml"), Not(HasSubstr(std::string(kGood))));
  EXPECT_EQ(Text("PreviewOfficial", R"(["nobody"])"), "error: unknown agent");
}

// A FIFO where a client's configuration file or the records file should be keeps a reader
// waiting for a writer that never comes: the listing still answers with every row (that client's
// naming the file it could not read), the preview of that client names the file, and an apply that
// meets one writes nothing and leaves the operation lock free.
TEST_F(AgentsTest, AFifoWhereAFileShouldBeHoldsNothingUp) {
  const fs::path config = Home() / ".codex/config.toml";
  fs::create_directories(config.parent_path());
  if (!testsupport::MakeFifo(config)) GTEST_SKIP() << "no FIFOs on this system";
  const json::Value listed = Value("List");
  EXPECT_EQ(listed.AsArray()->size(), 13u);
  EXPECT_EQ(Row(listed, "codex").StringOr("readError"),
            "open " + core::Utf8(config) + ": not a regular file");
  EXPECT_EQ(Row(listed, "codex").StringOr("light"), "gray");
  EXPECT_EQ(Row(listed, "claude-code").StringOr("readError"), "");
  const json::Value models = Value("Models", R"([11,"","",""])");
  auto codex =
      Call("PreviewImport", core::Sprintf(R"([11,%s,[{"agent":"codex","model":"gpt-5.1-codex"}]])",
                                          json::Quote(models.StringOr("selection"))));
  ASSERT_FALSE(codex);
  EXPECT_THAT(codex.error().Text(), HasSubstr(core::Utf8(config) + ": not a regular file"));

  fs::create_directories(bed.RecordsPath().parent_path());
  ASSERT_TRUE(testsupport::MakeFifo(bed.RecordsPath()));
  auto [preview, id] = Preview(11, R"([{"agent":"claude-code","model":"gpt-5.1-codex"}])");
  auto applied = Call("Apply", "[" + json::Quote(id) + "]");
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().Text(),
              HasSubstr(core::Utf8(bed.RecordsPath()) + ": not a regular file"));
  EXPECT_FALSE(fs::exists(Home() / ".claude/settings.json"));
  EXPECT_EQ(fs::status(bed.RecordsPath()).type(), fs::file_type::fifo);
  EXPECT_EQ(Value("List").AsArray()->size(), 13u);
  EXPECT_EQ(Text("Apply", R"(["X"])"), "error: stale") << "the lock was let go";
}

TEST_F(AgentsTest, ApplyAndClearConflictsAreBusyWhileAnotherOperationRuns) {
  auto hold = agents->Lifecycle().TryLock(Operation::kInstall);
  ASSERT_TRUE(hold);
  EXPECT_EQ(Text("Apply", R"(["X"])"), "error: 工具箱正在处理另一项操作，请稍后重试。");
  EXPECT_EQ(Text("ClearConflicts", R"(["codex"])"),
            "error: 工具箱正在处理另一项操作，请稍后重试。");
}

// The conflict removal saves the variables' raw values, encrypted, before it removes them; the
// backups dialog lists the entry and restoring it puts them back, masked in every preview.
TEST_F(AgentsTest, ClearedConflictsComeBackFromTheirBackup) {
  constexpr std::string_view kSecret = "sk-env-secret-99887766";
  const fs::path conf = Home() / ".config/environment.d/ai.conf";
  const std::string original = std::string("OPENAI_API_KEY=") + std::string(kSecret) +
                               "\nOPENAI_BASE_URL=\"https://other.example/v1\"\nEDITOR=vi\n"
                               "CODEX_HOME=${HOME}/.codex-work\n";
  testsupport::WriteFileOrDie(conf, original);

  const json::Value codex = Row(Value("List"), "codex");
  const json::Array& conflicts = *codex.Find("conflicts")->AsArray();
  ASSERT_EQ(conflicts.size(), 3u);
  EXPECT_EQ(conflicts[0].StringOr("value"), "****7766");
  EXPECT_EQ(conflicts[1].StringOr("value"), "https://other.example/v1");
  EXPECT_EQ(conflicts[2].StringOr("value"), "${HOME}/.codex-work");
  EXPECT_THAT(Text("List"), Not(HasSubstr(std::string(kSecret))));

  EXPECT_EQ(Text("ClearConflicts", R"(["codex"])"), "null");
  EXPECT_EQ(Read(conf), "EDITOR=vi\n");
  EXPECT_EQ(Text("ClearConflicts", R"(["nobody"])"), "null");

  const json::Value backups = Value("Backups", R"(["codex"])");
  ASSERT_EQ(backups.AsArray()->size(), 1u);
  const json::Value& entry = (*backups.AsArray())[0];
  EXPECT_EQ(entry.StringOr("reason"), "env");
  EXPECT_TRUE(entry.Find("files")->AsArray()->empty());

  // The user sets the base address again before restoring.
  testsupport::WriteFileOrDie(conf, "EDITOR=vi\nOPENAI_BASE_URL=https://mine.example/v1\n");
  auto preview =
      Call("PreviewRestore", core::Sprintf(R"(["codex",%s])", json::Quote(entry.StringOr("id"))));
  ASSERT_TRUE(preview) << preview.error().Text();
  EXPECT_THAT(*preview, Not(HasSubstr(std::string(kSecret))));
  EXPECT_EQ(Placed(*preview,
                   {{json::Decode(*preview)->StringOr("id"), "<id>"}, {conf.string(), "<file>"}}),
            AgentsFixture("restore_env_preview.json"));
  EXPECT_EQ(Text("Apply", "[" + json::Quote(json::Decode(*preview)->StringOr("id")) + "]"), "null");
  const std::string restored = Read(conf);
  EXPECT_THAT(restored, HasSubstr("OPENAI_API_KEY=" + std::string(kSecret)));
  // Each line comes back as the user wrote it.
  EXPECT_THAT(restored, HasSubstr("\nOPENAI_BASE_URL=\"https://other.example/v1\"\n"));
  EXPECT_THAT(restored, HasSubstr("\nCODEX_HOME=${HOME}/.codex-work\n"));
  EXPECT_THAT(restored, Not(HasSubstr("mine.example")));
}

// The removal's backup comes before any import here; the official restore still finds the
// user's own configuration in the first backup of the client's files.
TEST_F(AgentsTest, AConflictRemovalBeforeTheFirstImportLeavesTheBaselineToTheFiles) {
  testsupport::WriteFileOrDie(Home() / ".config/environment.d/ai.conf", "OPENAI_API_KEY=sk-x\n");
  testsupport::WriteFileOrDie(Home() / ".codex/config.toml", "model = \"mine\"\n");
  EXPECT_EQ(Text("ClearConflicts", R"(["codex"])"), "null");
  Import(11, R"([{"agent":"codex","model":"gpt-5.1-codex"}])");
  const std::string id = Value("PreviewOfficial", R"(["codex"])").StringOr("id");
  EXPECT_EQ(Text("Apply", "[" + json::Quote(id) + "]"), "null");
  EXPECT_THAT(Read(Home() / ".codex/config.toml"), HasSubstr("model = \"mine\""));
}

TEST_F(AgentsTest, BackupsHideInternalFilesAndBlobNames) {
  EXPECT_EQ(Text("Backups", R"(["codex"])"), "[]");
  Import(11, R"([{"agent":"codex","model":"gpt-5.1-codex"}])");
  Import(11, R"([{"agent":"codex","model":"gpt-5.1-codex"}])");
  const std::string text = Text("Backups", R"(["codex"])");
  EXPECT_THAT(text, Not(HasSubstr("toolkit:import-record")));
  EXPECT_THAT(text, Not(HasSubstr(".bin")));
  const json::Value backups = json::Decode(text).value_or(nullptr);
  ASSERT_TRUE(backups.AsArray());
  for (const json::Value& entry : *backups.AsArray()) {
    for (const json::Value& file : *entry.Find("files")->AsArray()) {
      EXPECT_EQ(file.StringOr("blob"), "");
      EXPECT_EQ(file.Find("internal"), nullptr);
    }
  }
  // Restoring the entry of the first import shows no key.
  const std::string first = (*backups.AsArray()).back().StringOr("id");
  auto restore = Call("PreviewRestore", core::Sprintf(R"(["codex",%s])", json::Quote(first)));
  ASSERT_TRUE(restore) << restore.error().Text();
  EXPECT_THAT(*restore, Not(HasSubstr(std::string(kGood))));
}

TEST_F(AgentsTest, VersionChecksAnswerOnlyForWhatTheLastListingFound) {
  EXPECT_EQ(Text("CheckVersion", R"(["codex","1.0.0"])"), "{}");
  EXPECT_EQ(Text("CheckChatGPTDesktopVersion", R"(["1.0.0.0"])"), "{}");
  Value("List");
  const std::size_t asked = relay.Requests().size();
  EXPECT_EQ(Text("CheckVersion", R"(["codex","1.0.0"])"), "{}");
  EXPECT_EQ(relay.Requests().size(), asked) << "a version feed was asked";
}

TEST_F(AgentsTest, OpenDownloadOpensOnlyALinkTheClientHas) {
  EXPECT_EQ(Text("OpenDownload", R"(["cherry-studio",-1])"), "error: 找不到该客户端的下载页");
  EXPECT_EQ(Text("OpenDownload", R"(["cherry-studio",1])"), "error: 找不到该客户端的下载页");
  EXPECT_EQ(Text("OpenDownload", R"(["nobody",0])"), "error: unknown agent");
  EXPECT_EQ(Text("OpenDownload", R"(["cherry-studio",0])"), "null");
  EXPECT_EQ(shell.Opened().size(), 1u);
}

TEST_F(AgentsTest, ConfigUpdatesCompareTrackedImportsWithTheirKeys) {
  EXPECT_EQ(Text("ConfigUpdates", R"([""])"), R"({"updates":{},"incomplete":false})");
  Import(11, R"([{"agent":"codex","model":"gpt-5.1-codex"}])");
  // No overview yet: the key is not in the cache.
  EXPECT_EQ(Text("ConfigUpdates", R"([""])"), R"({"updates":{},"incomplete":false})");
  ASSERT_TRUE(account->Overview(core::Context::Background()));
  EXPECT_EQ(Text("ConfigUpdates", R"([""])"), R"({"updates":{},"incomplete":false})");

  {
    std::lock_guard lock(gateway.mu);
    gateway.codex = CodexList(200000, true);
  }
  EXPECT_EQ(Text("ConfigUpdates", R"([""])"), AgentsFixture("config_updates.json"));

  // In update mode Models answers with the difference and a selection for the update.
  const json::Value update = Value("Models", R"([11,"","","codex"])");
  EXPECT_EQ(update.Find("update")->IntOr("keyId"), 11);
  EXPECT_EQ(update.StringOr("selection").size(), 26u);
  EXPECT_EQ(Text("PreviewImport",
                 core::Sprintf(R"([11,%s,[{"agent":"claude-code","model":"gpt-5.1-codex"}]])",
                               json::Quote(update.StringOr("selection")))),
            "error: 请选择要更新的智能体。");

  {
    std::lock_guard lock(gateway.mu);
    gateway.rejected.insert(std::string(kGood));
  }
  EXPECT_EQ(Text("ConfigUpdates", R"([""])"), R"({"updates":{},"incomplete":true})");
}

}  // namespace
}  // namespace quorvex::services
