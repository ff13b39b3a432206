#include "agents/chatgpt_package.h"

#include <gtest/gtest.h>

#include "agents/agent.h"
#include "platform/fake/environment.h"
#include "platform/fake/process.h"
#include "proc/proc.h"
#include "testsupport/fake_clock.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRegistered = "OpenAI.Codex_26.1.2.0_x64__2p2nqsd0c76g0";
constexpr std::string_view kStaged = "OpenAI.Codex_26.2.0.0_x64__2p2nqsd0c76g0";

TEST(MSIXVersionTest, AcceptsOnlyFourCanonicalNumbers) {
  struct Case {
    std::string text;
    std::optional<MSIXVersion> want;
  };
  const std::vector<Case> cases = {
      {"1.2.10.0", MSIXVersion{1, 2, 10, 0}},
      {"0.0.0.0", MSIXVersion{0, 0, 0, 0}},
      {"65535.1.2.3", MSIXVersion{65535, 1, 2, 3}},
      {"1.02.3.4", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.70000", std::nullopt},
      {"1.2.3.65536", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1.2.+3.4", std::nullopt},
      {"1.2.-3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(msixVersion(c.text), c.want);
  }
}

TEST(NewestChatGPTPackageTest, PicksTheHighestVersionOfTheFamily) {
  struct Case {
    std::string name;
    std::vector<std::string> names;
    ChatGPTPackage want;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"numeric, not text, order",
       {"OpenAI.Codex_1.2.9.0_x64__2p2nqsd0c76g0", "OpenAI.Codex_1.2.10.0_arm64__2p2nqsd0c76g0"},
       {"OpenAI.Codex_1.2.10.0_arm64__2p2nqsd0c76g0", "1.2.10.0", "arm64"}},
      {"letter case of name and publisher ignored",
       {"openai.codex_1.0.0.0_x64__2P2NQSD0C76G0"},
       {"openai.codex_1.0.0.0_x64__2P2NQSD0C76G0", "1.0.0.0", "x64"}},
      {"equal versions: the earlier stays",
       {"OpenAI.Codex_1.0.0.0_x64__2p2nqsd0c76g0", "OpenAI.Codex_1.0.0.0_arm64__2p2nqsd0c76g0"},
       {"OpenAI.Codex_1.0.0.0_x64__2p2nqsd0c76g0", "1.0.0.0", "x64"}},
      {"what does not count",
       {"OpenAI.Codex_9.0.0.0_x86__2p2nqsd0c76g0", "OpenAI.Codex_9.0.0.0_neutral__2p2nqsd0c76g0",
        "OpenAI.Codex_9.0.0.0_x64_split.scale-100_2p2nqsd0c76g0",
        "OpenAI.Codex_9.0.0_x64__2p2nqsd0c76g0", "OpenAI.Codex_9.0.0.0_x64__otherpublisher",
        "OpenAI.CodexBeta_9.0.0.0_x64__2p2nqsd0c76g0", "OpenAI.Codex_9.0.0.0_x64_2p2nqsd0c76g0",
        "OpenAI.Codex_1.0.0.1_x64__2p2nqsd0c76g0"},
       {"OpenAI.Codex_1.0.0.1_x64__2p2nqsd0c76g0", "1.0.0.1", "x64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newestChatGPTPackage(c.names), c.want);
  }
}

TEST(ChatGPTRegisterCommandTest, QuotesOnlyAnExactChatGPTFullName) {
  EXPECT_EQ(chatGPTRegisterCommand(kStaged, false).value_or("<refused>"),
            "$ProgressPreference = 'SilentlyContinue'; Add-AppxPackage -ErrorAction Stop -Register "
            "-MainPackage 'OpenAI.Codex_26.2.0.0_x64__2p2nqsd0c76g0'");
  EXPECT_EQ(chatGPTRegisterCommand("OpenAI.Codex_26.2.0.0_arm64__2p2nqsd0c76g0", true)
                .value_or("<refused>"),
            "$ProgressPreference = 'SilentlyContinue'; Add-AppxPackage -ErrorAction Stop -Register "
            "-MainPackage 'OpenAI.Codex_26.2.0.0_arm64__2p2nqsd0c76g0' "
            "-ForceTargetApplicationShutdown");
  for (std::string_view name : {
           "OpenAI.Codex_26.2.0.0_x64__2p2nqsd0c76g0'; Remove-Item -Recurse C:\\; '",
           "OpenAI.Codex_26.2.0.0'_x64__2p2nqsd0c76g0",
           "OpenAI.Codex_26.2.0.0_x64__2p2nqsd0c76g0 -Verbose",
           "openai.codex_26.2.0.0_x64__2p2nqsd0c76g0",
           "OpenAI.Codex_26.2.0.0_x86__2p2nqsd0c76g0",
           "OpenAI.Codex_26.2.0.0_x64_res_2p2nqsd0c76g0",
           "OpenAI.Codex_26.02.0.0_x64__2p2nqsd0c76g0",
           "",
       }) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(chatGPTRegisterCommand(name, false));
  }
}

class RegisterTest : public ::testing::Test {
 protected:
  RegisterTest()
      : tools(env, folders, processes, clock, platform::SystemProgramConvention()),
        packages(System(), tools, clock) {}

  PackageSystem System() {
    return {.registeredPackages = [this] { return registered; },
            .stagedPackagePath =
                [this](std::string_view name) {
                  return name == kStaged || name == kRegistered
                             ? std::string("C:/Program Files/WindowsApps/") + std::string(name)
                             : std::string();
                },
            .systemFolder = [] { return core::Result<fs::path>(fs::path("/windows/system32")); }};
  }

  platform::fake::FakeEnvironment env{{{"PATH", "/somewhere/else"}}};
  platform::fake::FakeFolders folders{"/home/ana"};
  platform::fake::FakeProcesses processes;
  testsupport::FakeClock clock;
  std::vector<std::string> registered = {std::string(kRegistered)};
  proc::Tools tools;
  ChatGPTPackages packages;
};

TEST_F(RegisterTest, LookupsFollowTheRegisteredPackage) {
  EXPECT_EQ(packages.CodexDesktopVersion(), "26.1.2.0");
  EXPECT_EQ(packages.RegisteredPackageRoot(),
            "C:/Program Files/WindowsApps/" + std::string(kRegistered));
  EXPECT_EQ(packages.StagedPackage("26.2.0.0"), kStaged);
  EXPECT_EQ(packages.StagedPackage("26.3.0.0"), "") << "Windows knows no folder for it";
  EXPECT_EQ(packages.StagedPackage("26.2.0"), "");
  EXPECT_EQ(packages.appxPackagePath(""), "");
  registered.clear();
  EXPECT_EQ(packages.CodexDesktopVersion(), "");
  EXPECT_EQ(packages.RegisteredPackageRoot(), "");
  EXPECT_EQ(packages.StagedPackage("26.2.0.0"), "");
}

TEST_F(RegisterTest, RunsTheSystemPowerShellByItsFullPath) {
  ASSERT_TRUE(packages.RegisterStagedPackage(core::Context::Background(), "26.2.0.0", true));
  const auto runs = processes.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, fs::path("/windows/system32/WindowsPowerShell/v1.0/powershell.exe"));
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-Command",
                                      *chatGPTRegisterCommand(kStaged, true)}));
  EXPECT_TRUE(runs[0].mergeOutput);

  // Nothing staged for the version: nothing to run, no error.
  ASSERT_TRUE(packages.RegisterStagedPackage(core::Context::Background(), "26.3.0.0", false));
  EXPECT_EQ(processes.Runs().size(), 1u);
}

TEST_F(RegisterTest, FailuresAreToldInTheirOrder) {
  struct Case {
    std::string name;
    int code;
    std::string output;
    bool cancelled = false;
    std::string want;
    const core::Error* sentinel = nullptr;
  };
  const std::vector<Case> cases = {
      {"exit 0 whatever the output", 0, "error 0x80073D02", false, ""},
      {"cancelled first", 1, "0x80073D02", true, core::ErrCanceled.Text(), &core::ErrCanceled},
      {"in use, lower case, among other codes", 1, "HRESULT 0x80070005 then 0x80073d02", false,
       errDesktopStillRunning.Text(), &errDesktopStillRunning},
      {"access denied", 1, "Deployment failed with HRESULT: 0x80070005, access denied", false,
       errChatGPTRegisterDenied.Text(), &errChatGPTRegisterDenied},
      {"another code, upper case", 1, "failed: 0x80073cf3 and 0x80070005", false,
       "Windows 未能注册 ChatGPT 暂存包（0X80073CF3）"},
      {"no code", 3, "Add-AppxPackage : not recognised", false,
       "无法执行 ChatGPT 暂存包注册（exit status 3）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    processes.SetHandler([&](const core::Context&, const platform::ProcessSpec&) {
      if (c.cancelled) cancel();
      return core::Result<platform::ProcessExit>(
          platform::ProcessExit{.code = c.code, .out = c.output});
    });
    auto result = packages.RegisterStagedPackage(ctx, "26.2.0.0", true);
    if (c.want.empty()) {
      EXPECT_TRUE(result);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), c.want);
    if (c.sentinel) {
      EXPECT_TRUE(result.error().Is(*c.sentinel));
    }
  }
}

TEST_F(RegisterTest, ATimeOutEndsTheRunWithTheDeadline) {
  processes.SetHandler([&](const core::Context& ctx, const platform::ProcessSpec&) {
    clock.Advance(std::chrono::seconds(121));
    EXPECT_TRUE(ctx.Done());
    return core::Result<platform::ProcessExit>(
        platform::ProcessExit{.code = 1, .killedBy = ctx.Err(), .out = "0x80073D02"});
  });
  auto result = packages.RegisterStagedPackage(core::Context::Background(), "26.2.0.0", false);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(core::ErrDeadlineExceeded));
}

}  // namespace
}  // namespace quorvex::agents
