/*
 * Drives DesktopControl against ControlWorld's fake process table, clock, shell, services, package
 * registry and command runner. The cases cover which processes verify as the genuine application,
 * listing in the caller's session, polite stop, forced close, relaunch targets and upgrade
 * preparation, and check that the restart flag turns a concurrent call away at once. The daemon
 * cases judge the pid record against a fake process and capture the restart command's deadline,
 * program, folder and environment. Fake time lets the tests assert exact waits, such as the 3 s
 * upgrade check, and upper bounds on the stop and relaunch limits.
 */
#include "desktop/control.h"

#include <gtest/gtest.h>

#include "desktop/control_world_test.h"

namespace quorvex::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using platform::ProcessAccess;

// Each case puts one process with pid 1 in a fresh fake table and compares what
// VerifiedDesktopProcess returns; an empty VerifiedProcess means refused.
TEST(VerifiedDesktopProcess, TrustsOnlyTheGenuineApplication) {
  struct Case {
    const char* name;
    const char* client;
    Script script;
    VerifiedProcess want;
  };
  ControlWorld w;
  const std::string local = w.Path("Local");
  // Packaged "codex" needs a matching app id, or a matching family only when no app id is
  // reported; an unpackaged install needs the exact install folder or one "app-" folder below it,
  // in any letter case.
  const Case cases[] = {
      {"chatgpt by app id",
       "codex",
       {.pid = 1, .image = "/p/chatgpt.EXE", .appId = "openai.codex_2p2nqsd0c76g0!app"},
       {"/p/chatgpt.EXE", kCodexAppId}},
      {"chatgpt by family",
       "codex",
       {.pid = 1, .image = "/p/ChatGPT.exe", .family = "OpenAI.Codex_2p2nqsd0c76g0"},
       {"/p/ChatGPT.exe", kCodexAppId}},
      {"chatgpt without package identity", "codex", {.pid = 1, .image = "/p/ChatGPT.exe"}, {}},
      {"chatgpt of another package",
       "codex",
       {.pid = 1, .image = "/p/ChatGPT.exe", .appId = "Fake.ChatGPT_123!App"},
       {}},
      {"app id wins over family",
       "codex",
       {.pid = 1,
        .image = "/p/ChatGPT.exe",
        .appId = "Other!App",
        .family = "OpenAI.Codex_2p2nqsd0c76g0"},
       {}},
      {"other executable", "codex", {.pid = 1, .image = "/p/Helper.exe", .appId = kCodexAppId}, {}},
      {"claude store app id as reported",
       "claude-desktop",
       {.pid = 1, .image = "/s/Claude.exe", .appId = "AnthropicPBC.Claude_fnn82j28hfe8t!Claude"},
       {"/s/Claude.exe", "AnthropicPBC.Claude_fnn82j28hfe8t!Claude"}},
      {"claude by family",
       "claude-desktop",
       {.pid = 1, .image = "/s/Claude.exe", .family = "claude_pzs8sxrjxfjjc"},
       {"/s/Claude.exe", "Claude_pzs8sxrjxfjjc!Claude"}},
      {"claude unpackaged launcher",
       "claude-desktop",
       {.pid = 1, .image = local + "/AnthropicClaude/claude.exe"},
       {local + "/AnthropicClaude/claude.exe", ""}},
      {"claude unpackaged app folder",
       "claude-desktop",
       {.pid = 1, .image = local + "/anthropicclaude/App-1.0.10/Claude.exe"},
       {local + "/anthropicclaude/App-1.0.10/Claude.exe", ""}},
      {"claude deeper folder",
       "claude-desktop",
       {.pid = 1, .image = local + "/AnthropicClaude/app-1.0/x/Claude.exe"},
       {}},
      {"claude elsewhere", "claude-desktop", {.pid = 1, .image = "/opt/Claude/Claude.exe"}, {}},
      {"no desktop control", "cline", {.pid = 1, .image = "/p/Cline.exe"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table per case keeps the earlier cases' processes from affecting the next one.
    platform::fake::FakeProcessTable table(w.clock);
    table.Start(c.script);
    auto open = table.Open(1, ProcessAccess::kQuery);
    ASSERT_TRUE(open);
    EXPECT_EQ(w.control->VerifiedDesktopProcess(**open, c.client), c.want);
  }
  // A user folder named in Chinese, as the system reports the image.
  w.folders.local = w.dir / "张三/Local";
  const std::string image = w.Path("张三/Local/AnthropicClaude/app-1.0/Claude.exe");
  platform::fake::FakeProcessTable table(w.clock);
  table.Start({.pid = 1, .image = image});
  auto open = table.Open(1, ProcessAccess::kQuery);
  ASSERT_TRUE(open);
  EXPECT_EQ(w.control->VerifiedDesktopProcess(**open, "claude-desktop"),
            (VerifiedProcess{image, ""}));
}

// Pids 10 and 11 are the genuine application, 12 runs in another session, 13 outside the package,
// 14 is a helper inside it, and 15 sits in a sibling folder sharing the /pkg prefix.
TEST(FindDesktopProcesses, KeepsVerifiedProcessesOfOurSession) {
  ControlWorld w;
  w.packages.Register(kChatGPTPackage, "/pkg");
  w.table.Start(w.ChatGPT(10));
  w.table.Start(w.ChatGPT(11, 10));
  w.table.Start({.pid = 12, .image = "/pkg/app/ChatGPT.exe", .appId = kCodexAppId, .session = 2});
  w.table.Start({.pid = 13, .image = "/elsewhere/ChatGPT.exe"});
  w.table.Start({.pid = 14, .parent = 10, .image = "/pkg/app/resources/codex.exe"});
  w.table.Start({.pid = 15, .image = "/pkgother/x.exe"});

  // Normal mode keeps only 10 and 11, with their parents as listed.
  auto normal = w.control->FindDesktopProcesses("codex", false);
  ASSERT_TRUE(normal);
  EXPECT_EQ(*normal, (std::vector<DesktopProcess>{{10, 1, "/pkg/app/ChatGPT.exe", kCodexAppId},
                                                  {11, 10, "/pkg/app/ChatGPT.exe", kCodexAppId}}));
  // Upgrade mode adds helper 14, labelled with the app id, but still drops 12, 13 and 15.
  auto upgrade = w.control->FindDesktopProcesses("codex", true);
  ASSERT_TRUE(upgrade);
  ASSERT_EQ(upgrade->size(), 3u);
  EXPECT_EQ(upgrade->back(), (DesktopProcess{14, 10, "/pkg/app/resources/codex.exe", kCodexAppId}));
  // A client without desktop control finds nothing even in upgrade mode.
  EXPECT_TRUE(w.control->FindDesktopProcesses("cline", true)->empty());

  const core::Error broken("snapshot broke");
  // A walk failing after its first entry fails the whole search, and DesktopRunning turns that
  // failure into false.
  w.table.FailWalkAfter(1, broken);
  EXPECT_TRUE(w.control->FindDesktopProcesses("codex", false).error().Is(broken));
  EXPECT_FALSE(w.control->DesktopRunning(core::Context::Background(), "codex"));
  // A failing session lookup also surfaces its own error.
  w.table.FailSession(broken);
  EXPECT_TRUE(w.control->FindDesktopProcesses("codex", false).error().Is(broken));
}

// Each restart records the shell target: the app id for the packaged application, the launcher
// above an "app-" folder when one exists, otherwise the image itself.
TEST(RestartDesktop, RelaunchesThroughThePackageOrTheLauncher) {
  struct Case {
    const char* name;
    const char* client;
    std::function<Script(ControlWorld&)> running;
    std::function<std::string(ControlWorld&)> wantTarget;
  };
  const Case cases[] = {
      {"packaged chatgpt", "codex", [](ControlWorld& w) { return w.ChatGPT(20); },
       [](ControlWorld&) { return std::string("shell:AppsFolder\\") + kCodexAppId; }},
      {"claude in an app folder with its launcher", "claude-desktop",
       [](ControlWorld& w) {
         // Creates the launcher one level above the "app-" folder so RelaunchTarget prefers it.
         w.Exe("Local/AnthropicClaude/Claude.exe");
         return Script{.pid = 20, .image = w.Path("Local/AnthropicClaude/app-1.2.0/Claude.exe")};
       },
       [](ControlWorld& w) { return w.Path("Local/AnthropicClaude/Claude.exe"); }},
      {"claude in an app folder without a launcher", "claude-desktop",
       [](ControlWorld& w) {
         // Without the launcher file the image inside the "app-" folder is started again.
         return Script{.pid = 20, .image = w.Path("Local/AnthropicClaude/app-1.2.0/Claude.exe")};
       },
       [](ControlWorld& w) { return w.Path("Local/AnthropicClaude/app-1.2.0/Claude.exe"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlWorld w;
    Script running = c.running(w);
    ExpectRestartRelaunches(w, c.client, running, c.wantTarget(w));
  }
}

// Every case ends in a failed RestartDesktop for "codex"; each also checks which pids got close
// requests, that nothing is ever terminated, and that the fake clock never passes the stop and
// relaunch limits plus slack.
TEST(StopDesktop, ClosesOnlyASingleVerifiedRoot) {
  struct Case {
    const char* name;
    std::function<void(ControlWorld&)> setUp;
    std::string wantError;  // "still" for the sentinel
    std::vector<std::uint32_t> wantCloses;
  };
  const Case cases[] = {
      {"two roots",
       [](ControlWorld& w) {
         // Two processes whose parents lie outside the list make two roots, so no close request is
         // sent.
         w.table.Start(w.ChatGPT(20));
         w.table.Start(w.ChatGPT(21, 7));
       },
       "still",
       {}},
      {"ignores the request",
       [](ControlWorld& w) {
         Script s = w.ChatGPT(20);
         // Without closesAfter the process ignores the close request, so the stop wait runs out.
         s.closesAfter = std::nullopt;
         w.table.Start(s);
       },
       "still",
       {20}},
      {"cannot be opened",
       [](ControlWorld& w) {
         w.table.Start(w.ChatGPT(20));
         // Opening with wait access fails, so the error is wrapped before any close is asked.
         w.table.FailOpen(20, core::Error("denied"), ProcessAccess::kWait);
       },
       "无法访问桌面应用，请从系统托盘完全退出应用后再试",
       {}},
      {"id reused since the listing",
       [](ControlWorld& w) {
         w.table.Start(w.ChatGPT(20));
         // Between listing and opening, pid 20 passes to another image, which the second
         // verification catches.
         w.table.ReuseBeforeOpen(20, ProcessAccess::kWait,
                                 {.pid = 20, .image = "/other/ChatGPT.exe"});
       },
       "桌面应用的进程已变化，请重试",
       {}},
      {"enumeration fails",
       [](ControlWorld& w) {
         w.table.Start(w.ChatGPT(20));
         // A failed snapshot ends the restart before anything is sent.
         w.table.FailSnapshot(core::Error("no snapshot"));
       },
       "无法检查桌面应用是否已退出",
       {}},
      {"not running", [](ControlWorld&) {}, "未检测到该桌面应用仍在运行，请从开始菜单打开", {}},
      {"relaunch refused",
       [](ControlWorld& w) {
         w.table.Start(w.ChatGPT(20));
         // The stop succeeds, but the shell refuses the relaunch target.
         w.shell.Fail(core::Error("refused"));
       },
       "应用已退出，请从开始菜单重新打开",
       {20}},
      {"never comes back",
       [](ControlWorld& w) { w.table.Start(w.ChatGPT(20)); },
       "无法确认应用已重新打开，请检查任务栏",
       {20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlWorld w;
    c.setUp(w);
    const auto start = w.clock.Now();
    // Always the "codex" client, so every case goes through the polite stop of its single root.
    auto got = w.control->RestartDesktop(core::Context::Background(), "codex");
    ASSERT_FALSE(got);
    if (c.wantError == "still") {
      EXPECT_TRUE(got.error().Is(errDesktopStillRunning));
    } else {
      EXPECT_EQ(got.error().Text(), c.wantError);
    }
    EXPECT_EQ(w.table.CloseRequests(), c.wantCloses);
    EXPECT_TRUE(w.table.Terminations().empty());
    // The bound is the 8 s stop plus the 15 s relaunch wait plus 500 ms slack.
    EXPECT_LE(w.clock.Now() - start, 8s + 15s + 500ms);
  }
}

// The caller is cancelled after 2 s while the stop waits on an application that ignores the close
// request; its own ErrCanceled comes back, not errDesktopStillRunning.
TEST(StopDesktop, ACancelledCallerGetsItsOwnError) {
  ControlWorld w;
  Script s = w.ChatGPT(20);
  s.closesAfter = std::nullopt;
  w.table.Start(s);
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  auto timer = w.clock.AfterFunc(2s, [cancel = cancel] { cancel(); });
  auto got = w.control->StopDesktop(ctx, "codex");
  EXPECT_TRUE(got.error().Is(core::ErrCanceled));
}

// Forced close of the package terminates the application and its helper 21, in listing order, and
// leaves 22 outside the package running.
TEST(ForceCloseDesktop, TerminatesEveryProcessOfThePackage) {
  ControlWorld w;
  w.packages.Register(kChatGPTPackage, "/pkg");
  w.table.Start(w.ChatGPT(20));
  // The helper vanishes 1 s after termination, well within the 8 s wait.
  w.table.Start(
      {.pid = 21, .parent = 20, .image = "/pkg/app/resources/codex.exe", .terminatedAfter = 1s});
  w.table.Start({.pid = 22, .image = "/other/ChatGPT.exe"});
  ASSERT_TRUE(w.control->ForceCloseDesktop(core::Context::Background(), "codex"));
  EXPECT_EQ(w.table.Terminations(), (std::vector<std::uint32_t>{20, 21}));
  EXPECT_EQ(w.table.Running(), std::vector<std::uint32_t>{22});

  // A process that never ends after termination makes the close fail with the still-running
  // message.
  ControlWorld stuck;
  stuck.table.Start({.pid = 20,
                     .image = "/s/Claude.exe",
                     .family = "Claude_pzs8sxrjxfjjc",
                     .terminatedAfter = std::nullopt});
  EXPECT_EQ(core::ErrorText(
                stuck.control->ForceCloseDesktop(core::Context::Background(), "claude-desktop")),
            "无法结束仍在运行的桌面应用进程");

  // Ending 9 s after termination outlasts the 8 s wait, giving errDesktopStillRunning.
  ControlWorld slow;
  slow.table.Start({.pid = 20,
                    .image = "/s/Claude.exe",
                    .family = "Claude_pzs8sxrjxfjjc",
                    .terminatedAfter = 9s});
  EXPECT_TRUE(slow.control->ForceCloseDesktop(core::Context::Background(), "claude-desktop")
                  .error()
                  .Is(errDesktopStillRunning));

  ControlWorld reused;
  reused.table.Start({.pid = 20, .image = "/s/Claude.exe", .family = "Claude_pzs8sxrjxfjjc"});
  // The pid is reused before it is opened for termination; verification fails and nothing at all
  // is terminated.
  reused.table.ReuseBeforeOpen(20, ProcessAccess::kTerminate,
                               {.pid = 20, .image = "/x/Claude.exe"});
  EXPECT_EQ(core::ErrorText(
                reused.control->ForceCloseDesktop(core::Context::Background(), "claude-desktop")),
            "桌面应用进程已变化，请重试");
  EXPECT_TRUE(reused.table.Terminations().empty());
}

// Force mode terminates the application and stops the matching service once, although the
// service's path differs from the package path in letter case.
TEST(PrepareDesktopUpgrade, StopsTheApplicationAndItsService) {
  ControlWorld w;
  w.packages.Register(kChatGPTPackage, "/pkg");
  w.table.Start(w.ChatGPT(20));
  w.services.Add("CodexSandboxService.OpenAI.Codex",
                 {.commandLine = "\"/PKG/app/resources/codex-windows-sandbox-service.exe\" -x",
                  .stopTakes = 1s});
  ASSERT_TRUE(w.control->PrepareDesktopUpgrade(core::Context::Background(), "codex", true));
  EXPECT_EQ(w.table.Terminations(), std::vector<std::uint32_t>{20});
  EXPECT_EQ(w.services.StopRequests("CodexSandboxService.OpenAI.Codex"), 1);

  // Without force a running service is left alone.
  ControlWorld polite;
  // Only the service runs here; without force it is never asked to stop, and preparation still
  // reports errDesktopStillRunning.
  polite.packages.Register(kChatGPTPackage, "/pkg");
  polite.services.Add("CodexSandboxService.OpenAI.Codex",
                      {.commandLine = "/pkg/app/resources/codex-windows-sandbox-service.exe"});
  EXPECT_TRUE(polite.control->PrepareDesktopUpgrade(core::Context::Background(), "codex", false)
                  .error()
                  .Is(errDesktopStillRunning));
  EXPECT_EQ(polite.services.StopRequests("CodexSandboxService.OpenAI.Codex"), 0);

  // An auxiliary process of the package outlives the polite stop.
  ControlWorld helper;
  helper.packages.Register(kChatGPTPackage, "/pkg");
  // A helper is not the application executable, so the polite stop finds nothing to close, but the
  // upgrade probe keeps seeing it through the whole final check.
  helper.table.Start({.pid = 30, .image = "/pkg/app/resources/codex.exe"});
  const auto start = helper.clock.Now();
  EXPECT_TRUE(helper.control->PrepareDesktopUpgrade(core::Context::Background(), "codex", false)
                  .error()
                  .Is(errDesktopStillRunning));
  // Exactly the 3 s upgrade check passes on the fake clock.
  EXPECT_EQ(helper.clock.Now() - start, 3s);

  ControlWorld other;
  const auto otherStart = other.clock.Now();
  // A client without desktop control prepares at once without moving the clock.
  EXPECT_TRUE(other.control->PrepareDesktopUpgrade(core::Context::Background(), "cline", true));
  EXPECT_EQ(other.clock.Now(), otherStart);
}

TEST(RestartLock, ASecondRestartOrPreparationFailsAtOnce) {
  ControlWorld w;
  w.table.Start(w.ChatGPT(20));
  std::string restartBusy, prepareBusy;
  // The shell hook runs while Restart holds the flag, so the nested Restart and
  // PrepareDesktopUpgrade each fail at once with their own busy message; the hook then starts pid
  // 30 so the relaunch wait succeeds.
  w.shell.OnExecute([&](std::string_view) {
    restartBusy =
        core::ErrorText(w.control->Restart(core::Context::Background(), "codex", "desktop"));
    prepareBusy = core::ErrorText(
        w.control->PrepareDesktopUpgrade(core::Context::Background(), "codex", true));
    w.table.Start(w.ChatGPT(30));
  });
  ASSERT_TRUE(w.control->Restart(core::Context::Background(), "codex", "desktop"));
  EXPECT_EQ(restartBusy, "已有客户端正在重启");
  EXPECT_EQ(prepareBusy, "已有客户端正在重启，请稍后再试");
  // Released on every way out, a failure included.
  EXPECT_EQ(
      core::ErrorText(w.control->Restart(core::Context::Background(), "claude-desktop", "daemon")),
      "该客户端不支持这个重启操作");
  // Succeeds only because the failed restart above released the flag.
  EXPECT_TRUE(w.control->PrepareDesktopUpgrade(core::Context::Background(), "cline", false));
}

// Writes the daemon's pid file and starts a daemon process of the program `image` (named as this
// system names programs) created at `created`, in the boot "boot-a" 71228 ticks after it.
void StartDaemon(ControlWorld& w, const std::string& pidFile, std::uint32_t pid,
                 const std::string& image, std::uint64_t created) {
  // The pid record and the fake process are set up separately, so cases can make them disagree.
  testsupport::WriteFileOrDie(w.dir / "codex-home/app-server-daemon/daemon.pid", pidFile);
  // The image gets this system's program suffix, so it matches the name CodexDaemonProcess
  // expects.
  w.table.Start({.pid = pid,
                 .image = image + platform::SystemProgramConvention().suffixes.front(),
                 .creationTime = created,
                 .start = {.bootId = "boot-a", .startTicks = 71228}});
}

// "daemon.pid" as Codex writes it on Linux, with the boot and start ticks given.
std::string LinuxPidFile(std::string_view identity) {
  // The processStartTime here is not decimal, so RecordedStart ignores it and only the identity
  // passed in can verify the daemon.
  return R"({"pid":40,"processStartTime":"Wed Dec 16 07:00:44 2026","processIdentity":)" +
         std::string(identity) + "}";
}

// Every case uses pid 40, created at 133000000000000000 in boot "boot-a" at 71228 ticks; only the
// record and the image name vary.
TEST(DaemonRunning, TrustsOnlyTheRecordedProcess) {
  struct Case {
    const char* name;
    std::string pidFile;
    std::string image;
    bool want;
  };
  // The file time must be a decimal string equal to the creation time; the identity needs a
  // non-empty boot and numeric ticks and wins over the file time, so a wrong boot fails even with
  // a correct file time.
  const Case cases[] = {
      {"recorded daemon", R"({"pid":40,"processStartTime":"133000000000000000"})", "/b/codex",
       true},
      {"letter case of the image", R"({"pid":40,"processStartTime":"133000000000000000"})",
       "/b/CODEX", true},
      {"pid reused by another program", R"({"pid":40,"processStartTime":"133000000000000000"})",
       "/b/node", false},
      {"pid reused later", R"({"pid":40,"processStartTime":"133000000000000001"})", "/b/codex",
       false},
      {"pid zero", R"({"pid":0,"processStartTime":"133000000000000000"})", "/b/codex", false},
      {"pid beyond 32 bits", R"({"pid":4294967336,"processStartTime":"133000000000000000"})",
       "/b/codex", false},
      {"negative pid", R"({"pid":-40,"processStartTime":"133000000000000000"})", "/b/codex", false},
      {"no start time", R"({"pid":40,"processStartTime":""})", "/b/codex", false},
      {"start time not a number", R"({"pid":40,"processStartTime":"13300x"})", "/b/codex", false},
      {"start time beyond 64 bits", R"({"pid":40,"processStartTime":"18446744073709551616"})",
       "/b/codex", false},
      {"start time as a number", R"({"pid":40,"processStartTime":133000000000000000})", "/b/codex",
       false},
      {"not json", "pid=40", "/b/codex", false},
      {"linux identity", LinuxPidFile(R"({"bootId":"boot-a","startTicks":71228})"), "/b/codex",
       true},
      {"linux identity of another boot", LinuxPidFile(R"({"bootId":"boot-b","startTicks":71228})"),
       "/b/codex", false},
      {"linux identity started later", LinuxPidFile(R"({"bootId":"boot-a","startTicks":71229})"),
       "/b/codex", false},
      {"linux identity of another program",
       LinuxPidFile(R"({"bootId":"boot-a","startTicks":71228})"), "/b/node", false},
      {"linux date without identity", R"({"pid":40,"processStartTime":"Wed Dec 16 07:00:44 2026"})",
       "/b/codex", false},
      {"linux ticks as text", LinuxPidFile(R"({"bootId":"boot-a","startTicks":"71228"})"),
       "/b/codex", false},
      {"linux empty boot", LinuxPidFile(R"({"bootId":"","startTicks":71228})"), "/b/codex", false},
      {"identity over file time",
       R"({"pid":40,"processStartTime":"133000000000000000","processIdentity":)"
       R"({"bootId":"boot-b","startTicks":71228}})",
       "/b/codex", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlWorld w;
    StartDaemon(w, c.pidFile, 40, c.image, 133000000000000000ULL);
    EXPECT_EQ(w.control->DaemonRunning(core::Context::Background()), c.want);
  }
  // Without any pid file no daemon is reported.
  ControlWorld none;
  EXPECT_FALSE(none.control->DaemonRunning(core::Context::Background()));
}

// Captures the runner's deadline to check the grace plus 75 s: no settings give 135 s, 1000 is cut
// to 300 and gives 375 s, zero gives 75 s, 30 gives 105 s, and negative, text, fractional or
// broken values fall back to 135 s.
TEST(RestartDaemon, RunsTheRestartCommandWithAClampedGrace) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no file
    core::Duration wantLimit;
  };
  const Case cases[] = {
      {"no settings", nullptr, 135s},
      {"above the cap", R"({"shutdownGraceSeconds":1000})", 375s},
      {"zero", R"({"shutdownGraceSeconds":0})", 75s},
      {"negative", R"({"shutdownGraceSeconds":-5})", 135s},
      {"not a number", R"({"shutdownGraceSeconds":"30"})", 135s},
      {"fraction", R"({"shutdownGraceSeconds":1.5})", 135s},
      {"not json", "{", 135s},
      {"in range", R"({"shutdownGraceSeconds":30})", 105s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlWorld w;
    const auto tool = w.InstallCodexTool();
    // Record and process agree on file time 7, so the daemon is recognised before the restart.
    StartDaemon(w, R"({"pid":40,"processStartTime":"7"})", 40, "/b/codex", 7);
    if (c.settings) {
      testsupport::WriteFileOrDie(w.dir / "codex-home/app-server-daemon/settings.json", c.settings);
    }
    std::optional<core::Duration> limit;
    w.runs.SetHandler([&](const core::Context& ctx,
                          const platform::ProcessSpec&) -> core::Result<platform::ProcessExit> {
      // The fake clock has not moved since the deadline was set, so the remaining time equals the
      // whole limit.
      limit = *ctx.Deadline() - w.clock.Now();
      // A successful run whose last line does not report notRunning.
      return platform::ProcessExit{.out = "restarting\n{\"status\":\"restarted\"}\n"};
    });
    ASSERT_TRUE(w.control->RestartDaemon(core::Context::Background()));
    EXPECT_EQ(limit, c.wantLimit);
    const auto runs = w.runs.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, tool);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"app-server", "daemon", "restart"}));
    // The command runs in the codex home, with CODEX_HOME appended last to its environment.
    EXPECT_EQ(runs[0].dir, w.dir / "codex-home");
    EXPECT_EQ(runs[0].env.back(), "CODEX_HOME=" + w.Path("codex-home"));
  }
}

// Goes through Restart to compare each failure's message; an empty want means the restart
// succeeded.
TEST(RestartDaemon, ReportsWhyItDidNotRestart) {
  struct Case {
    const char* name;
    bool daemon;
    bool tool;
    std::function<core::Result<platform::ProcessExit>(ControlWorld&, const core::Context&)> run;
    std::string want;
  };
  const Case cases[] = {
      {"daemon gone", false, true, nullptr,
       "Codex 守护进程已退出，下次打开 Codex 时会重新读取配置"},
      {"no tool", true, false, nullptr, "未找到 Codex 命令行程序"},
      {"answers not running", true, true,
       [](ControlWorld&, const core::Context&) {
         // Spaces and blank lines around the last JSON line are trimmed before it is read.
         return core::Result<platform::ProcessExit>(
             platform::ProcessExit{.out = "stopping\n  {\"status\":\"notRunning\"}  \n\n"});
       },
       "Codex 守护进程已退出，下次打开 Codex 时会重新读取配置"},
      {"last line not json", true, true,
       [](ControlWorld&, const core::Context&) {
         // The notRunning line is not the last one, so the answer counts as success.
         return core::Result<platform::ProcessExit>(
             platform::ProcessExit{.out = "{\"status\":\"notRunning\"}\ndone"});
       },
       ""},
      {"command fails", true, true,
       [](ControlWorld&, const core::Context&) {
         // A non-zero exit fails the command while its deadline is still live, giving the
         // unsupported-command message.
         return core::Result<platform::ProcessExit>(platform::ProcessExit{.code = 2});
       },
       "Codex 守护进程未能重启，请在终端检查该版本是否支持重启命令"},
      {"times out", true, true,
       [](ControlWorld& w, const core::Context& ctx) {
         // Advancing past the 135 s default limit leaves the context done, so the failure is
         // reported as a timeout.
         w.clock.Advance(136s);
         return core::Result<platform::ProcessExit>(platform::ProcessExit{.killedBy = *ctx.Err()});
       },
       "等待 Codex 守护进程重启超时，请在终端确认它的状态"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlWorld w;
    if (c.tool) w.InstallCodexTool();
    if (c.daemon) StartDaemon(w, R"({"pid":40,"processStartTime":"7"})", 40, "/b/codex", 7);
    if (c.run) {
      w.runs.SetHandler(
          [&](const core::Context& ctx, const platform::ProcessSpec&) { return c.run(w, ctx); });
    }
    EXPECT_EQ(core::ErrorText(w.control->Restart(core::Context::Background(), "codex", "daemon")),
              c.want);
  }
}

// Options follow what runs now: none for an unsupported client or with nothing running, "desktop"
// once the application runs, "daemon" only after the tool is installed, and "daemon" alone after
// the application exits.
TEST(RestartOptions, OffersWhatRunsNow) {
  ControlWorld w;
  EXPECT_TRUE(w.control->RestartOptions(core::Context::Background(), "cline").empty());
  EXPECT_TRUE(w.control->RestartOptions(core::Context::Background(), "codex").empty());
  w.table.Start(w.ChatGPT(20));
  StartDaemon(w, R"({"pid":40,"processStartTime":"7"})", 40, "/b/codex", 7);
  EXPECT_EQ(w.control->RestartOptions(core::Context::Background(), "codex"),
            std::vector<std::string>{"desktop"});
  w.InstallCodexTool();
  EXPECT_EQ(w.control->RestartOptions(core::Context::Background(), "codex"),
            (std::vector<std::string>{"desktop", "daemon"}));
  // A "claude-desktop" process verified by its family gives that client the desktop option; the
  // daemon option is never offered to it.
  w.table.Start({.pid = 21, .image = "/s/Claude.exe", .family = "Claude_pzs8sxrjxfjjc"});
  EXPECT_EQ(w.control->RestartOptions(core::Context::Background(), "claude-desktop"),
            std::vector<std::string>{"desktop"});
  w.table.Exit(20);
  EXPECT_EQ(w.control->RestartOptions(core::Context::Background(), "codex"),
            std::vector<std::string>{"daemon"});
}

}  // namespace
}  // namespace quorvex::desktop
