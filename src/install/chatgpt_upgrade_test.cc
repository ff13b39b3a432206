/*
 * Table tests of UpgradeChatGPTDesktop and ChatGPTDesktopPlan against Scripted, a fake machine
 * whose callbacks replay scripted versions and answers and append each action to a log. One
 * further test covers ChatGPTMachine over fake packages and a stub tool folder. Each case checks
 * both the result (or "error: " plus the text) and the exact log, so the order of closing,
 * running, registering and progress lines is fixed as well as the outcome. The fake clock advances
 * on every sleep, so the 15 s verification wait passes without real time.
 */
#include "install/chatgpt_upgrade.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "agents/agent.h"
#include "agents/chatgpt_package.h"
#include "platform/fake/packages.h"
#include "testsupport/fake_clock.h"
#include "testsupport/tool_folder.h"

namespace quorvex::install {
namespace {

using namespace std::chrono_literals;

// A Windows of the test's: the registered versions it reports in turn (the last one stays), a
// staged package, and the answers of its registrations.
struct Scripted {
  // Each version() call consumes the front entry, so the number of entries sets how many reads
  // happen before the version changes, as traced in the cases below.
  std::deque<std::string> versions;
  // When true, staged() returns a package name for any target.
  bool staged = false;
  // When false, steps() is empty, as if WinGet were not found.
  bool winget = true;
  // The WinGet run leaves a staged package behind.
  bool stagesOnRun = false;
  core::Status prepared;
  core::Status ran;
  // Each registerStaged call pops one answer; once the queue is empty, registration succeeds.
  std::deque<core::Status> registrations;
  // What happened, in order.
  std::vector<std::string> log;
  testsupport::FakeClock clock;

  // Each Sleep moves the fake clock by 250 ms, the same step Verify polls with.
  Scripted() { clock.AdvanceOnSleep(250ms); }

  std::string Version() {
    std::string v = versions.front();
    // The last entry is never popped, so it repeats for every later read.
    if (versions.size() > 1) versions.pop_front();
    return v;
  }
  ChatGPTDesktop Machine() {
    return {
        .version = [this] { return Version(); },
        .staged =
            [this](std::string_view target) {
              // The name is built from the target plus ".0", giving the four-part name the plan
              // test expects.
              return staged ? "OpenAI.Codex_" + std::string(target) + ".0_x64__2p2nqsd0c76g0"
                            : std::string();
            },
        .steps =
            [this](std::string_view registered) {
              // Like the real machine, there are no steps without a registered version.
              if (!winget || registered.empty()) return std::vector<install::Step>{};
              return std::vector<install::Step>{{.Label = "WinGet", .Display = "winget upgrade"}};
            },
        .registerStaged =
            [this](const core::Context&, std::string_view target, bool force) {
              log.push_back(std::string("register ") + std::string(target) +
                            (force ? " by force" : ""));
              core::Status answer = registrations.empty() ? core::Ok() : registrations.front();
              if (!registrations.empty()) registrations.pop_front();
              return answer;
            },
        .caller = Caller(),
        .clock = clock};
  }
  ChatGPTCaller Caller() {
    return {.prepare =
                [this](const core::Context&, bool force) {
                  log.push_back(force ? "close by force" : "close");
                  return prepared;
                },
            .run =
                [this](const core::Context&, const std::vector<install::Step>&) {
                  log.push_back("winget");
                  // With stagesOnRun, a run leaves a staged package behind; staged is never reset.
                  staged = staged || stagesOnRun;
                  return ran;
                },
            .line = [this](std::string text) { log.push_back("line " + text); }};
  }
};

struct Case {
  const char* name;
  std::function<void(Scripted&)> setup;
  bool force;
  std::string target;
  // Compared with the result collapsed to one string in the loop below.
  std::string want;  // the version, or "error: " and the text
  std::vector<std::string> log;
};

TEST(ChatGPTDesktopUpgrade, FollowsWindowsUntilItReportsTheTarget) {
  const core::Error denied = agents::errChatGPTRegisterDenied;
  const std::string verifying = "line 正在核对 Windows 注册的 ChatGPT 桌面版版本…";
  const std::string registering = "line 正在注册 Windows 已暂存的 ChatGPT 更新…";
  const std::string again = "line Windows 返回 0x80070005，正在重新注册已暂存的 ChatGPT 更新…";
  const Case cases[] = {
      {"a target already reached runs nothing",
       [](Scripted& s) { s.versions = {"26.102.1.0"}; },
       false,
       "26.101.1",
       "26.102.1.0",
       {}},
      {"a target of two parts",
       [](Scripted& s) { s.versions = {"26.100.1.0"}; },
       false,
       "26.101",
       "error: 无效的 ChatGPT 桌面版升级目标",
       {}},
      {"no WinGet and nothing staged",
       [](Scripted& s) {
         s.versions = {"26.100.1.0"};
         // Not staged and no steps: the upgrade fails before closing, so the log stays empty.
         s.winget = false;
       },
       false,
       "26.101.1",
       "error: 找不到可用的 ChatGPT 桌面版升级方式",
       {}},
      {"the application stays open",
       [](Scripted& s) {
         s.versions = {"26.100.1.0"};
         // prepare's error comes back unchanged, and nothing after closing runs.
         s.prepared = std::unexpected(core::Error("chatgpt_desktop_in_use"));
       },
       true,
       "26.101.1",
       "error: chatgpt_desktop_in_use",
       {"close by force"}},
      {"WinGet upgrades it",
       [](Scripted& s) {
         // Three reads: before anything, after closing and after the run. The third reaches the
         // target, so Verify never runs.
         s.versions = {"26.100.1.0", "26.100.1.0", "26.101.1.0"};
       },
       false,
       "26.101.1",
       "26.101.1.0",
       {"close", "winget"}},
      {"WinGet fails and nothing was staged",
       [](Scripted& s) {
         s.versions = {"26.100.1.0"};
         // The single version stays old and nothing gets staged, so the run's own error is
         // returned after closing and running.
         s.ran = std::unexpected(core::Error("winget: no applicable upgrade"));
       },
       false,
       "26.101.1",
       "error: winget: no applicable upgrade",
       {"close", "winget"}},
      {"WinGet ran but Windows never confirms",
       [](Scripted& s) { s.versions = {"26.100.1.0"}; },
       false,
       "26.101.1",
       "error: chatgpt_registration_pending",
       {"close", "winget", verifying}},
      {"WinGet ran and Windows confirms while polled",
       [](Scripted& s) {
         // Five reads: initial, after closing, after the run, Verify's first read, and the first
         // poll after one 250 ms sleep, which reaches the target.
         s.versions = {"26.100.1.0", "26.100.1.0", "26.100.1.0", "26.100.1.0", "26.101.1.0"};
       },
       false,
       "26.101.1",
       "26.101.1.0",
       {"close", "winget", verifying}},
      {"WinGet staged the package, which is then registered",
       [](Scripted& s) {
         // Three reads stay old. The run stages the package, so registration follows, and
         // Register's read, the fourth, reaches the target with no verifying line.
         s.versions = {"26.100.1.0", "26.100.1.0", "26.100.1.0", "26.101.1.0"};
         s.stagesOnRun = true;
       },
       false,
       "26.101.1",
       "26.101.1.0",
       {"close", "winget", registering, "register 26.101.1"}},
      {"a staged package denied once is registered again without force",
       [&](Scripted& s) {
         // Staged from the start, so no run happens. The reads before, after closing and after the
         // denied forced registration stay old; the unforced retry's read is the fourth and
         // reaches the target.
         s.versions = {"26.100.1.0", "26.100.1.0", "26.100.1.0", "26.101.1.0"};
         s.staged = true;
         s.registrations = {std::unexpected(denied)};
       },
       true,
       "26.101.1",
       "26.101.1.0",
       {"close by force", registering, "register 26.101.1 by force", again, "register 26.101.1"}},
      {"denied twice",
       [&](Scripted& s) {
         s.versions = {"26.100.1.0"};
         s.staged = true;
         // Only one retry is made, so the second denial's error is returned as it is.
         s.registrations = {std::unexpected(denied), std::unexpected(denied)};
       },
       false,
       "26.101.1",
       "error: " + denied.Text(),
       {"close", registering, "register 26.101.1", again, "register 26.101.1"}},
      {"the staged package is in use",
       [](Scripted& s) {
         s.versions = {"26.100.1.0"};
         s.staged = true;
         // errDesktopStillRunning surfaces as chatgpt_desktop_in_use, with no retry and no
         // verifying.
         s.registrations = {std::unexpected(agents::errDesktopStillRunning)};
       },
       false,
       "26.101.1",
       "error: chatgpt_desktop_in_use",
       {"close", registering, "register 26.101.1"}},
      {"registered, but Windows never reports it",
       [](Scripted& s) {
         s.versions = {"26.100.1.0"};
         // Registration succeeds but the version never changes, so Verify times out into
         // chatgpt_registration_pending.
         s.staged = true;
       },
       false,
       "26.101.1",
       "error: chatgpt_registration_pending",
       {"close", registering, "register 26.101.1", verifying}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Scripted per case keeps logs, queues and the clock from carrying over between cases.
    Scripted s;
    c.setup(s);
    auto got = UpgradeChatGPTDesktop(core::Context::Background(), s.Machine(), c.target, c.force);
    EXPECT_EQ(got ? *got : "error: " + got.error().Text(), c.want);
    EXPECT_EQ(s.log, c.log);
  }
}

TEST(ChatGPTDesktopUpgrade, ThePlanShowsTheStagedPackagesRegistrationElseWinGet) {
  Scripted s;
  s.versions = {"26.100.1.0"};
  s.staged = true;
  // A staged package of the target takes priority over the WinGet step.
  auto steps = ChatGPTDesktopPlan(s.Machine(), "26.101.1");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].Label, "注册 Windows 已暂存的 ChatGPT 更新");
  EXPECT_EQ(steps[0].Display,
            "Add-AppxPackage -Register -MainPackage OpenAI.Codex_26.101.1.0_x64__2p2nqsd0c76g0");
  s.staged = false;
  steps = ChatGPTDesktopPlan(s.Machine(), "26.101.1");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].Label, "WinGet");
  s.winget = false;
  EXPECT_TRUE(ChatGPTDesktopPlan(s.Machine(), "26.101.1").empty());
  // The plan calls only version, staged and steps, none of which log.
  EXPECT_TRUE(s.log.empty()) << "the plan only looks";
}

TEST(ChatGPTDesktopUpgrade, ThePollingEndsAfterFifteenSeconds) {
  Scripted s;
  s.versions = {"26.100.1.0"};
  s.staged = true;
  const core::TimePoint start = s.clock.Now();
  auto got = UpgradeChatGPTDesktop(core::Context::Background(), s.Machine(), "26.101.1", false);
  EXPECT_EQ(core::ErrorText(got), "chatgpt_registration_pending");
  // The clock moves only in 250 ms sleeps, and the loop stops once the 15 s wait is done, so the
  // elapsed time lands between 15 and 16 s.
  EXPECT_GE(s.clock.Now() - start, 15s);
  EXPECT_LT(s.clock.Now() - start, 16s);
}

TEST(ChatGPTDesktopUpgrade, ACancelDuringTheStepsIsCanceled) {
  Scripted s;
  s.versions = {"26.100.1.0"};
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  ChatGPTDesktop m = s.Machine();
  // The run cancels the context and returns its error. The upgrade must report that cancellation
  // rather than carry on to Verify.
  m.caller.run = [&](const core::Context& c, const std::vector<install::Step>&) -> core::Status {
    cancel();
    return std::unexpected(*c.Err());
  };
  auto got = UpgradeChatGPTDesktop(ctx, m, "26.101.1", false);
  EXPECT_TRUE(!got && got.error().Is(core::ErrCanceled)) << core::ErrorText(got);
}

// The machine over Windows' registered packages: their version, the staged package of the
// target, WinGet's upgrade once WinGet is found, and the caller's closing before anything runs.
TEST(ChatGPTMachine, ReadsTheRegisteredPackagesAndLooksWinGetUp) {
  // The folder supplies the tools and the clock; winget is found there only after Stub.
  testsupport::ToolFolder folder;
  platform::fake::FakePackages windows;
  std::vector<std::string> log;
  const auto machine = [&] {
    const agents::ChatGPTPackages packages(windows, "C:/Windows/System32", folder.tools,
                                           folder.clock);
    return ChatGPTMachine(
        packages, folder.tools, folder.clock,
        {.prepare = [&](const core::Context&, bool) -> core::Status {
           log.push_back("close");
           return std::unexpected(core::Error("kept open"));
         },
         .run = [&](const core::Context&, const std::vector<Step>&) { return core::Ok(); },
         .line = [&](std::string text) { log.push_back(std::move(text)); }});
  };
  const std::string target = "26.101.1.0";
  // With nothing registered, the version is "" and the plan is empty, because the steps need a
  // registered version and nothing is staged.
  EXPECT_EQ(machine().version(), "");
  EXPECT_THAT(ChatGPTDesktopPlan(machine(), target), ::testing::IsEmpty()) << "none registered";
  windows.Register("OpenAI.Codex_26.100.1.0_x64__2p2nqsd0c76g0", "C:/apps/old");
  EXPECT_EQ(machine().version(), "26.100.1.0");
  // A registered version alone is not enough: without winget in the folder, there are no steps.
  EXPECT_THAT(ChatGPTDesktopPlan(machine(), target), ::testing::IsEmpty()) << "no WinGet";
  folder.Stub("winget", {});
  EXPECT_THAT(ChatGPTDesktopPlan(machine(), target),
              ::testing::ElementsAre(detail::ChatGPTWindowsUpgradeStep()));
  // Staging the target's package replaces the WinGet step with the displayed registration.
  windows.Stage("OpenAI.Codex_26.101.1.0_x64__2p2nqsd0c76g0", "C:/apps/new");
  const std::vector<Step> staged = ChatGPTDesktopPlan(machine(), target);
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0].Display,
            "Add-AppxPackage -Register -MainPackage OpenAI.Codex_26.101.1.0_x64__2p2nqsd0c76g0");

  // prepare fails, so its error is returned as it is, and only "close" is logged, since no
  // progress line precedes closing.
  auto got = UpgradeChatGPTDesktop(core::Context::Background(), machine(), target, false);
  EXPECT_EQ(core::ErrorText(got), "kept open");
  EXPECT_EQ(log, std::vector<std::string>{"close"});
  // A two-part target is rejected before prepare runs.
  got = UpgradeChatGPTDesktop(core::Context::Background(), machine(), "26.101", false);
  EXPECT_TRUE(!got && got.error().Is(ErrInvalidChatGPTTarget)) << core::ErrorText(got);
}

}  // namespace
}  // namespace quorvex::install
