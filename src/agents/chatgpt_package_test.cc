#include "agents/chatgpt_package.h"

#include <gtest/gtest.h>

#include "agents/agent.h"
#include "agents/codex.h"
#include "desktop/facilities.h"
#include "platform/fake/environment.h"
#include "platform/fake/packages.h"
#include "platform/fake/process.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "proc/proc.h"
#include "testsupport/fake_clock.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRegistered = "OpenAI.Codex_26.1.2.0_x64__2p2nqsd0c76g0";
constexpr std::string_view kStaged = "OpenAI.Codex_26.2.0.0_x64__2p2nqsd0c76g0";

// The newest registered package, as Detect and the registration see it.
TEST(ChatGPTPackagesTest, TheNewestRegisteredPackageCounts) {
  struct Case {
    std::string name;
    std::vector<std::string> registered;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"numeric, not text, order",
       {"OpenAI.Codex_1.2.9.0_x64__2p2nqsd0c76g0", "OpenAI.Codex_1.2.10.0_arm64__2p2nqsd0c76g0"},
       "1.2.10.0"},
      {"letter case of name and publisher ignored",
       {"openai.codex_1.0.0.0_x64__2P2NQSD0C76G0"},
       "1.0.0.0"},
      {"what does not count",
       {"OpenAI.Codex_9.0.0.0_x86__2p2nqsd0c76g0", "OpenAI.Codex_9.0.0.0_neutral__2p2nqsd0c76g0",
        "OpenAI.Codex_9.0.0.0_x64_split.scale-100_2p2nqsd0c76g0",
        "OpenAI.Codex_9.0.0_x64__2p2nqsd0c76g0", "OpenAI.Codex_9.02.0.0_x64__2p2nqsd0c76g0",
        "OpenAI.Codex_9.0.0.70000_x64__2p2nqsd0c76g0", "OpenAI.Codex_9.0.0.0_x64__otherpublisher",
        "OpenAI.CodexBeta_9.0.0.0_x64__2p2nqsd0c76g0", "OpenAI.Codex_9.0.0.0_x64_2p2nqsd0c76g0",
        "OpenAI.Codex_1.0.0.1_x64__2p2nqsd0c76g0"},
       "1.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakePackages system;
    for (const std::string& name : c.registered) system.Register(name, "C:/apps/" + name);
    testsupport::FakeClock clock;
    // Version lookups never touch the system folder, the tools or the clock, so the current tools
    // serve here.
    const ChatGPTPackages packages(system, "C:/Windows/System32", proc::CurrentTools(), clock);
    EXPECT_EQ(packages.CodexDesktopVersion(), c.version);
  }
}

TEST(ChatGPTRegisterCommandTest, QuotesOnlyAnExactChatGPTFullName) {
  EXPECT_EQ(detail::chatGPTRegisterCommand(kStaged, false).value_or("<refused>"),
            "$ProgressPreference = 'SilentlyContinue'; Add-AppxPackage -ErrorAction Stop -Register "
            "-MainPackage 'OpenAI.Codex_26.2.0.0_x64__2p2nqsd0c76g0'");
  EXPECT_EQ(detail::chatGPTRegisterCommand("OpenAI.Codex_26.2.0.0_arm64__2p2nqsd0c76g0", true)
                .value_or("<refused>"),
            "$ProgressPreference = 'SilentlyContinue'; Add-AppxPackage -ErrorAction Stop -Register "
            "-MainPackage 'OpenAI.Codex_26.2.0.0_arm64__2p2nqsd0c76g0' "
            "-ForceTargetApplicationShutdown");
  // Each refused name breaks the exact form. The cases are a quote that would end the PowerShell
  // string, a trailing argument, a lower-case name (the lookups ignore case but the command does
  // not), x86, a resource id, a leading zero, and an empty name.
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
    EXPECT_FALSE(detail::chatGPTRegisterCommand(name, false));
  }
}

class RegisterTest : public ::testing::Test {
 protected:
  // The tools get a PATH that points elsewhere, so a powershell.exe found through PATH would show
  // up as a different program in the recorded run.
  RegisterTest()
      : tools(env, folders, processes, clock, platform::SystemProgramConvention()),
        packages(system, "/windows/system32", tools, clock) {
    system.Register(std::string(kRegistered), Folder(kRegistered));
    system.Stage(std::string(kStaged), Folder(kStaged));
  }

  static std::string Folder(std::string_view name) {
    return "C:/Program Files/WindowsApps/" + std::string(name);
  }

  platform::fake::FakeEnvironment env{{{"PATH", "/somewhere/else"}}};
  platform::fake::FakeFolders folders{"/home/ana"};
  platform::fake::FakeProcesses processes;
  testsupport::FakeClock clock;
  platform::fake::FakePackages system;
  proc::Tools tools;
  ChatGPTPackages packages;
};

TEST_F(RegisterTest, LookupsFollowTheRegisteredPackage) {
  EXPECT_EQ(packages.CodexDesktopVersion(), "26.1.2.0");
  EXPECT_EQ(packages.chatGPTRegisteredPackageRoot(), Folder(kRegistered));
  EXPECT_EQ(packages.appxPackagePath(""), "");
  struct Case {
    std::string version;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"26.2.0.0", std::string(kStaged)},
      {"26.3.0.0", ""},  // Windows knows no folder for it
      {"26.02.0.0", ""},
      {"26.2.0", ""},
      {"26.2.0.70000", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(packages.ChatGPTStagedPackage(c.version), c.want);
  }

  // Staged for another architecture than the registered one: not this machine's upgrade.
  platform::fake::FakePackages arm;
  arm.Register("OpenAI.Codex_26.1.2.0_arm64__2p2nqsd0c76g0", "C:/arm");
  arm.Stage(std::string(kStaged), Folder(kStaged));
  EXPECT_EQ(
      ChatGPTPackages(arm, "/windows/system32", tools, clock).ChatGPTStagedPackage("26.2.0.0"), "");
  // With nothing registered there is no architecture to build a staged name from, so even a staged
  // version gives "".
  EXPECT_EQ(ChatGPTPackages(platform::fake::FakePackages(), "/w", tools, clock)
                .ChatGPTStagedPackage("26.2.0.0"),
            "");
}

TEST_F(RegisterTest, WithoutASystemFolderNothingRuns) {
  const ChatGPTPackages noWindows(system, "", tools, clock);
  // Something is staged, so the missing system folder is an error, and it is caught before any
  // process starts.
  EXPECT_FALSE(
      noWindows.RegisterChatGPTStagedPackage(core::Context::Background(), "26.2.0.0", false));
  EXPECT_TRUE(processes.Runs().empty());
}

TEST_F(RegisterTest, RunsTheSystemPowerShellByItsFullPath) {
  ASSERT_TRUE(packages.RegisterChatGPTStagedPackage(core::Context::Background(), "26.2.0.0", true));
  const auto runs = processes.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, fs::path("/windows/system32/WindowsPowerShell/v1.0/powershell.exe"));
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-Command",
                                      *detail::chatGPTRegisterCommand(kStaged, true)}));
  // Merged output lets a code written to either stream reach chatGPTRegisterFailure.
  EXPECT_TRUE(runs[0].mergeOutput);

  // Nothing staged for the version: nothing to run, no error.
  ASSERT_TRUE(
      packages.RegisterChatGPTStagedPackage(core::Context::Background(), "26.3.0.0", false));
  // The count is still one, so nothing new ran.
  EXPECT_EQ(processes.Runs().size(), 1u);
}

// The Codex adapter of the machine's own facilities registers its packages through this
// system's own PowerShell (in System32 on Windows); a system without one runs nothing.
TEST_F(RegisterTest, TheCodexAdapterRegistersThroughTheSystemsOwnPowerShell) {
  // The test uses the real host's system folder, so the expected outcome depends on whether this
  // platform has one; processes are still the fakes.
  const Codex codex(Deps{env, folders, tools, clock, platform::SystemFileSystem(), ""}, system,
                    desktop::SystemFacilities().systemFolder);
  const auto registered =
      codex.packages().RegisterChatGPTStagedPackage(core::Context::Background(), "26.2.0.0", false);
  const fs::path folder = platform::SystemFolder();
  if (folder.empty()) {
    EXPECT_FALSE(registered);
    EXPECT_TRUE(processes.Runs().empty());
    return;
  }
  ASSERT_TRUE(registered) << registered.error().Text();
  const auto runs = processes.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, folder / "WindowsPowerShell" / "v1.0" / "powershell.exe");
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
  // The cases follow chatGPTRegisterFailure's order. A cancelled context beats the in-use code,
  // and the in-use code beats an earlier 0x80070005. The first code found wins over a later denied
  // one and is reported in upper case. The exit 0 case shows that output alone never makes a
  // failure.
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
      // Cancelling the parent during the run also ends the child context, so the failure reads as
      // ErrCanceled despite the in-use output.
      if (c.cancelled) cancel();
      return core::Result<platform::ProcessExit>(
          platform::ProcessExit{.code = c.code, .out = c.output});
    });
    auto result = packages.RegisterChatGPTStagedPackage(ctx, "26.2.0.0", true);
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
    // Moving the fake clock one second past the 120 s limit ends the child context during the run,
    // so ErrDeadlineExceeded outranks the in-use output.
    clock.Advance(std::chrono::seconds(121));
    EXPECT_TRUE(ctx.Done());
    return core::Result<platform::ProcessExit>(
        platform::ProcessExit{.code = 1, .killedBy = ctx.Err(), .out = "0x80073D02"});
  });
  auto result =
      packages.RegisterChatGPTStagedPackage(core::Context::Background(), "26.2.0.0", false);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(core::ErrDeadlineExceeded));
}

}  // namespace
}  // namespace quorvex::agents
