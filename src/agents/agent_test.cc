#include "agents/agent.h"

#include <gtest/gtest.h>

#include "netx/url.h"

namespace quorvex::agents {
namespace {

using namespace detail;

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
  EXPECT_FALSE(core::Error(errDesktopStillRunning.Text()).Is(errDesktopStillRunning));
  EXPECT_EQ(errDesktopStillRunning.Text(), "应用仍在运行，请从系统托盘完全退出应用后再试");
}

}  // namespace
}  // namespace quorvex::agents
