/*
 * Tests the launch helpers against a World of fake facilities. A table first checks which target
 * DesktopLaunchTarget picks for each client and that CanLaunchDesktop agrees with it.
 * LaunchDesktop is then checked for the shell handoff, a client without a target, a context ended
 * before or during the package listing, and a refusing shell. OpenDesktopUninstall is checked for
 * which clients open the installed-applications page and which are refused. Each case builds its
 * own World, so registrations and recorded shell targets never carry over between cases.
 */
#include "desktop/launch.h"

#include <gtest/gtest.h>

#include "desktop/world_test.h"

namespace quorvex::desktop {
namespace {

using namespace testing;

// A ChatGPT-family package full name. The cases expect its launch entry to keep the name before
// the version and the publisher part after the double underscore, joined as
// "OpenAI.Codex_2p2nqsd0c76g0" with "!App" appended.
constexpr const char* kChatGPT = "OpenAI.Codex_1.2.3.0_x64__2p2nqsd0c76g0";

// Each case lays out files or packages, then checks that the target matches and that
// CanLaunchDesktop gives a button exactly when that target is non-empty.
TEST(DesktopLaunchTarget, FollowsTheTargetTable) {
  struct Case {
    const char* name;
    const char* client;
    std::function<void(World&)> setUp;
    std::string want;  // a path below the machine's folder, or a shell entry
  };
  const Case cases[] = {
      {"codex without package", "codex",
       [](World& w) {
         // Codex executables exist in both program folders, yet the expected target is "". Codex
         // is launched only through its registered package, never from an unpackaged executable.
         w.known.programFiles = w.dir / "PF";
         w.Exe("PF/ChatGPT/ChatGPT.exe");
         w.Exe("Local/Programs/ChatGPT/ChatGPT.exe");
       },
       ""},
      {"codex package", "codex", [](World& w) { w.packages.Register(kChatGPT, "/apps/c"); },
       "shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App"},
      {"claude package beats unpackaged", "claude-desktop",
       [](World& w) {
         // The Claude-family package wins over an unpackaged claude.exe, and its entry ends in
         // "!Claude" rather than "!App".
         w.packages.Register("Claude_1.0.0.0_x64__pzs8sxrjxfjjc", "/apps/claude");
         w.Exe("Local/AnthropicClaude/claude.exe");
       },
       "shell:AppsFolder\\Claude_pzs8sxrjxfjjc!Claude"},
      {"claude store package uses the executable", "claude-desktop",
       [](World& w) {
         // The store-family Claude package gets no shell entry here, so the unpackaged executable
         // is the target.
         w.packages.Register("AnthropicPBC.Claude_1.0.0.0_x64__fnn82j28hfe8t", "/apps/claude");
         w.Exe("Local/AnthropicClaude/claude.exe");
       },
       "Local/AnthropicClaude/claude.exe"},
      {"claude in a program folder", "claude-desktop",
       [](World& w) { w.Exe("Local/Programs/Claude/Claude.exe"); },
       "Local/Programs/Claude/Claude.exe"},
      {"workbuddy second description", "workbuddy",
       [](World& w) { w.Exe("Local/Programs/WorkBuddy AI/WorkBuddy AI.exe"); },
       "Local/Programs/WorkBuddy AI/WorkBuddy AI.exe"},
      {"codebuddy", "codebuddy", [](World& w) { w.Exe("Local/CodeBuddy CN/CodeBuddy.exe"); },
       "Local/CodeBuddy CN/CodeBuddy.exe"},
      {"cline", "cline", [](World& w) { w.Exe("Local/Cline/cline-app.exe"); },
       "Local/Cline/cline-app.exe"},
      {"cherry studio", "cherry-studio",
       [](World& w) { w.Exe("Local/Programs/Cherry Studio/Cherry Studio.exe"); },
       "Local/Programs/Cherry Studio/Cherry Studio.exe"},
      {"deepseek", "deepseek-desktop",
       [](World& w) { w.Exe("Local/Programs/DeepSeek Harness/DeepSeek Harness.exe"); },
       "Local/Programs/DeepSeek Harness/DeepSeek Harness.exe"},
      {"not installed", "cline", [](World&) {}, ""},
      {"command-line client", "opencode", [](World& w) { w.Exe("Local/opencode/opencode.exe"); },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.setUp(w);
    // A relative expectation is resolved under the World's folder. A shell entry and "" are
    // compared as written.
    const std::string want =
        c.want.empty() || c.want.starts_with("shell:") ? c.want : w.Path(c.want);
    EXPECT_EQ(DesktopLaunchTarget(w.f, c.client), want);
    // An installation with version "?" and no path stands for one found by something other than
    // its executable. For it, the button must follow whether a target exists.
    EXPECT_EQ(CanLaunchDesktop(w.f, c.client, {.version = "?"}), !want.empty());
  }
}

// A launch button for an application found by its executable, or found otherwise where a launch
// target is found; never for one the detection did not find.
TEST(CanLaunchDesktop, NeedsTheApplicationFound) {
  World w;
  w.Exe("Local/Cline/cline-app.exe");
  const DesktopInstallation byPath{.path = w.Path("Local/Cline/cline-app.exe")};
  EXPECT_TRUE(CanLaunchDesktop(w.f, "cline", byPath));
  EXPECT_TRUE(CanLaunchDesktop(w.f, "cline", {.version = "1.0.0"}));
  // An empty installation means the detection found nothing, so there is no button even though
  // cline's executable is present.
  EXPECT_FALSE(CanLaunchDesktop(w.f, "cline", {})) << "not found, although a target exists";
  World none;
  EXPECT_FALSE(CanLaunchDesktop(none.f, "cline", {.version = "1.0.0"})) << "no target";
  // A known executable path is enough by itself, even in a World where no target can be found.
  EXPECT_TRUE(CanLaunchDesktop(none.f, "cline", byPath)) << "the executable itself";
}

// Packages whose listing ends the launch's context, as a user closing the window meanwhile.
class CancellingPackages final : public platform::Packages {
 public:
  // Packages whose RegisteredPackages ends the context and still returns the ChatGPT package, so
  // the target is found only after cancellation. The other lookups answer "".
  explicit CancellingPackages(core::CancelFunc cancel) : cancel_(std::move(cancel)) {}
  std::vector<std::string> RegisteredPackages() const override {
    cancel_();
    return {kChatGPT};
  }
  std::string PackageRootFolder(const std::string&) const override { return ""; }
  std::string StagedPackagePath(const std::string&) const override { return ""; }

 private:
  core::CancelFunc cancel_;
};

TEST(LaunchDesktop, StartsTheTargetOrSaysWhy) {
  World w;
  w.packages.Register(kChatGPT, "/apps/c");
  // The shell must have received exactly the AppsFolder entry, once.
  ASSERT_TRUE(LaunchDesktop(w.f, core::Context::Background(), "codex"));
  EXPECT_EQ(w.shell.Targets(),
            std::vector<std::string>{"shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App"});

  // cline is not installed in this World, so LaunchDesktop answers with its missing-entry text.
  auto missing = LaunchDesktop(w.f, core::Context::Background(), "cline");
  EXPECT_EQ(core::ErrorText(missing), "找不到桌面应用的启动入口，请重新检测");

  // A context cancelled before the call must surface as ErrCanceled.
  auto [ended, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  EXPECT_TRUE(LaunchDesktop(w.f, ended, "codex").error().Is(core::ErrCanceled));

  auto [during, cancelDuring] = core::Context::WithCancel(core::Context::Background());
  CancellingPackages cancelling(cancelDuring);
  // Facilities is rebuilt field by field from the World's, so that only the package listing is
  // swapped for the cancelling one.
  Facilities f = w.f;
  Facilities withCancel{.registry = f.registry,
                        .packages = cancelling,
                        .env = f.env,
                        .folders = f.folders,
                        .knownFolders = f.knownFolders,
                        .shortcuts = f.shortcuts,
                        .services = f.services,
                        .shell = f.shell,
                        .appsPage = f.appsPage,
                        .installedApps = f.installedApps,
                        .fs = f.fs,
                        .clock = f.clock};
  // Cancellation during the listing is not reported as ErrCanceled. The result carries the same
  // text as a failing shell.
  auto late = LaunchDesktop(withCancel, during, "codex");
  EXPECT_EQ(core::ErrorText(late), "系统未能打开桌面应用，请从系统菜单打开");
  EXPECT_FALSE(late.error().Is(core::ErrCanceled));

  // With the shell failing, the error text is the same. Targets still holds only the first launch,
  // as the size check asserts.
  w.shell.Fail(core::Error("ShellExecute failed"));
  EXPECT_EQ(core::ErrorText(LaunchDesktop(w.f, core::Context::Background(), "codex")),
            "系统未能打开桌面应用，请从系统菜单打开");
  EXPECT_EQ(w.shell.Targets().size(), 1u);
}

// Desktop clients with an empty option open the page once and never touch the shell. Command-line
// clients get the no-uninstall-entry text, and any non-empty option gets the not-found text
// without opening the page.
TEST(OpenDesktopUninstall, OpensTheInstalledAppsPageForDesktopClients) {
  struct Case {
    const char* client;
    const char* option;
    std::string wantError;
  };
  const Case cases[] = {
      {"cline", "", ""},
      {"codex", "", ""},
      {"codebuddy", "", ""},
      {"workbuddy", "", ""},
      {"cherry-studio", "", ""},
      {"claude-desktop", "", ""},
      {"deepseek-desktop", "", ""},
      {"opencode", "", "该智能体没有桌面版卸载入口"},
      {"claude-code", "", "该智能体没有桌面版卸载入口"},
      {"codex", "msix", "找不到该应用，请重新检测"},
      {"opencode", "x", "找不到该应用，请重新检测"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.client) + "/" + c.option);
    World w;
    auto got = OpenDesktopUninstall(w.f, core::Context::Background(), c.client, c.option);
    EXPECT_EQ(core::ErrorText(got), c.wantError);
    EXPECT_EQ(w.appsPage.Opened(), c.wantError.empty() ? 1 : 0);
    EXPECT_EQ(w.shell.Targets(), std::vector<std::string>{});
  }
  World w;
  const core::Error refused("no handler");
  // A failure of the page itself is returned with the page's error as its cause, checked through
  // Is.
  w.appsPage.Fail(refused);
  EXPECT_TRUE(
      OpenDesktopUninstall(w.f, core::Context::Background(), "codex", "").error().Is(refused));
}

}  // namespace
}  // namespace quorvex::desktop
