/*
 * Tests VersionChecker against a FakeRelay that answers for every feed, a fake clock and stub
 * commands, so no outside server is asked and time only moves when a test moves it. FeedFor is
 * tested on its own, as a table from client, install method, path, version and config file to a
 * feed. Check is then driven through those feeds to cover version comparison, fallbacks, caching,
 * time limits and redirects. The desktop checks are tested through their parsers and through the
 * checker with stubbed output.
 */
#include "versions/checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/path.h"
#include "core/strings.h"
#include "json/encode.h"
#include "platform/host.h"
#include "testsupport/eventually.h"
#include "testsupport/fake_relay.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::versions {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeRelay;
using testsupport::WriteFileOrDie;
using VersionFeed = VersionChecker::VersionFeed;

const core::Context kBg = core::Context::Background();

}  // namespace

// googletest prints a VersionStatus through this in failure messages; it is found by
// argument-dependent lookup, so it sits beside the type rather than in the anonymous namespace.
void PrintTo(const VersionStatus& s, std::ostream* os) {
  *os << "{latest: \"" << s.Latest << "\", upToDate: " << s.UpToDate << "}";
}

namespace {

FakeRelay::Reply Text(std::string body) {
  return FakeRelay::Reply{.body = std::move(body), .contentType = "text/plain"};
}

// An npm dist-tags body whose "next" tag is 9.9.9, which no expectation names, so reading any tag
// but "latest" would fail a case.
FakeRelay::Reply Tags(std::string latest) {
  return FakeRelay::Reply{.body = R"({"latest":")" + latest + R"(","next":"9.9.9"})"};
}

// ToolFolder supplies the dir, clock, tools and Stub used below.
struct Fixture : testsupport::ToolFolder {
  Fixture() {
    const std::string o = relay.Origin();
    // Seven feed bases, all on the one relay; their prefixes reappear in the paths the tests
    // answer and count.
    options.feeds = {o + "/npm",  o + "/mirror",    o + "/gh",    o + "/store",
                     o + "/grok", o + "/artifacts", o + "/claude"};
    // These are held by pointer, so the fixture must outlive any checker built from these options.
    options.transport = &transport;
    options.clock = &clock;
    options.tools = &tools;
  }

  // Counts requests for one exact path; the caching and no-request checks rest on it.
  std::size_t Hits(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : relay.Requests()) n += r.path == path;
    return n;
  }

  FakeRelay relay;
  netx::StandardTransport transport;
  CheckerOptions options;
};

TEST(FeedForTest, ChoosesTheFeedByClientAndMethod) {
  Fixture f;
  const VersionChecker checker(f.options);
  const std::string o = f.relay.Origin();
  // Only channel "alpha" under [cli] moves the grok pointer; another channel or unparseable TOML
  // falls back to stable.
  WriteFileOrDie(f.dir / "grok-alpha.toml", "[cli]\nchannel = \"alpha\"\n");
  WriteFileOrDie(f.dir / "grok-other.toml", "[cli]\nchannel = \"nightly\"\n");
  WriteFileOrDie(f.dir / "grok-broken.toml", "[cli\n");
  // A comment and a trailing comma still yield "stable", so the settings reader tolerates both.
  WriteFileOrDie(f.dir / "claude-stable.json",
                 "{\n  // chosen by hand\n  \"autoUpdatesChannel\": \"stable\",\n}\n");
  // For claude-code an empty channel or a missing file means latest, while "beta", a number or
  // broken JSON give no feed at all, unlike grok's fallback.
  WriteFileOrDie(f.dir / "claude-empty.json", R"({"autoUpdatesChannel": ""})");
  WriteFileOrDie(f.dir / "claude-beta.json", R"({"autoUpdatesChannel": "beta"})");
  WriteFileOrDie(f.dir / "claude-number.json", R"({"autoUpdatesChannel": 3})");
  WriteFileOrDie(f.dir / "claude-broken.json", R"({"autoUpdatesChannel": )");
  const auto at = [&](const char* name) { return core::Utf8(f.dir / name); };
  const std::string claude = o + "/claude/claude-code-releases/";
  struct Case {
    std::string name, client, method, path, version, config;
    std::optional<VersionFeed> want;
  };
  // Brew feeds follow the install path: under Cellar the formula and under Caskroom the cask, each
  // named by the next path component; other layouts give none. The npm package read for opencode
  // depends on its version.
  const std::vector<Case> cases = {
      {"npm", "codex", "npm", "/usr/bin/codex", "0.5.0", "",
       VersionFeed{"npm", "@openai/codex", ""}},
      {"npm opencode 1.x", "opencode", "npm", "/x", "1.2.0", "",
       VersionFeed{"npm", "opencode-ai", ""}},
      {"npm without package", "hermes", "npm", "/x", "1.0.0", "", std::nullopt},
      {"brew formula", "codex", "brew", "/opt/homebrew/Cellar/codex/1/bin/codex", "1.0.0", "",
       VersionFeed{"brew", "codex", "--formula"}},
      {"brew cask", "grok", "brew", "/opt/homebrew/Caskroom/grok-build/1/grok", "1.0.0", "",
       VersionFeed{"brew", "grok-build", "--cask"}},
      {"brew unknown layout", "grok", "brew", "/usr/local/bin/grok", "1.0.0", "", std::nullopt},
      {"grok stable", "grok", "native", "/x", "1.0.0", "",
       VersionFeed{"pointer", o + "/grok/cli/stable",
                   o + "/artifacts/grok-build-public-artifacts/cli/stable"}},
      {"grok alpha", "grok", "native", "/x", "1.0.0", at("grok-alpha.toml"),
       VersionFeed{"pointer", o + "/grok/cli/alpha",
                   o + "/artifacts/grok-build-public-artifacts/cli/alpha"}},
      {"grok other channel", "grok", "native", "/x", "1.0.0", at("grok-other.toml"),
       VersionFeed{"pointer", o + "/grok/cli/stable",
                   o + "/artifacts/grok-build-public-artifacts/cli/stable"}},
      {"grok broken config", "grok", "native", "/x", "1.0.0", at("grok-broken.toml"),
       VersionFeed{"pointer", o + "/grok/cli/stable",
                   o + "/artifacts/grok-build-public-artifacts/cli/stable"}},
      {"codex", "codex", "native", "/x", "1.0.0", "",
       VersionFeed{"github", "openai/codex", "rust-v"}},
      {"hermes", "hermes", "native", "/x", "1.0.0", "",
       VersionFeed{"github", "NousResearch/hermes-agent", "v"}},
      {"openclaw", "openclaw", "native", "/bin/oc", "1.0.0", "",
       VersionFeed{"openclaw", "/bin/oc", "1.0.0"}},
      {"opencode native", "opencode", "native", "/x", "2.0.0", "",
       VersionFeed{"npm", "@opencode/cli", ""}},
      {"claude code no file", "claude-code", "native", "/x", "1.0.0", at("missing.json"),
       VersionFeed{"pointer", claude + "latest", ""}},
      {"claude code stable", "claude-code", "native", "/x", "1.0.0", at("claude-stable.json"),
       VersionFeed{"pointer", claude + "stable", ""}},
      {"claude code empty", "claude-code", "native", "/x", "1.0.0", at("claude-empty.json"),
       VersionFeed{"pointer", claude + "latest", ""}},
      {"claude code beta", "claude-code", "native", "/x", "1.0.0", at("claude-beta.json"),
       std::nullopt},
      {"claude code number", "claude-code", "native", "/x", "1.0.0", at("claude-number.json"),
       std::nullopt},
      {"claude code broken", "claude-code", "native", "/x", "1.0.0", at("claude-broken.json"),
       std::nullopt},
      {"pi native", "pi", "native", "/x", "1.0.0", "", std::nullopt},
      {"bun", "codex", "bun", "/x", "1.0.0", "", std::nullopt},
      {"no row", "cherry-studio", "npm", "/x", "1.0.0", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checker.FeedFor(c.client, c.method, c.path, c.version, c.config), c.want);
  }
}

TEST(CheckTest, ComparesTheFeedsVersionWithTheInstalledOne) {
  struct Case {
    std::string name, installed, official, mirror;
    VersionStatus want;
  };
  // A leading v is dropped, a release beats its prerelease, and build data alone is no update. An
  // older feed gives neither field, a nonsense official answer falls back to the mirror, and a
  // non-semantic install gets nothing.
  const std::vector<Case> cases = {
      {"newer with a v", "1.2.3", "v1.2.4", "", {.Latest = "1.2.4"}},
      {"equal", "1.2.3", "1.2.3", "", {.UpToDate = true}},
      {"older", "1.2.3", "1.2.2", "", {}},
      {"release of a prerelease", "1.2.3-beta.1", "1.2.3", "", {.Latest = "1.2.3"}},
      {"build data differs", "1.2.3+a", "1.2.3+b", "", {.UpToDate = true}},
      {"mirror when the registry answers nonsense",
       "1.2.3",
       "latest",
       "1.3.0",
       {.Latest = "1.3.0"}},
      {"both answer nonsense", "1.2.3", "", "x", {}},
      {"installed version not semantic", "1.2", "1.3.0", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture and checker for each case, so no request or cached answer carries over.
    Fixture f;
    // The scope's slash is percent-encoded, so only this exact path answers.
    f.relay.Handle("GET", "/npm/-/package/@openai%2fcodex/dist-tags",
                   [&](const auto&) { return Tags(c.official); });
    f.relay.Handle("GET", "/mirror/-/package/@openai%2fcodex/dist-tags",
                   [&](const auto&) { return Tags(c.mirror); });
    VersionChecker checker(f.options);
    EXPECT_EQ(checker.Check(kBg, "codex", "npm", "/usr/bin/codex", c.installed, ""), c.want);
  }
  // One more fixture: an empty install path sends no request, and the handler checks the
  // User-Agent.
  Fixture f;
  f.relay.Handle("GET", "/npm/-/package/@openai%2fcodex/dist-tags", [](const auto& req) {
    EXPECT_EQ(req.Header("User-Agent"), "Quorvex-Toolkit");
    return Tags("2.0.0");
  });
  VersionChecker checker(f.options);
  EXPECT_EQ(checker.Check(kBg, "codex", "npm", "", "1.0.0", ""), VersionStatus{});
  EXPECT_EQ(f.relay.Requests().size(), 0u);
  // The status is not up to date, so only "latest" is written and a false upToDate is left out.
  EXPECT_EQ(json::Encode(ToJSON(checker.Check(kBg, "codex", "npm", "/c", "1.0.0", ""))).value(),
            R"({"latest":"2.0.0"})");
}

TEST(CheckTest, OpenCodeIsNotOfferedANewMajorLine) {
  Fixture f;
  f.relay.Handle("GET", "/npm/-/package/opencode-ai/dist-tags",
                 [](const auto&) { return Tags("2.0.0"); });
  f.relay.Handle("GET", "/npm/-/package/@opencode%2fcli/dist-tags",
                 [](const auto&) { return Tags("2.1.0"); });
  VersionChecker checker(f.options);
  EXPECT_EQ(checker.Check(kBg, "opencode", "npm", "/x", "1.9.0", ""), VersionStatus{});
  EXPECT_EQ(checker.Check(kBg, "opencode", "npm", "/x", "2.0.1", ""),
            VersionStatus{.Latest = "2.1.0"});
}

// The installed version is 0.1.0 throughout, so any readable answer is newer.
TEST(CheckTest, ReadsReleasesPointersAndTools) {
  Fixture f;
  // The rust-v prefix is stripped; hermes expects a v prefix, so its bare tag is rejected and that
  // case expects nothing.
  f.relay.Handle("GET", "/gh/repos/openai/codex/releases/latest", [](const auto&) {
    return FakeRelay::Reply{.body = R"({"tag_name":"rust-v0.6.0"})"};
  });
  f.relay.Handle("GET", "/gh/repos/NousResearch/hermes-agent/releases/latest",
                 [](const auto&) { return FakeRelay::Reply{.body = R"({"tag_name":"0.6.0"})"}; });
  f.relay.Handle("GET", "/claude/claude-code-releases/latest",
                 [](const auto&) { return Text("2.0.9\n"); });
  // HTML from grok's first pointer is refused, so the artifacts pointer, the feed's third field,
  // is read and trimmed instead.
  f.relay.Handle("GET", "/grok/cli/stable", [](const auto&) { return Text("<html>moved</html>"); });
  f.relay.Handle("GET", "/artifacts/grok-build-public-artifacts/cli/stable",
                 [](const auto&) { return Text(" 0.3.1 "); });
  // The stub demands these arguments, so this case also proves that --timeout 4 is passed to the
  // tool.
  const std::filesystem::path openclaw =
      f.Stub("openclaw",
             {"want-args:update status --json --timeout 4",
              R"(line:{"update":{"installKind":"package","registry":{"latestVersion":"3.1.0"}}})"});
  VersionChecker checker(f.options);
  struct Case {
    std::string name, client, method, path;
    // What brew answers when asked with the arguments and environment the case expects.
    std::vector<std::string> brew;
    VersionStatus want;
  };
  // A cask version is cut at its comma; a formula reads versions.stable.
  const std::vector<Case> cases = {
      {"codex release", "codex", "native", "/x", {}, {.Latest = "0.6.0"}},
      {"tag without the prefix", "hermes", "native", "/x", {}, {}},
      {"claude code pointer", "claude-code", "native", "/x", {}, {.Latest = "2.0.9"}},
      {"grok fallback pointer", "grok", "native", "/x", {}, {.Latest = "0.3.1"}},
      {"brew cask",
       "grok",
       "brew",
       "/h/Caskroom/grok-build/1/grok",
       {"want-args:info --json=v2 --cask grok-build",
        R"(line:{"casks":[{"version":"1.5.0,abc"}]})"},
       {.Latest = "1.5.0"}},
      {"brew formula",
       "codex",
       "brew",
       "/h/Cellar/codex/1/codex",
       {"want-args:info --json=v2 --formula codex",
        R"(line:{"formulae":[{"versions":{"stable":"0.9.0"}}]})"},
       {.Latest = "0.9.0"}},
      {"openclaw status", "openclaw", "native", core::Utf8(openclaw), {}, {.Latest = "3.1.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brew cases rewrite the stub with both environment demands first; native cases never run
    // brew.
    if (!c.brew.empty()) {
      std::vector<std::string> steps = {"want-env:HOMEBREW_NO_AUTO_UPDATE=1",
                                        "want-env:HOMEBREW_NO_ENV_HINTS=1"};
      steps.insert(steps.end(), c.brew.begin(), c.brew.end());
      f.Stub("brew", steps);
    }
    EXPECT_EQ(checker.Check(kBg, c.client, c.method, c.path, "0.1.0", ""), c.want);
  }
}

// The empty answer from the 503 is kept: the check is still empty at 29 s with one hit and is
// refetched at 31 s. The good answer then outlives 9 min despite the 503 and is refetched 61 s
// later. So an empty answer lasts more than 29 s and at most 31 s, and a good one more than 9 min
// and at most 10 min 1 s.
TEST(CheckTest, KeepsAnswersAndEmptyAnswersForTheirTime) {
  Fixture f;
  // Atomic because the relay answers on its own thread.
  std::atomic<int> status = 503;
  f.relay.Handle("GET", "/claude/claude-code-releases/latest", [&](const auto&) {
    return FakeRelay::Reply{.status = status.load(), .body = "1.1.0", .contentType = "text/plain"};
  });
  VersionChecker checker(f.options);
  const auto check = [&] { return checker.Check(kBg, "claude-code", "native", "/x", "1.0.0", ""); };
  const std::string path = "/claude/claude-code-releases/latest";
  EXPECT_EQ(check(), VersionStatus{});
  status = 200;
  f.clock.Advance(29s);
  EXPECT_EQ(check(), VersionStatus{});
  EXPECT_EQ(f.Hits(path), 1u);
  f.clock.Advance(2s);
  EXPECT_EQ(check(), VersionStatus{.Latest = "1.1.0"});
  EXPECT_EQ(f.Hits(path), 2u);
  status = 503;
  f.clock.Advance(9min);
  EXPECT_EQ(check(), VersionStatus{.Latest = "1.1.0"});
  EXPECT_EQ(f.Hits(path), 2u);
  f.clock.Advance(61s);
  EXPECT_EQ(check(), VersionStatus{});
  EXPECT_EQ(f.Hits(path), 3u);
}

TEST(CheckTest, ASlowFeedIsCutByItsLimit) {
  Fixture f;
  f.relay.Handle("GET", "/claude/claude-code-releases/latest", [](const auto&) {
    // The relay holds its answer for 60 s, far past the limit.
    return FakeRelay::Reply{.body = "1.1.0", .contentType = "text/plain", .delay = 60s};
  });
  VersionChecker checker(f.options);
  // Check runs on its own thread because it blocks until the fake clock, which only this thread
  // moves, passes the limit.
  auto result = std::async(std::launch::async, [&] {
    return checker.Check(kBg, "claude-code", "native", "/x", "1.0.0", "");
  });
  // The request's 4 s limit runs on the checker's clock: once the feed has the request, the
  // limit is made to pass.
  ASSERT_TRUE(testsupport::Eventually([&] { return !f.relay.Requests().empty(); }));
  // Advancing before the checker has set its timer would pass nothing and leave Check waiting.
  f.clock.WaitForTimers(1);
  f.clock.Advance(4s);
  EXPECT_EQ(result.get(), VersionStatus{});
}

// The redirect targets the relay's own origin, which is not https, so it is not followed: the
// status is empty and /plain gets no request.
TEST(CheckTest, FollowsRedirectsToHttpsOnly) {
  Fixture f;
  const std::string o = f.relay.Origin();
  f.relay.Handle("GET", "/claude/claude-code-releases/latest", [&](const auto&) {
    return FakeRelay::Reply{.status = 302, .headers = {{"Location", o + "/plain"}}};
  });
  f.relay.Handle("GET", "/plain", [](const auto&) { return Text("1.1.0"); });
  VersionChecker checker(f.options);
  EXPECT_EQ(checker.Check(kBg, "claude-code", "native", "/x", "1.0.0", ""), VersionStatus{});
  EXPECT_EQ(f.Hits("/plain"), 0u);
}

TEST(DesktopTest, PadsPackageVersionsBeforeComparing) {
  EXPECT_TRUE(DesktopVersionAtLeast("1.2.3", "1.2.3.0"));
  EXPECT_TRUE(DesktopVersionAtLeast("1.2.10", "1.2.9.9"));
  EXPECT_FALSE(DesktopVersionAtLeast("1.2", "1.2.0"));
  EXPECT_FALSE(DesktopVersionAtLeast("1.2.3", "1.2.4"));

  // winget's table with CRLF line ends; the Available column holds the update.
  const std::string output =
      "Name     Id             Version    Available  Source\r\n"
      "-------------------------------------------------------\r\n"
      "ChatGPT  OpenAI.ChatGPT 1.2025.1   1.2025.7.0 winget\r\n";
  struct Case {
    std::string name, output, id, installed, want;
  };
  // The installed text must match the row's Version after padding; another version, no Available
  // column or another id gives nothing.
  const std::vector<Case> cases = {
      {"available column", output, "OpenAI.ChatGPT", "1.2025.1.0", "1.2025.7.0"},
      {"another installed version", output, "OpenAI.ChatGPT", "1.2025.2", ""},
      {"up to date has no column",
       "Name Id Version Source\nChatGPT OpenAI.ChatGPT 1.2025.7 winget\n", "OpenAI.ChatGPT",
       "1.2025.7", ""},
      {"another id", output, "Anthropic.Claude", "1.2025.1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::WingetAvailableVersion(c.output, c.id, c.installed), c.want);
  }

  Fixture f;
  VersionChecker without(f.options);
  EXPECT_EQ(without.CheckChatGPTDesktop(kBg, "1.2025.1"), VersionStatus{});
  std::vector<std::string> rows;
  // Each row becomes one stub line, and trimming drops its CR.
  for (std::string_view row : core::Split(output, '\n')) {
    if (!row.empty()) rows.push_back("line:" + std::string(core::TrimSpace(row)));
  }
  f.Stub("winget", rows);
  VersionChecker with(f.options);
  EXPECT_EQ(with.CheckChatGPTDesktop(kBg, "1.2025.1"), VersionStatus{.Latest = "1.2025.7.0"});
  // The unknown marker "?" gets no answer, though winget offers one.
  EXPECT_EQ(with.CheckChatGPTDesktop(kBg, "?"), VersionStatus{});
}

// The Windows.Desktop dependency carries the given minimum; the Universal one, with minimum 1,
// sits beside it.
std::string Package(std::string fullName, std::string min) {
  return R"({"PackageFullName":")" + fullName +
         R"(","PlatformDependencies":[{"PlatformName":"Windows.Universal","MinVersion":1},)"
         R"({"PlatformName":"Windows.Desktop","MinVersion":)" +
         min + "}]}";
}

// A first product without SKUs comes before the one the checker asks for.
std::string Catalog(const std::vector<std::string>& packages) {
  std::string list;
  for (const auto& p : packages) list += (list.empty() ? "" : ",") + p;
  return R"({"Products":[{"ProductId":"OTHER","DisplaySkuAvailabilities":[]},)"
         R"({"ProductId":"9P6K58THS811","DisplaySkuAvailabilities":[{"Sku":{"Properties":{"Packages":[)" +
         list + "]}}}]}]}";
}

TEST(DesktopTest, StoreCatalogCountsOnlyPackagesThatRunHere) {
  // os packs 10 at bit 48 and 22631 at bit 16. fits is 10 alone, which is below os, while the
  // 26100 in tooNew puts its minimum above os.
  constexpr std::uint64_t os = (10ULL << 48) | (22631ULL << 16);
  const std::string fits = std::to_string(10ULL << 48);
  const std::string tooNew = std::to_string((10ULL << 48) | (26100ULL << 16));
  struct Case {
    std::string name;
    std::vector<std::string> packages;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"greatest counting version",
       {Package("AnthropicPBC.Claude_0.12.3.0_x64__fnn82j28hfe8t", fits),
        Package("AnthropicPBC.Claude_0.12.10.0_x64__fnn82j28hfe8t", fits),
        Package("AnthropicPBC.Claude_0.13.0.0_arm64__fnn82j28hfe8t", fits),
        Package("AnthropicPBC.Claude_0.14.0.0_x64_res_fnn82j28hfe8t", fits),
        Package("AnthropicPBC.Claude_0.15.0.0_x64__fnn82j28hfe8t", tooNew),
        Package("AnthropicPBC.Claude_0.16.0.0_x64__fnn82j28hfe8t", "0"),
        Package("Other.App_0.17.0.0_x64__fnn82j28hfe8t", fits)},
       "0.12.10.0"},
      {"nothing counts", {Package("AnthropicPBC.Claude_0.13.0.0_arm64__fnn82j28hfe8t", fits)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::ClaudeStoreCatalogVersion(Catalog(c.packages), "x64", os), c.want);
  }
  EXPECT_EQ(detail::ClaudeStoreCatalogVersion("not json", "x64", os), "");

  Fixture f;
  std::string market = "US";
  // Overrides the market, processor and OS version the checker would otherwise read from the
  // system.
  f.options.storeSystem = [&] { return StoreSystem{market, "x64", os}; };
  f.relay.Handle("GET", "/store/v7.0/products", [&](const auto& req) {
    EXPECT_EQ(req.query, "bigIds=9P6K58THS811&languages=en-us&market=US");
    return FakeRelay::Reply{
        .body = Catalog({Package("AnthropicPBC.Claude_0.12.3.0_x64__fnn82j28hfe8t", fits)})};
  });
  VersionChecker checker(f.options);
  // Equal versions are up to date; an install kind other than "store" is not checked.
  EXPECT_EQ(checker.CheckClaudeDesktop(kBg, "store", "0.12.3"), VersionStatus{.UpToDate = true});
  EXPECT_EQ(checker.CheckClaudeDesktop(kBg, "other", "0.12.3"), VersionStatus{});
  // A three-letter market is not sent: only one hit in all, so neither it nor the "other" kind
  // made a request.
  market = "USA";
  VersionChecker region(f.options);
  EXPECT_EQ(region.CheckClaudeDesktop(kBg, "store", "0.12.2"), VersionStatus{});
  EXPECT_EQ(f.Hits("/store/v7.0/products"), 1u);
}

// Without a stand-in the Store is asked with this computer's own region, processor and Windows
// version (under Wine: the prefix's region and x64); a system without the Store is not asked.
TEST(DesktopTest, TheStoreIsAskedWithThisSystemsOwnFacts) {
  Fixture f;
  std::string query;
  f.relay.Handle("GET", "/store/v7.0/products", [&](const auto& req) {
    query = req.query;
    const std::string fits = "1";  // runs on any Windows version
    // Both processors are offered the same version, so either machine gets up to date.
    return FakeRelay::Reply{
        .body = Catalog({Package("AnthropicPBC.Claude_0.12.3.0_x64__fnn82j28hfe8t", fits),
                         Package("AnthropicPBC.Claude_0.12.3.0_arm64__fnn82j28hfe8t", fits)})};
  });
  VersionChecker checker(f.options);
  const VersionStatus status = checker.CheckClaudeDesktop(kBg, "store", "0.12.3");
  if (platform::ThisSystem() != platform::System::kWindows) {
    EXPECT_EQ(status, VersionStatus{});
    EXPECT_EQ(f.Hits("/store/v7.0/products"), 0u);
    return;
  }
  EXPECT_EQ(status, VersionStatus{.UpToDate = true});
  const std::string asked = "bigIds=9P6K58THS811&languages=en-us&market=";
  EXPECT_THAT(query, ::testing::StartsWith(asked));
  // market is the last query parameter, so two extra characters mean a two-letter region.
  EXPECT_EQ(query.size(), asked.size() + 2) << "a two-letter region";
}

// Package installs offer registry.latestVersion and git installs their tag as written; an error
// key, even a null one, another kind or non-JSON gives nothing.
TEST(OpenClawStatusTest, ReadsTheOfferedVersion) {
  struct Case {
    std::string name, output, want;
  };
  const std::vector<Case> cases = {
      {"package", R"({"update":{"installKind":"package","registry":{"latestVersion":"2.0.0"}}})",
       "2.0.0"},
      {"git", R"({"update":{"installKind":"git","git":{"preferredTarget":{"tag":"v2.1.0"}}}})",
       "v2.1.0"},
      {"update error",
       R"({"update":{"error":null,"installKind":"package","registry":{"latestVersion":"2.0.0"}}})",
       ""},
      {"registry error",
       R"({"update":{"installKind":"package","registry":{"error":"offline","latestVersion":"2.0.0"}}})",
       ""},
      {"other kind", R"({"update":{"installKind":"docker"}})", ""},
      {"not json", R"(update: {"installKind":"package"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::OpenClawStatusVersion(c.output), c.want);
  }
}

}  // namespace
}  // namespace quorvex::versions
