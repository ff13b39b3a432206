/*
 * Tests of the desktop lookups, each run over a fresh World of fakes per case. A case sets up
 * registry values, registered packages, files below the temporary folder or a fake service, then
 * calls one lookup and compares what it returns. Every sleep advances the World's fake clock by
 * 250 ms, so waits of seconds take no real time. The service tests also count stop requests,
 * require every service handle closed afterwards, and check how far the fake clock moved.
 */
#include "desktop/lookups.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/world_test.h"

namespace quorvex::desktop {
namespace {

using namespace testing;
using platform::ServiceAccess;
using platform::ServiceFailure;
using platform::ServiceState;
using namespace std::chrono_literals;

constexpr const char* kVendor = "Claude_1.2.3.0_x64__pzs8sxrjxfjjc";
constexpr const char* kStore = "AnthropicPBC.Claude_0.9.0.0_x64__fnn82j28hfe8t";

TEST(ClaudeDesktopRegisteredPackage, PrefersTheVendorsPackage) {
  struct Case {
    const char* name;
    std::vector<std::string> registered;
    PackageFamilyVersion want;
  };
  // The vendor's package wins whichever comes first, a later Store package replaces an earlier
  // one, and a name with the wrong letter case, a single "_" before the publisher or an empty
  // version is not recognised at all.
  const Case cases[] = {
      {"store listed first", {kStore, kVendor}, {"Claude_pzs8sxrjxfjjc", "1.2.3.0"}},
      {"vendor only", {kVendor}, {"Claude_pzs8sxrjxfjjc", "1.2.3.0"}},
      {"later store replaces earlier",
       {kStore, "AnthropicPBC.Claude_0.8.0.0_x64__fnn82j28hfe8t"},
       {"AnthropicPBC.Claude_fnn82j28hfe8t", "0.8.0.0"}},
      {"family compared exactly", {"claude_1.0.0.0_x64__pzs8sxrjxfjjc"}, {}},
      {"four parts", {"Claude_1.0.0.0_x64_pzs8sxrjxfjjc"}, {}},
      {"empty version", {"Claude__x64__pzs8sxrjxfjjc"}, {}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    // Every package shares one folder, which these cases never read.
    for (const auto& name : c.registered) w.packages.Register(name, w.Path("pkg"));
    const auto got = ClaudeDesktopRegisteredPackage(w.f);
    EXPECT_EQ(got.family, c.want.family);
    EXPECT_EQ(got.version, c.want.version);
  }
}

// Each case isolates one rule: a registered package beats the launcher folder, and app-* folders
// are ranked only when they hold claude.exe.
TEST(ClaudeDesktopVersion, AppliesItsRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(World&)> setUp;
    std::string want;
  };
  const Case cases[] = {
      {"registered package",
       [](World& w) {
         w.packages.Register(kVendor, w.Path("pkg"));
         w.Exe("Local/AnthropicClaude/claude.exe");
       },
       "1.2.3.0"},
      {"no local folder",
       [](World& w) {
         // With the local application data unknown the result is "", even though an uninstall
         // entry names Claude with a version.
         w.folders.local.clear();
         w.Uninstall(kUser, k64, "Claude", {{"DisplayName", "Claude"}, {"DisplayVersion", "9"}});
       },
       ""},
      {"newest app folder by number",
       [](World& w) {
         // The launcher plus numbered app folders: 1.0.10 outranks 1.0.9 by number, and app-1.0.11
         // is skipped because it holds no claude.exe.
         w.Exe("Local/AnthropicClaude/claude.exe");
         w.Exe("Local/AnthropicClaude/app-1.0.9/claude.exe");
         w.Exe("Local/AnthropicClaude/app-1.0.10/claude.exe");
         w.Exe("Local/AnthropicClaude/app-1.0.11/other.exe");
       },
       "1.0.10"},
      {"names that are not versions sort lowest",
       [](World& w) {
         // Any name that reads as a version beats one that does not, so app-0.1 wins over app-zeta
         // and app-beta.
         w.Exe("Local/AnthropicClaude/claude.exe");
         w.Exe("Local/AnthropicClaude/app-zeta/claude.exe");
         w.Exe("Local/AnthropicClaude/app-0.1/claude.exe");
         w.Exe("Local/AnthropicClaude/app-beta/claude.exe");
       },
       "0.1"},
      {"only names that are not versions",
       [](World& w) {
         // With no version-like names the greater name is taken, "beta" over "alpha".
         w.Exe("Local/AnthropicClaude/claude.exe");
         w.Exe("Local/AnthropicClaude/app-beta/claude.exe");
         w.Exe("Local/AnthropicClaude/app-alpha/claude.exe");
       },
       "beta"},
      {"launcher without app folder", [](World& w) { w.Exe("Local/AnthropicClaude/claude.exe"); },
       "?"},
      {"programs folder", [](World& w) { w.Exe("Local/Programs/Claude/Claude.exe"); }, "?"},
      {"uninstall entry",
       [](World& w) {
         // The display name " claude " still matches once trimmed and compared without letter
         // case, here under the machine root in the 32-bit view.
         w.Uninstall(kMachine, k32, "{c}",
                     {{"DisplayName", " claude "}, {"DisplayVersion", "0.7"}});
       },
       "0.7"},
      {"uninstall entry without version",
       [](World& w) {
         w.Uninstall(kUser, k64, "{c}", {{"DisplayName", "Claude"}});
       },
       "?"},
      {"nothing", [](World&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.setUp(w);
    EXPECT_EQ(ClaudeDesktopVersion(w.f), c.want);
  }
}

// The uninstall entry and the application key carry the same identifier; only the root and view
// differ from case to case.
const std::string kDeepSeekUninstall =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\1bf39983-50d0-5fe0-9ef4-cece76f67c5e";
const std::string kDeepSeekApp = "Software\\1bf39983-50d0-5fe0-9ef4-cece76f67c5e";

// Writes one string value, creating the key if needed, so a case can place a single value where it
// wants.
void SetText(World& w, platform::RegistryRoot root, platform::RegistryView view,
             const std::string& key, const char* name, const std::string& value) {
  w.registry.SetValue(root, view, key, name, platform::RegistryValue::String(value));
}

TEST(DeepSeekDesktopInstallation, FindsTheExecutableFromItsRegistration) {
  struct Case {
    const char* name;
    std::function<void(World&)> setUp;
    DesktopInstallation want;  // paths relative to the machine's folder
  };
  // Cases check where the executable is taken from and in what order: the icon path, the
  // application key's location, the uninstall entry's location, then the local programs folder.
  const Case cases[] = {
      {"quoted icon with index, no version",
       [](World& w) {
         w.Exe("DSH/DeepSeek Harness.exe");
         // A quoted icon path followed by ",0" must come out without the quotes and the icon
         // index.
         SetText(w, kUser, k64, kDeepSeekUninstall, "DisplayIcon",
                 "\"" + w.Path("DSH/DeepSeek Harness.exe") + "\",0");
       },
       {"?", "DSH/DeepSeek Harness.exe"}},
      {"application key before uninstall entry",
       [](World& w) {
         w.Exe("A/DeepSeek Harness.exe");
         w.Exe("B/DeepSeek Harness.exe");
         // The version comes back as "2.1.0" with the spaces and quotes stripped, while the
         // location comes from the application key (A), not from the uninstall entry (B).
         SetText(w, kMachine, k32, kDeepSeekUninstall, "DisplayVersion", " \"2.1.0\" ");
         SetText(w, kMachine, k32, kDeepSeekUninstall, "InstallLocation", w.Path("B"));
         SetText(w, kMachine, k32, kDeepSeekApp, "InstallLocation", "\"" + w.Path("A") + "\"");
       },
       {"2.1.0", "A/DeepSeek Harness.exe"}},
      {"current user before machine",
       [](World& w) {
         w.Exe("U/DeepSeek Harness.exe");
         w.Exe("M/DeepSeek Harness.exe");
         SetText(w, kMachine, k64, kDeepSeekUninstall, "InstallLocation", w.Path("M"));
         // The current user's entry wins although it sits in the 32-bit view and the machine's in
         // the 64-bit view.
         SetText(w, kUser, k32, kDeepSeekUninstall, "InstallLocation", w.Path("U"));
       },
       {"?", "U/DeepSeek Harness.exe"}},
      {"relative location ignored",
       [](World& w) {
         w.Exe("rel/DeepSeek Harness.exe");
         // A relative location gives no installation at all: the entry's version "1.0" is not
         // reported either.
         SetText(w, kUser, k64, kDeepSeekUninstall, "InstallLocation", "rel");
         SetText(w, kUser, k64, kDeepSeekUninstall, "DisplayVersion", "1.0");
       },
       {}},
      {"location named in Chinese",
       [](World& w) {
         w.Exe("张三/深度/DeepSeek Harness.exe");
         SetText(w, kUser, k64, kDeepSeekApp, "InstallLocation", w.Path("张三/深度"));
       },
       {"?", "张三/深度/DeepSeek Harness.exe"}},
      {"local programs folder",
       [](World& w) { w.Exe("Local/Programs/DeepSeek Harness/DeepSeek Harness.exe"); },
       {"?", "Local/Programs/DeepSeek Harness/DeepSeek Harness.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.setUp(w);
    // A relative location would find the file from the working folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(w.dir.path());
    const auto got = DeepSeekDesktopInstallation(w.f);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(got.version, c.want.version);
    // An empty wanted path stands for "" itself, not for the World's folder.
    EXPECT_EQ(got.path, c.want.path.empty() ? "" : w.Path(c.want.path));
  }
}

TEST(CurrentClaudeCoworkService, AcceptsOnlyTheRegisteredPackagesService) {
  World w;
  // Only the package registered at an absolute root may own the service; the second registration's
  // relative root must never match.
  const std::string root = w.Path("WindowsApps/Claude_1.2.3.0_x64__pzs8sxrjxfjjc");
  w.packages.Register("Claude_1.2.3.0_x64__pzs8sxrjxfjjc", root);
  w.packages.Register("Claude_1.0.0.0_x64__pzs8sxrjxfjjc", "relative/root");
  const std::string service = root + "/app/resources/cowork-svc.exe";
  struct Case {
    const char* name;
    std::string commandLine;
    bool want;
  };
  // Paths are compared without letter case and after cleaning "." segments; quoted or unquoted
  // arguments are cut off; any other package version or executable is refused.
  const Case cases[] = {
      {"plain", service, true},
      {"quoted with arguments", "\"" + service + "\" --run", true},
      {"unquoted with arguments", service + " --service", true},
      {"other letter case",
       w.Path("WindowsApps/CLAUDE_1.2.3.0_X64__PZS8SXRJXFJJC") + "/App/Resources/Cowork-Svc.exe",
       true},
      {"not cleaned", root + "/app/./resources/cowork-svc.exe", true},
      {"older package",
       w.Path("WindowsApps/Claude_1.1.0.0_x64__pzs8sxrjxfjjc") + "/app/resources/cowork-svc.exe",
       false},
      {"package with relative root",
       w.Path("WindowsApps/Claude_1.0.0.0_x64__pzs8sxrjxfjjc") + "/app/resources/cowork-svc.exe",
       false},
      {"other executable", root + "/app/resources/other.exe", false},
      {"relative", "Claude_1.2.3.0_x64__pzs8sxrjxfjjc/app/resources/cowork-svc.exe", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CurrentClaudeCoworkService(w.f, c.commandLine), c.want);
  }
}

TEST(PreparePackagedDesktopService, StopsOnlyWhatBelongsAndOnlyUnderForce) {
  // A generic service failure injected at one step at a time, so each error text names the step
  // that failed.
  const core::Error refused = platform::MakeServiceError("x", ServiceFailure::kOther, 1);
  struct Case {
    const char* name;
    bool force;
    std::function<void(World&)> setUp;
    std::string wantError;  // "" for success; "still" for the sentinel
    int wantStops;
  };
  // Adds the service "Svc": stopTakes is how long it needs after a stop request, and ignoresStop
  // keeps it running forever; the default command line lies under "/pkg/" and so passes the
  // belongs check below.
  const auto add = [](ServiceState state, core::Duration takes = 2s, bool ignores = false,
                      std::string commandLine = "/pkg/svc.exe") {
    return [=](World& w) {
      w.services.Add(
          "Svc",
          {.commandLine = commandLine, .state = state, .stopTakes = takes, .ignoresStop = ignores});
    };
  };
  // Paused counts as running when force is off; a stop already pending is waited out with no
  // request; a service that ignores the stop fails after the 15 s limit with one request sent; a
  // denied stop right gives its own administrator message.
  const Case cases[] = {
      {"missing", true, [](World&) {}, "", 0},
      {"foreign", true, add(ServiceState::kRunning, 2s, false, "/other/svc.exe"), "", 0},
      {"stopped", false, add(ServiceState::kStopped), "", 0},
      {"running without force", false, add(ServiceState::kRunning), "still", 0},
      {"paused without force", false, add(ServiceState::kPaused), "still", 0},
      {"running with force", true, add(ServiceState::kRunning), "", 1},
      {"stop pending without force", false, add(ServiceState::kStopPending), "", 0},
      {"never stops", true, add(ServiceState::kRunning, 0s, true), "无法确认 X已停止", 1},
      {"connect fails", true, [&](World& w) { w.services.FailConnect(refused); },
       "无法连接 Windows 服务管理器以检查 X", 0},
      {"query refused", true,
       [&](World& w) {
         add(ServiceState::kRunning)(w);
         w.services.FailOpen("Svc", ServiceAccess::kQuery, refused);
       },
       "无法查询 X", 0},
      {"configuration unreadable", true,
       [&](World& w) {
         add(ServiceState::kRunning)(w);
         w.services.FailConfig("Svc", refused);
       },
       "无法读取 X的配置", 0},
      {"status unreadable", true,
       [&](World& w) {
         add(ServiceState::kRunning)(w);
         w.services.FailState("Svc", refused);
       },
       "无法读取 X的运行状态", 0},
      {"stop right denied", true,
       [&](World& w) {
         add(ServiceState::kRunning)(w);
         w.services.FailOpen("Svc", ServiceAccess::kStop,
                             platform::MakeServiceError("open", ServiceFailure::kAccessDenied, 5));
       },
       "停止 X需要 Windows 管理员权限，请以管理员身份打开工具箱后重试", 0},
      {"stop right fails", true,
       [&](World& w) {
         add(ServiceState::kRunning)(w);
         w.services.FailOpen("Svc", ServiceAccess::kStop, refused);
       },
       "无法停止 X", 0},
      {"stop control fails", true,
       [&](World& w) {
         add(ServiceState::kRunning)(w);
         w.services.FailStop("Svc", refused);
       },
       "Windows 未能停止 X", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.setUp(w);
    const auto start = w.clock.Now();
    auto got = PreparePackagedDesktopService(
        w.f, core::Context::Background(), c.force, "Svc", "X",
        [](std::string_view line) { return line.starts_with("/pkg/"); });
    if (c.wantError.empty()) {
      EXPECT_TRUE(got) << got.error().Text();
    } else if (c.wantError == "still") {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(errDesktopStillRunning));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), c.wantError);
    }
    // These three checks hold for failures too: the stop count, no service handle left open, and
    // at most 15 s plus one 250 ms poll on the fake clock.
    EXPECT_EQ(w.services.StopRequests("Svc"), c.wantStops);
    EXPECT_EQ(w.services.OpenHandles(), 0);
    EXPECT_LE(w.clock.Now() - start, 15s + 250ms);
  }
}

// A context already cancelled ends the call with ErrCanceled before any stop request is sent.
TEST(PreparePackagedDesktopService, AnEndedContextIsTheCallersError) {
  World w;
  w.services.Add("Svc", {.commandLine = "/pkg/svc.exe", .ignoresStop = true});
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  auto got = PreparePackagedDesktopService(w.f, ctx, true, "Svc", "X",
                                           [](std::string_view) { return true; });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(core::ErrCanceled));
  EXPECT_EQ(w.services.StopRequests("Svc"), 0);

  // Cancelled while waiting for the stop.
  World w2;
  w2.services.Add("Svc", {.commandLine = "/pkg/svc.exe", .ignoresStop = true});
  auto [ctx2, cancel2] = core::Context::WithCancel(core::Context::Background());
  // The timer fires once the fake clock reaches 5 s, which happens while the call waits after its
  // single stop request.
  auto timer = w2.clock.AfterFunc(5s, [cancel = cancel2] { cancel(); });
  got = PreparePackagedDesktopService(w2.f, ctx2, true, "Svc", "X",
                                      [](std::string_view) { return true; });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(core::ErrCanceled));
  EXPECT_EQ(w2.services.StopRequests("Svc"), 1);
}

TEST(WaitDesktop, PollsUntilTheWantedStateOrAnError) {
  World w;
  int calls = 0;
  const auto start = w.clock.Now();
  // The probe answers true on calls 1 to 3 and false on the 4th, so waiting for "not running"
  // makes 4 probes and 3 sleeps of 250 ms, 750 ms in all.
  EXPECT_TRUE(WaitDesktop(
      w.f, core::Context::Background(),
      [&](const core::Context&) -> core::Result<bool> { return ++calls < 4; }, false));
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(w.clock.Now() - start, 750ms);

  const core::Error broken("probe failed");
  // A probe error is returned as it is, with no further polling.
  auto failed = WaitDesktop(
      w.f, core::Context::Background(),
      [&](const core::Context&) -> core::Result<bool> { return std::unexpected(broken); }, true);
  EXPECT_TRUE(failed.error().Is(broken));

  // The probe always reports running while the wait wants stopped, so the 1 s deadline on the fake
  // clock ends the wait with ErrDeadlineExceeded.
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), w.clock, 1s);
  auto timedOut = WaitDesktop(
      w.f, ctx, [](const core::Context&) -> core::Result<bool> { return true; }, false);
  EXPECT_TRUE(timedOut.error().Is(core::ErrDeadlineExceeded));
}

}  // namespace
}  // namespace quorvex::desktop
