/*
 * Table-driven unit tests for package helpers: how firstVersion picks a version out of tool
 * output, the shape of RelayAPIOrigin, the identity of errDesktopStillRunning, and the rules
 * VersionCheckable and ClosedBeforeUpgrade apply to an Info and a Detection. The tests share no
 * state.
 */
#include "agents/agent.h"

#include <gtest/gtest.h>

#include "netx/url.h"

namespace quorvex::agents {
namespace {

using namespace detail;

// The table pins the rules: only the first version in the output counts, so a later line's version
// is ignored; a leading "v" is dropped; a two-part number such as "0.15" counts but a lone "10"
// does not; a pre-release suffix is kept; output without a version gives an empty string.
TEST(FirstVersionTest, TakesTheFirstVersionLikeRun) {
  struct Case {
    std::string output;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"codex-cli 0.46.0", "0.46.0"},
      {"2.0.14 (Claude Code)", "2.0.14"},
      {"v1.2.3-beta.4+build", "1.2.3-beta.4"},
      {"grok 1.0.0-rc.1 (4f2a9c1)\n", "1.0.0-rc.1"},
      {"opencode v0.15", "0.15"},
      {"Hermes Agent v2.1.0\nPython 3.11.4", "2.1.0"},
      {"node 22.3.0+linux.x64", "22.3.0+linux.x64"},
      {"pi: version unknown", ""},
      {"build 10", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(firstVersion(c.output), c.want) << c.output;
}

TEST(RelayOriginTest, IsAnHttpsOriginWhoseHostDecidesOurs) {
  const std::string_view origin = RelayAPIOrigin();
  ASSERT_FALSE(origin.empty());
  // ChatURL in buddy.cc appends paths straight to this origin, so a trailing slash would double
  // the slash.
  EXPECT_NE(origin.back(), '/');
  auto url = netx::ParseURL(origin);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->path, "");
  EXPECT_FALSE(url->Hostname().empty());
}

TEST(DesktopStillRunningTest, IsOneValueWithTheUsersText) {
  const core::Error wrapped = core::Error::Wrap("restart: x", {errDesktopStillRunning});
  EXPECT_TRUE(wrapped.Is(errDesktopStillRunning));
  // Is goes by the error's identity, not its text: Wrap keeps the identity under a prefix, while a
  // new Error with the same text is a different error.
  EXPECT_FALSE(core::Error(errDesktopStillRunning.Text()).Is(errDesktopStillRunning));
  // Pins the exact text shown to users.
  EXPECT_EQ(errDesktopStillRunning.Text(), "应用仍在运行，请从系统托盘完全退出应用后再试");
}

// Which clients the version checks may look up, and which are closed before their upgrade: what
// the checks compare against must be known, and only a desktop application installed as one (not
// through a store) is closed.
TEST(DetectionRulesTest, TellWhatTheChecksAndTheUpgradeMayDo) {
  const Info tool{.ID = "opencode"};
  const Info claudeDesktop{.ID = "claude-desktop", .DesktopVersion = true};
  const Info codex{.ID = "codex", .ChatGPTDesktop = true};
  const Detection installed{.Installed = true, .Version = "1.2.3", .Method = "npm"};
  // upgradable is an input handed to VersionCheckable; checkable and closed are the expected
  // results, and closed defaults to false.
  struct Case {
    std::string name;
    Info info;
    Detection found;
    bool upgradable;
    bool checkable;
    bool closed = false;
  };
  Detection noVersion = installed;
  noVersion.Version = "";
  const Detection desktop{.Installed = true, .Method = "desktop", .Desktop = "1.0.0"};
  Detection store = desktop;
  store.Method = "store";
  Detection absent = desktop;
  absent.Installed = false;
  const Detection chatgpt{.Installed = true, .Desktop = "26.1.2.0"};
  Detection chatgptUnknown = chatgpt;
  chatgptUnknown.Desktop = "?";
  // A store install is checkable but not closed; a ChatGPTDesktop client is checkable only with a
  // known desktop version, "?" counting as unknown; a Method of "desktop" on an Info without
  // DesktopVersion is neither.
  const std::vector<Case> cases = {
      {"an upgradable tool with its version", tool, installed, true, true},
      {"a tool no step upgrades", tool, installed, false, false},
      {"a tool found without a version", tool, noVersion, true, false},
      {"a tool not installed", tool, Detection{.Version = "1.2.3"}, true, false},
      {"a desktop application installed as one", claudeDesktop, desktop, false, true, true},
      {"a desktop application from the store", claudeDesktop, store, false, true},
      {"a desktop application not installed", claudeDesktop, absent, true, false},
      {"the ChatGPT application's known version", codex, chatgpt, false, true},
      {"the ChatGPT application without a version", codex, chatgptUnknown, false, false},
      {"a tool installed as \"desktop\"", tool, desktop, false, false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels every failure in the loop with the row's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VersionCheckable(c.info, c.found, c.upgradable), c.checkable);
    EXPECT_EQ(ClosedBeforeUpgrade(c.info, c.found), c.closed);
  }
}

}  // namespace
}  // namespace quorvex::agents
