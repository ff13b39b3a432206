/*
 * Unit tests with fake terminals and a fake environment: the environment filter case by case, the
 * launch Terminal records with and without the Node.js handling, and an Open failure passed back
 * as it is.
 */
#include "launch/launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/environment.h"
#include "platform/fake/terminal.h"

namespace quorvex::launch {
namespace {

using ::testing::ElementsAre;

TEST(InteractiveNodeEnvTest, DropsWhatMakesNodeToolsNonInteractive) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // The last two cases cover the edges: names that differ only in case are still dropped, while
  // "CIRCLE" survives because only the whole name CI matches, and a bare "CI" with no '=' is
  // dropped.
  const std::vector<Case> cases = {
      {"FORCE_COLOR keeps colour",
       {"CI=1", "NO_COLOR=1", "FORCE_COLOR=1", "A=b"},
       {"FORCE_COLOR=1", "A=b"}},
      {"without FORCE_COLOR only CI goes", {"CI=1", "NO_COLOR=1", "A=b"}, {"NO_COLOR=1", "A=b"}},
      {"names without regard to case",
       {"ci=true", "no_color=", "Force_Color=0", "CIRCLE=1"},
       {"Force_Color=0", "CIRCLE=1"}},
      {"an entry without =", {"CI", "PATH=/bin"}, {"PATH=/bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::InteractiveNodeEnv(c.in), c.out);
  }
}

TEST(TerminalTest, ANodeToolGetsANamedTabAndItsOwnEnvironment) {
  platform::fake::FakeTerminals terminals;
  platform::fake::FakeEnvironment env({{"CI", "1"}, {"PATH", "/usr/bin"}});

  // The fake keeps launches in call order, so index 0 is the plain command and index 1 the Node.js
  // tool.
  ASSERT_TRUE(Terminal(terminals, env, "/w", "/bin/codex", "Codex", false));
  ASSERT_TRUE(Terminal(terminals, env, "/w", "/bin/openclaw", "OpenClaw", true));
  ASSERT_EQ(terminals.launches.size(), 2u);
  EXPECT_FALSE(terminals.launches[0].env);
  EXPECT_FALSE(terminals.launches[0].namedTab);
  ASSERT_TRUE(terminals.launches[1].env);
  // Of the fake environment's two variables only PATH remains, because CI is filtered out.
  EXPECT_THAT(*terminals.launches[1].env, ElementsAre("PATH=/usr/bin"));
  EXPECT_TRUE(terminals.launches[1].namedTab);
  EXPECT_EQ(terminals.launches[1].title, "OpenClaw");
}

TEST(TerminalTest, AStartFailureIsReturnedUnchanged) {
  platform::fake::FakeTerminals terminals;
  const core::Error failure("no terminal");
  // With a failure set, the fake's Open returns it, and Is shows Terminal passed that same error
  // back.
  terminals.failure = failure;
  platform::fake::FakeEnvironment env;
  const core::Status started = Terminal(terminals, env, "/w", "/bin/codex", "Codex", false);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().Is(failure));
}

}  // namespace
}  // namespace quorvex::launch
