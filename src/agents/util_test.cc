/*
 * Tests the shared adapter helpers in agents/util.h. Table cases cover install-method markers,
 * relay detection, baseline JSON lookups, configured-path resolution and name checks. Link
 * resolution uses real symlinks in a temporary folder. The DetectCLITest fixture puts small
 * generated tools on a private PATH and drives a fake clock, so version probing, standard-error
 * fallback, failed runs and the five-second limit can be checked without real clients.
 */
#include "agents/util.h"

#include <gtest/gtest.h>

#include <future>

#include "agents/manager_testing.h"
#include "core/path.h"
#include "core/strings.h"
#include "netx/url.h"
#include "platform/fake/environment.h"
#include "platform/host.h"
#include "proc/proc.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::agents {
namespace {

using namespace detail;

using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// The /homebrew/ case with node_modules shows that rule order decides. "/home/u/bun/" misses
// "/.bun/" because the dot is part of the marker.
TEST(InstallMethodTest, TheFirstMatchingFolderDecides) {
  struct Case {
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/opt/homebrew/bin/codex", "brew"},
      {"/usr/local/Cellar/node/bin/npm", "brew"},
      {R"(C:\Users\u\AppData\Roaming\npm\codex.cmd)", "npm"},
      {R"(C:\Program Files\nodejs\npm.cmd)", "npm"},
      {"/home/u/.nvm/versions/node/v22/lib/node_modules/x/bin/x", "npm"},
      {"/home/u/.bun/bin/claude", "bun"},
      {R"(C:\Users\u\AppData\Local\pnpm\opencode.cmd)", "pnpm"},
      {"/home/u/.local/bin/claude", "native"},
      {R"(C:\Users\u\AppData\Local\Programs\OpenAI\Codex\bin\codex.exe)", "native"},
      {"/home/u/.opencode/bin/opencode", "native"},
      {"/homebrew/lib/node_modules/x", "brew"},
      {"/usr/bin/codex", ""},
      {"/home/u/bun/bin/x", ""},
  };
  // Streaming the path into each failure message names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(installMethod(c.path), c.want) << c.path;
}

// "tool" links into node_modules, so it resolves to npm. "plain" links to a folder that names no
// method, so its own .local/bin path gives native. "missing" cannot resolve, so its own path
// decides.
TEST(ResolvedInstallMethodTest, PrefersTheLinkTargetWhenItTells) {
  TempDir tmp;
  const auto target = tmp / "lib/node_modules/pkg/bin/tool";
  WriteFileOrDie(target, "");
  WriteFileOrDie(tmp / "opt/tool/tool", "");
  std::filesystem::create_directories(tmp / ".local/bin");
  std::filesystem::create_symlink(target, tmp / ".local/bin/tool");
  std::filesystem::create_symlink(tmp / "opt/tool/tool", tmp / ".local/bin/plain");
  // These cases use the real filesystem, since link resolution must see the symlinks created
  // above.
  platform::FileSystem& fs = platform::Fs();
  EXPECT_EQ(resolvedInstallMethod(fs, (tmp / ".local/bin/tool").string()), "npm");
  EXPECT_EQ(resolvedInstallMethod(fs, (tmp / ".local/bin/plain").string()), "native");
  EXPECT_EQ(resolvedInstallMethod(fs, (tmp / ".local/bin/missing").string()), "native");
}

TEST(StateOfTest, TellsTheRelayFromOtherAddresses) {
  const std::string origin(RelayAPIOrigin());
  const std::string host = netx::ParseURL(origin)->Hostname();
  const std::string upper = core::AsciiUpper(host);
  struct Case {
    std::string address;
    std::string want;
  };
  // The relay host in upper case, with a port and surrounding spaces, is still ours. The bare host
  // has no scheme and so no parsed hostname. A look-alike suffix domain, a loopback IPv6 address
  // and an unparsable string are all other.
  const std::vector<Case> cases = {
      {"", "none"},
      {" \t\n", "none"},
      {std::string(RelayAPIOrigin()), "ours"},
      {"  https://" + upper + ":8443/v1  ", "ours"},
      {"http://" + host + "/api/claude-desktop", "ours"},
      {host, "other"},
      {host + "/v1", "other"},
      {"https://" + host + ".evil.example/v1", "other"},
      {"https://other.example/v1", "other"},
      {"https://[::1]:80/", "other"},
      {"://bad", "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(stateOf(c.address, origin), c.want) << c.address;
  // The relay a test serves on the loopback makes its own address ours.
  EXPECT_EQ(stateOf("http://127.0.0.1:4100/v1", "http://127.0.0.1:4100"), "ours");
  EXPECT_EQ(stateOf(origin, "http://127.0.0.1:4100"), "other");
}

// The settings use comments, trailing commas and a dotted key. "[1, 2 ]" shows the trailing comma
// blanked to a space while offsets are kept, and the escaped "model\.name" reaches the dotted key.
TEST(BaselineJSONTest, GivesTheRawValueAtThePath) {
  const std::string settings = R"(// Claude Code settings
{
  "env": {
    /* the relay */ "ANTHROPIC_BASE_URL": "https://x.example", // kept
    "NULLED": null,
    "LIST": [1, 2,],
  },
  "model.name": {"a": 1},
})";
  struct Case {
    std::string bytes;
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {settings, "env.ANTHROPIC_BASE_URL", R"("https://x.example")"},
      {settings, "env.NULLED", "null"},
      {settings, "env.LIST", "[1, 2 ]"},
      {settings, R"(model\.name)", R"({"a": 1})"},
      {settings, "env.MISSING", ""},
      {"", "env", ""},
      // The editors read past a byte-order mark, so a baseline saved with one must read alike.
      {"\xEF\xBB\xBF" + settings, "env.ANTHROPIC_BASE_URL", R"("https://x.example")"},
      {"\xEF\xBB\xBF{\"model\":\"m\"}", "model", R"("m")"},
  };
  for (const Case& c : cases) EXPECT_EQ(baselineJSON(c.bytes, c.path), c.want) << c.path;
}

// The home folder has a non-ASCII name to check UTF-8 path conversion. Expectations are written in
// this system's separators.
TEST(ResolveConfigPathTest, ResolvesTildesAndRefusesRelativeValues) {
  struct Case {
    std::string value;
    std::string want;  // "" means refused
  };
  const bool windows = platform::ThisSystem() == platform::System::kWindows;
  const std::filesystem::path home =
      core::PathFromUtf8(windows ? R"(C:\Users\张三)" : "/home/张三");
  // A folder under the home folder, as this system writes it.
  auto under = [&](std::string_view rest) { return core::Utf8(home / core::PathFromUtf8(rest)); };
  // ".." and "." segments and trailing separators are cleaned away. Values that stay relative,
  // including "~user/x" and ".", are refused.
  std::vector<Case> cases = {
      {"~", core::Utf8(home)},
      {"~/cline", under("cline")},
      {R"(~\dsh)", under("dsh")},
      {"~/a/../b/./c/", under(windows ? R"(b\c)" : "b/c")},
      {"relative/dir", ""},
      {"~user/x", ""},
      {".", ""},
  };
  if (windows) {
    // On Windows, forward slashes become backslashes, while a missing drive or a drive-relative
    // form is refused.
    cases.push_back({R"(D:\etc\x\..\grok\\)", R"(D:\etc\grok)"});
    cases.push_back({"D:/tools/grok", R"(D:\tools\grok)"});
    // Without a drive a path would resolve against this program's current drive.
    cases.push_back({R"(\etc\grok)", ""});
    cases.push_back({"D:grok", ""});
  } else {
    cases.push_back({"/etc/x/../grok//", "/etc/grok"});
  }
  for (const Case& c : cases) {
    auto got = resolveConfigPath(home, "GROK_HOME", c.value);
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value()) << c.value;
      EXPECT_EQ(got.error().Text(), "GROK_HOME 必须是绝对路径");
    } else {
      ASSERT_TRUE(got.has_value()) << c.value << ": " << got.error().Text();
      EXPECT_EQ(core::Utf8(*got), c.want) << c.value;
    }
  }
  // An empty home leaves "~" relative, so it is refused.
  EXPECT_FALSE(resolveConfigPath("", "CLINE_DIR", "~").has_value());
}

TEST(ValidPathComponentTest, KeepsNamesInsideTheirFolder) {
  for (std::string_view ok : {"default", "work-2", "名字", ".hidden"}) {
    EXPECT_TRUE(validPathComponent(ok)) << ok;
  }
  for (std::string_view bad : {"", ".", "..", "a/b", R"(a\b)", "c:", "../x"}) {
    EXPECT_FALSE(validPathComponent(bad)) << bad;
  }
}

// PATH holds only the temporary bin folder, so LookPath finds only the tools the tests put there.
class DetectCLITest : public ::testing::Test {
 protected:
  // Members initialise in declaration order: tmp exists before machine uses its path, and clock
  // refers to the machine's fake clock.
  DetectCLITest() : machine(tmp.path()), deps(machine.Deps()), clock(machine.clock) {
    machine.env.Set("PATH", core::Utf8(tmp / "bin"));
  }

  // A stand-in `name` for the tool on PATH doing `steps` (testsupport/stub_tool.cc); its path.
  std::string Tool(const std::string& name, const std::vector<std::string>& steps) {
    // Writes an executable named name into tmp/bin that performs steps when run, and returns its
    // path.
    return core::Utf8(testsupport::PutStub(tmp / "bin", name, steps));
  }

  TempDir tmp;
  testing::Machine machine;
  Deps deps;
  testsupport::FakeClock& clock;
};

TEST_F(DetectCLITest, ProbesTheFoundToolsVersion) {
  const std::string grok = Tool("grok", {"want-args:--version", "line:grok 1.4.2 (build 9)"});
  const Detection d = detectCLI(core::Context::Background(), deps, "grok", "/cfg/config.toml");
  EXPECT_TRUE(d.Installed);
  EXPECT_EQ(d.Path, grok);
  EXPECT_EQ(d.Version, "1.4.2");
  // The temporary bin folder matches no install-method marker, so Method stays empty.
  EXPECT_EQ(d.Method, "");
  EXPECT_EQ(d.Config, "/cfg/config.toml");
  EXPECT_EQ(d.Desktop, "");
}

// Pi prints its version on standard error: that is read when standard output stays empty.
TEST_F(DetectCLITest, ReadsTheVersionFromStandardErrorWhenStandardOutputIsEmpty) {
  struct Case {
    std::string name;
    std::vector<std::string> steps;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"on standard error only", {"err:0.73.1"}, "0.73.1"},
      {"standard output blank", {"out:  ", "err:pi 0.73.1"}, "0.73.1"},
      {"standard output first", {"line:tool 2.0.0", "err:warning: node 1.2.3 is old"}, "2.0.0"},
      {"a failed run says no version", {"err:0.73.1", "exit:1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same pi tool before detecting it again.
    Tool("pi", c.steps);
    EXPECT_EQ(detectCLI(core::Context::Background(), deps, "pi", "/cfg").Version, c.version);
  }
}

TEST_F(DetectCLITest, CountsAToolWhoseVersionRunFailsAsInstalled) {
  Tool("pi", {"err:no such option", "exit:2"});
  const Detection d = detectCLI(core::Context::Background(), deps, "pi", "/cfg");
  EXPECT_TRUE(d.Installed);
  EXPECT_EQ(d.Version, "");
}

// WaitForTimers waits until the run's timeout timer exists. Advancing one nanosecond short of five
// seconds must leave it pending, and the final nanosecond must fire it, so the default limit is
// exactly five fake seconds.
TEST_F(DetectCLITest, GivesUpOnAHangingVersionRunAfterFiveSeconds) {
  Tool("hermes", {"sleep:30"});
  auto detection = std::async(std::launch::async, [this] {
    return detectCLI(core::Context::Background(), deps, "hermes", "/cfg");
  });
  clock.WaitForTimers(1);
  clock.Advance(std::chrono::seconds(5) - std::chrono::nanoseconds(1));
  EXPECT_EQ(clock.PendingTimers(), 1u);
  clock.Advance(std::chrono::nanoseconds(1));
  // The real-time bound stops a run that was never cancelled from hanging the test.
  ASSERT_EQ(detection.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Detection d = detection.get();
  EXPECT_TRUE(d.Installed);
  EXPECT_EQ(d.Version, "");
}

// A missing tool yields a Detection equal to one holding only Config.
TEST_F(DetectCLITest, LeavesOnlyTheConfigurationWhenNotFound) {
  EXPECT_EQ(detectCLI(core::Context::Background(), deps, "no-such-agent", "/cfg"),
            Detection{.Config = "/cfg"});
}

}  // namespace
}  // namespace quorvex::agents
