/*
 * Tests the Cherry Studio adapter against real temporary folders and SQLite databases made by the
 * fixture's helpers, with fake clock, shell and file system where timing or failures must be
 * forced. Data-folder discovery, URI escaping, provider matching, unreadable databases, the shared
 * time budget and detection are each driven through case tables. Several tests list a folder
 * before and after Status to prove that reading creates no file. The link tests decode the payload
 * as the application would and check that neither refusals nor shell failures ever quote the key.
 */
#include "agents/cherry_studio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/cherry_studio_testing.h"
#include "agents/codex.h"
#include "core/path.h"
#include "crypto/base64.h"
#include "json/decode.h"
#include "json/encode.h"
#include "platform/fake/fs.h"
#include "platform/fake/packages.h"
#include "platform/fake/shell.h"
#include "platform/host.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testing::CherryStudioTest;
using ::testing::ElementsAre;
using testing::Endpoint;
using ::testing::IsEmpty;
using testing::kOrigin;
using testing::Listing;
using testing::LoggedProviderTable;
using testing::MakeDatabase;
using testing::ProviderTable;
using ::testing::UnorderedElementsAreArray;
using testsupport::WriteFileOrDie;

// Checks the set of folders, not its order, except that the default folder must stay first.
TEST_F(CherryStudioTest, DataFoldersComeFromTheDefaultAndTheBootConfiguration) {
  const std::string other = core::Utf8(tmp / "elsewhere");
  const std::string third = core::Utf8(tmp / "third");
  // Paths as JSON strings, without their quotes.
  const auto text = [](const std::string& path) {
    const std::string quoted = json::Quote(path);
    return quoted.substr(1, quoted.size() - 2);
  };
  struct Case {
    std::string name;
    std::optional<std::string> boot;
    std::vector<fs::path> want;
  } cases[] = {
      {"no boot configuration", std::nullopt, {DefaultDir()}},
      {"moved folders, cleaned",
       R"({"app.user_data_path":{"a":")" + text(other) + R"(/","b":")" + text(third) +
           R"(/x/.."}})",
       {DefaultDir(), core::PathFromUtf8(other), core::PathFromUtf8(third)}},
      {"the default again and a repeat",
       R"({"app.user_data_path":{"a":")" + text(core::Utf8(DefaultDir())) + R"(","b":")" +
           text(other) + R"(","c":")" + text(other) + R"("}})",
       {DefaultDir(), core::PathFromUtf8(other)}},
      {"relative entries",
       R"({"app.user_data_path":{"a":"data/cherry","b":"~/cherry","c":""}})",
       {DefaultDir()}},
      {"other members beside it",
       R"({"app.theme":"dark","app.user_data_path":{"a":")" + text(other) + R"("}})",
       {DefaultDir(), core::PathFromUtf8(other)}},
      {"not JSON", "{\"app.user_data_path\":{\"a\":\"" + text(other) + "\"", {DefaultDir()}},
      {"a value that is not text",
       R"({"app.user_data_path":{"a":")" + text(other) + R"(","b":7}})",
       {DefaultDir()}},
      {"not a map", R"({"app.user_data_path":[")" + text(other) + R"("]})", {DefaultDir()}},
      {"null", R"({"app.user_data_path":null})", {DefaultDir()}},
      {"not an object", R"([")" + text(other) + R"("])", {DefaultDir()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before every case, so a case without a boot file really sees none.
    fs::remove(BootConfig());
    if (c.boot) WriteFileOrDie(BootConfig(), *c.boot);
    const auto dirs = Agent().dataDirs();
    EXPECT_THAT(dirs, UnorderedElementsAreArray(c.want));
    // Asserted before front(), which must not be called on an empty list.
    ASSERT_FALSE(dirs.empty());
    EXPECT_EQ(dirs.front(), DefaultDir());
  }
}

// A Flatpak or Snap build keeps its data in its own configuration folder, which is searched
// first: that is where its database is.
TEST_F(CherryStudioTest, ASandboxedBuildIsFoundInItsOwnFolder) {
  const fs::path sandbox = Home() / ".var/app/org.example.Cherry/config";
  fs::create_directories(sandbox / "CherryStudio/Local Storage");
  fs::create_directories(DefaultDir() / "Data");
  // The lookup names a version, an executable and the sandbox's configuration home, which dataDirs
  // puts first.
  const CherryStudio agent(
      m.Deps(),
      [&] {
        return CherryInstallation{"1.4.2", "/x/cherry", sandbox.string()};
      },
      shell);
  // The sandbox folder is searched first even though the default folder also holds "Data", so
  // Detect reports the sandbox.
  EXPECT_THAT(agent.dataDirs(), ElementsAre(sandbox / "CherryStudio", DefaultDir()));
  const Detection d = agent.Detect(core::Context::Background());
  EXPECT_EQ(d.Config, (sandbox / "CherryStudio").string());
  EXPECT_EQ(d.Desktop, "1.4.2");
  EXPECT_EQ(d.DesktopPath, "/x/cherry");
}

// Calls the free function directly on the real file system, with one of roaming folder and home
// missing at a time, then both unusable.
TEST(CherryDataDirsTest, UnknownFoldersAreLeftOut) {
  testsupport::TempDir tmp;
  const fs::path other = tmp / "elsewhere";
  WriteFileOrDie(tmp / ".cherrystudio/boot-config.json",
                 R"({"app.user_data_path":{"a":)" + json::Quote(core::Utf8(other)) + "}}");
  platform::FileSystem& files = platform::SystemFileSystem();
  EXPECT_THAT(detail::cherryDataDirs(files, "", tmp.path()), ElementsAre(other))
      << "no roaming configuration folder";
  const fs::path config = testsupport::Absolute("/cfg");
  EXPECT_THAT(detail::cherryDataDirs(files, config, ""), ElementsAre(config / "CherryStudio"))
      << "no home folder";
  // A relative home skips the boot file, and an empty roaming folder adds nothing, so no folder
  // remains.
  EXPECT_THAT(detail::cherryDataDirs(files, "", "relative/home"), IsEmpty());
}

TEST(CherrySQLiteURITest, EscapesEveryByteThatCouldChangeTheOpenOptions) {
  struct Case {
    std::string name;
    std::string path;
    std::string want;
  } cases[] = {
      {"plain", "/home/a/.config/CherryStudio/Data/cherrystudio.sqlite",
       "file:///home/a/.config/CherryStudio/Data/cherrystudio.sqlite?mode=ro"},
      {"options in a folder name", "/d/x?mode=rwc&/db", "file:///d/x%3Fmode%3Drwc%26/db?mode=ro"},
      {"percent", "/d/100%/db", "file:///d/100%25/db?mode=ro"},
      {"fragment", "/d/a#b/db", "file:///d/a%23b/db?mode=ro"},
      {"space and non-ASCII", "/d/我的 数据/db",
       "file:///d/%E6%88%91%E7%9A%84%20%E6%95%B0%E6%8D%AE/db?mode=ro"},
      {"unreserved kept", "/d/A-z_0.9~/db", "file:///d/A-z_0.9~/db?mode=ro"},
      {"drive path", R"(C:\Users\a\AppData\Roaming\CherryStudio\db)",
       "file:///C%3A/Users/a/AppData/Roaming/CherryStudio/db?mode=ro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses "mode=ro", so any difference lies in how the path is escaped.
    EXPECT_EQ(detail::cherrySQLiteURI(core::PathFromUtf8(c.path), "mode=ro"), c.want);
  }
}

// The listing before and after shows that opening the escaped URI created nothing under the root.
TEST_F(CherryStudioTest, FolderNamesWithURIPunctuationOpenTheirOwnDatabase) {
  std::vector<std::string> names = {"100%", "a#b", "a%3Fb", "我的 数据"};
  // Unescaped, this name would open (and create) "<root>/x" for writing; Windows allows no "?"
  // in a name.
  if (platform::ThisSystem() == platform::System::kLinux) names.push_back("x?mode=rwc&");
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Each name gets its own root so that one case's listing is not changed by another's files.
    const fs::path root = tmp / ("root-" + std::to_string(i));
    const fs::path dir = root / core::PathFromUtf8(names[i]);
    MakeDatabase(detail::cherryDatabase(dir), ProviderTable({Endpoint(std::string(kOrigin))}));
    WriteBootConfig({dir});
    const auto before = Listing(root);
    EXPECT_EQ(Agent().Status().State, "ours");
    EXPECT_EQ(Listing(root), before);
  }
}

TEST_F(CherryStudioTest, FindsTheRelayOnlyWhereAnEndpointBeginsWithItsOrigin) {
  const std::string origin(kOrigin);
  struct Case {
    std::string name;
    std::vector<std::optional<std::string>> configs;
    bool found;
  } cases[] = {
      {"origin and /v1", {Endpoint(origin + "/v1")}, true},
      {"origin in quotes", {Endpoint(origin)}, true},
      {"among other providers",
       {Endpoint("https://other.example/v1"), Endpoint(origin + "/")},
       true},
      {"inside another host", {Endpoint(origin + ".evil.example/v1")}, false},
      {"behind another address", {Endpoint("https://proxy.example/" + origin + "/v1")}, false},
      {"another port", {Endpoint(origin + ":8443/v1")}, false},
      {"other providers", {Endpoint("https://other.example/v1"), std::nullopt}, false},
      {"no providers", {}, false},
  };
  // The default folder is rebuilt for each case, so databases of earlier cases do not count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(DefaultDir());
    MakeDatabase(detail::cherryDatabase(DefaultDir()), ProviderTable(c.configs));
    if (c.found) {
      EXPECT_EQ(Agent().Status(),
                (Status{.State = "ours", .BaseURL = origin + "/v1", .KeyUnavailable = true}));
    } else {
      EXPECT_EQ(Agent().Status(), Status{.State = "none"});
    }
  }
}

TEST_F(CherryStudioTest, DatabasesThatCannotBeReadCountAsNotConfigured) {
  const fs::path db = detail::cherryDatabase(DefaultDir());
  struct Case {
    std::string name;
    std::function<void()> make;
  } cases[] = {
      {"no database", [] {}},
      {"a folder in its place", [&] { fs::create_directories(db); }},
      {"no provider table",
       [&] { MakeDatabase(db, {"CREATE TABLE other (endpoint_configs TEXT)"}); }},
      {"not a database", [&] { WriteFileOrDie(db, Endpoint(std::string(kOrigin))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(DefaultDir());
    // Each case leaves the default folder in one unreadable shape before Status is asked.
    c.make();
    EXPECT_EQ(Agent().Status(), Status{.State = "none"});
  }
}

// The default folder's database holds only another provider, so "ours" can come only from the boot
// file's folder.
TEST_F(CherryStudioTest, LaterFoldersAreSearchedWhenTheFirstHoldsNoRelay) {
  const fs::path other = tmp.path() / "elsewhere";
  MakeDatabase(detail::cherryDatabase(DefaultDir()),
               ProviderTable({Endpoint("https://other.example")}));
  MakeDatabase(detail::cherryDatabase(other), ProviderTable({Endpoint(std::string(kOrigin))}));
  WriteBootConfig({other});
  EXPECT_EQ(Agent().Status().State, "ours");
}

TEST_F(CherryStudioTest, ADatabaseWithoutALogIsReadWithoutTouchingItsFolder) {
  const fs::path db = detail::cherryDatabase(DefaultDir());
  struct Case {
    std::string name;
    std::vector<std::string> sql;
    bool emptyLog;
  } cases[] = {
      {"rollback journal", ProviderTable({Endpoint(std::string(kOrigin))}), false},
      // A database left in log mode by a clean exit, which removes the log: an ordinary
      // read-only opening would create a new log and index.
      {"log mode, closed cleanly", LoggedProviderTable({Endpoint(std::string(kOrigin))}), false},
      {"an empty log", LoggedProviderTable({Endpoint(std::string(kOrigin))}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(DefaultDir());
    MakeDatabase(db, c.sql);
    // Confirms the helper left no log, so each case starts with only what it writes below.
    ASSERT_FALSE(fs::exists(core::PathFromUtf8(core::Utf8(db) + "-wal")));
    // A zero-byte log has no frames and should be read as immutable, creating no index beside it.
    if (c.emptyLog) WriteFileOrDie(core::PathFromUtf8(core::Utf8(db) + "-wal"), "");
    const auto before = Listing(DefaultDir());
    EXPECT_EQ(Agent().Status().State, "ours");
    EXPECT_EQ(Listing(DefaultDir()), before);
  }
}

TEST_F(CherryStudioTest, OneBudgetCoversEveryFolder) {
  const std::vector<fs::path> dirs = {tmp.path() / "one", tmp.path() / "two"};
  for (const fs::path& dir : dirs) {
    MakeDatabase(detail::cherryDatabase(dir), ProviderTable({Endpoint(std::string(kOrigin))}));
  }
  WriteBootConfig(dirs);
  // Wraps the file system so each stat can move the fake clock, standing in for a slow read.
  platform::fake::FaultyFileSystem files;
  const agents::Deps base = m.Deps();
  const agents::Deps deps{.env = base.env,
                          .folders = base.folders,
                          .tools = base.tools,
                          .clock = base.clock,
                          .fs = files,
                          .relayOrigin = base.relayOrigin};
  // The default folder has no database; reading it takes the whole second.
  files.OnCall([&](platform::fake::Op op, const fs::path& path) {
    // Folders are searched default first; a stat there that costs the whole second ends the shared
    // context, so later folders are never stat'd and the answer is "none".
    if (op == platform::fake::Op::kStat && path == detail::cherryDatabase(DefaultDir())) {
      m.clock.Advance(std::chrono::seconds(1));
    }
  });
  EXPECT_EQ(CherryStudio(deps, {}, shell).Status(), Status{.State = "none"});
  EXPECT_EQ(files.Calls(platform::fake::Op::kStat, detail::cherryDatabase(dirs[1])), 0);

  files.OnCall([&](platform::fake::Op op, const fs::path& path) {
    if (op == platform::fake::Op::kStat && path == detail::cherryDatabase(DefaultDir())) {
      // 999 ms leaves one millisecond, enough for the next folder, since the fake clock moves only
      // when told to.
      m.clock.Advance(std::chrono::milliseconds(999));
    }
  });
  EXPECT_EQ(CherryStudio(deps, {}, shell).Status().State, "ours");
  // Zero pending timers shows that Status cancelled its timeout once done.
  EXPECT_EQ(m.clock.PendingTimers(), 0u) << "the budget's timer is stopped";
}

TEST_F(CherryStudioTest, DetectsTheApplicationAndItsDataFolder) {
  const fs::path other = tmp.path() / "elsewhere";
  struct Case {
    std::string name;
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    std::optional<CherryInstallation> found;
    Detection want;
  } cases[] = {
      {"nothing", {}, {}, std::nullopt, {}},
      {"only Local Storage",
       {DefaultDir() / "Local Storage"},
       {},
       std::nullopt,
       {.Installed = true, .Desktop = "?", .Config = DefaultDir().string()}},
      {"a moved data folder",
       {other / "Data"},
       {},
       std::nullopt,
       {.Installed = true, .Desktop = "?", .Config = other.string()}},
      {"the default folder first",
       {DefaultDir() / "Data", other / "Data"},
       {},
       std::nullopt,
       {.Installed = true, .Desktop = "?", .Config = DefaultDir().string()}},
      {"files named like the folders",
       {},
       {DefaultDir() / "Data", DefaultDir() / "Local Storage"},
       std::nullopt,
       {}},
      {"the installed application",
       {DefaultDir() / "Data"},
       {},
       CherryInstallation{.version = "1.5.2", .path = "/opt/Cherry Studio/cherry-studio"},
       {.Installed = true,
        .Desktop = "1.5.2",
        .DesktopPath = "/opt/Cherry Studio/cherry-studio",
        .Config = DefaultDir().string()}},
      {"an application never started",
       {},
       {},
       CherryInstallation{.version = "?", .path = "/opt/Cherry Studio/cherry-studio"},
       {.Installed = true, .Desktop = "?", .DesktopPath = "/opt/Cherry Studio/cherry-studio"}},
      {"a lookup that found nothing", {}, {}, CherryInstallation{}, {}},
  };
  // Every case shares a boot file naming `other`, so the search covers two folders.
  WriteBootConfig({other});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(DefaultDir());
    fs::remove_all(other);
    for (const fs::path& dir : c.folders) fs::create_directories(dir);
    for (const fs::path& file : c.files) WriteFileOrDie(file, "");
    CherryStudio::InstallationLookup lookup;
    // Without a case's installation, the lookup stays empty and only data folders can find the
    // application.
    if (c.found) lookup = [found = *c.found] { return found; };
    EXPECT_EQ(CherryStudio(m.Deps(), lookup, shell).Detect(core::Context::Background()), c.want);
  }
}

// The payload a link carries, decoded as Cherry Studio decodes it.
std::string LinkPayload(std::string_view link) {
  constexpr std::string_view prefix = "cherrystudio://providers/api-keys?v=1&data=";
  EXPECT_TRUE(link.starts_with(prefix)) << link;
  const std::string_view data = link.substr(prefix.size());
  // A raw "+", "/" or "=" would mean the Base64 was not query-escaped.
  EXPECT_EQ(data.find_first_of("+/="), std::string_view::npos) << "Base64 symbols are escaped";
  std::string base64;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Percent-decodes the data back into Base64: "%2B" gives "+".
    if (data[i] == '%' && i + 2 < data.size()) {
      base64 += static_cast<char>(std::stoi(std::string(data.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      base64 += data[i];
    }
  }
  auto payload = crypto::Base64Decode(base64);
  EXPECT_TRUE(payload.has_value()) << base64;
  return payload.value_or("");
}

TEST(CherryStudioLinkTest, CarriesTheProviderAndKeyIntact) {
  // Between them these keys make payloads whose Base64 holds "+", "/" and "=".
  const std::vector<std::string> keys = {"sk-~?~?~?", "sk-?~?~?", "sk-~~~~12", "sk-~~~~",
                                         "sk-\"密钥\\<&>"};
  std::string symbols;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    auto link = detail::cherryStudioLink(key, kOrigin);
    ASSERT_TRUE(link.has_value());
    const std::string payload = LinkPayload(*link);
    // The exact text pins the member order and the compact form of the payload.
    EXPECT_EQ(payload, R"({"id":"quorvex","baseUrl":")" + std::string(kOrigin) +
                           R"(/v1","apiKey":)" + json::Quote(key) +
                           R"(,"name":"Quorvex","type":"openai"})");
    auto decoded = json::Decode(payload);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->StringOr("apiKey"), key);
    for (char c : crypto::Base64Encode(payload)) {
      if (std::string_view("+/=").find(c) != std::string_view::npos) symbols += c;
    }
  }
  // Fails if the keys no longer cover all three Base64 symbols, which the escaping must handle.
  for (char symbol : std::string_view("+/=")) {
    EXPECT_NE(symbols.find(symbol), std::string::npos) << "no key tested a Base64 " << symbol;
  }
}

TEST_F(CherryStudioTest, OpenImportHandsTheLinkToTheShell) {
  constexpr std::string_view key = "sk-relay-cherry-0123456789";
  ASSERT_TRUE(Agent().OpenImport(core::Context::Background(), key).has_value());
  ASSERT_EQ(shell.Targets().size(), 1u);
  EXPECT_EQ(shell.Targets()[0], detail::cherryStudioLink(key, kOrigin).value());
}

// The services reach the import window through any client's interface: Cherry Studio's opens,
// a client without one refuses and opens nothing.
TEST_F(CherryStudioTest, TheImportWindowIsACapabilityOfTheClient) {
  constexpr std::string_view key = "sk-relay-cherry-0123456789";
  const CherryStudio cherry = Agent();
  const agents::Agent& withWindow = cherry;
  const platform::fake::FakePackages none;
  const Codex codex(m.Deps(), none, std::filesystem::path());
  const agents::Agent& without = codex;
  // Refused even with exposure accepted, and the shell is left untouched.
  auto refused = without.openImportWindow(core::Context::Background(), key, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(errNoImportWindow));
  EXPECT_THAT(shell.Targets(), IsEmpty());
  // Opens without consent because the fake shell does not report its targets as visible.
  ASSERT_TRUE(withWindow.openImportWindow(core::Context::Background(), key, false).has_value());
  EXPECT_EQ(shell.Targets(), std::vector{detail::cherryStudioLink(key, kOrigin).value()});
}

// Where the handler's command line is open to every local user (Linux), the link with its key
// is opened only after the user has accepted that, and the refusal says why in plain words.
TEST_F(CherryStudioTest, AnExposedLinkIsOpenedOnlyOnceTheUserAccepts) {
  constexpr std::string_view key = "sk-relay-cherry-0123456789";
  // The fake shell reports hidden targets until it is told otherwise.
  EXPECT_FALSE(Agent().ImportExposesKey());
  shell.SetTargetsVisible(true);
  EXPECT_TRUE(Agent().ImportExposesKey());

  auto refused = Agent().OpenImport(core::Context::Background(), key);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(errCherryKeyExposed));
  // The refusal's text holds no part of the key.
  EXPECT_EQ(refused.error().Text().find(key), std::string::npos);
  EXPECT_THAT(shell.Targets(), IsEmpty());

  ASSERT_TRUE(Agent().OpenImport(core::Context::Background(), key, true).has_value());
  EXPECT_EQ(shell.Targets(), std::vector{detail::cherryStudioLink(key, kOrigin).value()});
}

TEST_F(CherryStudioTest, OpenImportFailuresNeverShowTheLink) {
  constexpr std::string_view key = "sk-relay-cherry-0123456789";
  const std::string link = detail::cherryStudioLink(key, kOrigin).value();

  auto noKey = Agent().OpenImport(core::Context::Background(), "");
  ASSERT_FALSE(noKey.has_value());
  EXPECT_TRUE(noKey.error().Is(detail::errCherryNoKey));

  // A context cancelled before the call yields errCherryOpen, and nothing reaches the shell.
  auto [ended, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  auto canceled = Agent().OpenImport(ended, key);
  ASSERT_FALSE(canceled.has_value());
  EXPECT_TRUE(canceled.error().Is(detail::errCherryOpen));
  EXPECT_THAT(shell.Targets(), IsEmpty());

  // The desktop's opener names what it failed to open.
  shell.Fail(core::Error("open " + link + ": no desktop opener (gio, xdg-open)"));
  auto refused = Agent().OpenImport(core::Context::Background(), key);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(detail::errCherryOpen));
  EXPECT_EQ(refused.error().Text(),
            "无法打开 Cherry Studio 的导入窗口，请确认安装了桌面版并已打开过一次");
}

TEST_F(CherryStudioTest, WritesNothingThroughTheChangePlans) {
  const CherryStudio agent = Agent();
  auto stage = [](const fs::path& p) { return p; };
  auto imported = agent.StageImport(stage, testing::ImportOf("sk-1"));
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(imported.error().Text(), "请在 Cherry Studio 的导入窗口确认添加供应商");
  auto official = agent.StageOfficial(stage, {});
  ASSERT_FALSE(official.has_value());
  EXPECT_EQ(official.error().Text(), "请在 Cherry Studio 的供应商设置里移除 Quorvex");
  // The database holds no key, so it is not marked secret.
  EXPECT_FALSE(agent.Secret(detail::cherryDatabase(DefaultDir())));
}

}  // namespace
}  // namespace quorvex::agents
