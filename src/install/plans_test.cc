/*
 * Checks plans against exact Step values: the Linux forms from a table of clients and detection
 * results, the leading Windows steps, Homebrew formula and cask choices from plain and symlinked
 * paths, the Node.js version table, the Node.js warning cases with a stubbed "node", the
 * conditions of ChatGPTDesktopUpgradePlan, and what ToJSON exposes. The helpers near the top
 * rebuild expected steps the same way plans.cc builds them, so any change to argument order,
 * labels or Display text there must be mirrored here. Tests that need tools use a ToolFolder-based
 * fixture that stubs "node" or "winget".
 */
#include "install/plans.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/encode.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::install {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// The full argument strings the npm steps append last, matching detail::kNpmMirror and
// detail::kNpmOfficial with the "--registry=" prefix.
constexpr std::string_view kMirror = "--registry=https://registry.npmmirror.com";
constexpr std::string_view kOfficial = "--registry=https://registry.npmjs.org";

// Mirrors Join in plans.cc so that the expected Display text is built the same way.
std::string Joined(std::string first, const std::vector<std::string>& args) {
  for (const auto& a : args) first += " " + a;
  return first;
}

// The two npm steps of the Linux form for these install arguments.
std::vector<Step> LinuxNpm(const std::vector<std::string>& args) {
  // The mirror step comes before the official one, as in NpmSteps; the registry argument is
  // appended after the given install arguments.
  std::vector<Step> steps;
  for (const auto& [label, registry] :
       {std::pair{"npm（国内镜像）", kMirror}, std::pair{"npm（官方源）", kOfficial}}) {
    auto all = args;
    all.emplace_back(registry);
    steps.push_back(Step{label, Joined("npm", all), "npm", all});
  }
  return steps;
}

// Chains expected steps the way Plan chains a native or self-update step with the npm steps.
std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Expected Linux native step: the same command goes into both the Display text and the -c
// argument.
Step LinuxInstaller(const std::string& command) {
  return Step{"官方安装器",
              "bash -o pipefail -c \"" + command + "\"",
              "bash",
              {"-o", "pipefail", "-c", command}};
}

// Expected npm arguments for a row with scripts enabled, before the registry is added; shared by
// the Linux and Windows cases.
const std::vector<std::string> kClaudeNpm = {"install",
                                             "-g",
                                             "--ignore-scripts=false",
                                             "--include=optional",
                                             "--allow-scripts=@anthropic-ai/claude-code",
                                             "@anthropic-ai/claude-code@latest"};

TEST(PlanTest, GivesTheLinuxFormOfEachWay) {
  // A common prefix for the vendors' Linux installer commands; each case appends its URL and "|
  // bash".
  const std::string curl = "curl --proto '=https' --tlsv1.2 -fsSL ";
  struct Case {
    std::string name;
    std::string client;
    Installed found;
    std::vector<Step> want;
  };
  // Each case fixes the whole plan, so an empty `want` asserts that no way is offered at all.
  const std::vector<Case> cases = {
      {"claude code not installed",
       "claude-code",
       {.npmFound = true},
       Then({LinuxInstaller(curl + "https://claude.ai/install.sh | bash")}, LinuxNpm(kClaudeNpm))},
      {"claude code installed, unknown layout",
       "claude-code",
       {.path = "/opt/claude", .npmFound = true, .version = "2.0.1"},
       {}},
      {"claude code from npm",
       "claude-code",
       {.method = "npm", .path = "/usr/bin/claude", .npmFound = true, .version = "2.0.1"},
       LinuxNpm(kClaudeNpm)},
      {"opencode 1.x from npm",
       "opencode",
       {.method = "npm", .path = "/usr/bin/opencode", .npmFound = true, .version = "1.4.2"},
       LinuxNpm({"install", "-g", "--ignore-scripts=false", "--include=optional",
                 "--allow-scripts=opencode-ai", "opencode-ai@latest"})},
      {"opencode 2.x from npm",
       "opencode",
       {.method = "npm", .path = "/usr/bin/opencode", .npmFound = true, .version = "2.0.1"},
       LinuxNpm({"install", "-g", "--ignore-scripts=false", "--include=optional",
                 "--allow-scripts=@opencode/cli", "@opencode/cli@latest"})},
      {"opencode from npm, no version",
       "opencode",
       {.method = "npm", .path = "/usr/bin/opencode", .npmFound = true},
       {}},
      {"opencode from brew, no version",
       "opencode",
       {.method = "brew", .path = "/usr/bin/opencode", .npmFound = true},
       {}},
      {"opencode not installed",
       "opencode",
       {.npmFound = true},
       LinuxNpm({"install", "-g", "--ignore-scripts=false", "--include=optional",
                 "--allow-scripts=@opencode/cli", "@opencode/cli@latest"})},
      {"opencode native",
       "opencode",
       {.method = "native", .path = "/home/u/.opencode/bin/opencode", .version = "2.1.0"},
       {Step{"自带升级命令",
             "/home/u/.opencode/bin/opencode upgrade",
             "/home/u/.opencode/bin/opencode",
             {"upgrade"}}}},
      {"pi strict node",
       "pi",
       {.npmFound = true},
       LinuxNpm({"install", "-g", "--engine-strict", "@earendil-works/pi-coding-agent@latest"})},
      {"pi native has no own update", "pi", {.method = "native", .path = "/usr/bin/pi"}, {}},
      {"npm missing on linux", "pi", {}, {}},
      {"grok native",
       "grok",
       {.method = "native", .path = "/home/u/my tools/grok"},
       {Step{"自带升级命令",
             "\"/home/u/my tools/grok\" update",
             "/home/u/my tools/grok",
             {"update"}},
        LinuxInstaller(curl + "https://x.ai/cli/install.sh | bash")}},
      {"hermes installed counts as native",
       "hermes",
       {.method = "npm", .path = "/home/u/.local/bin/hermes"},
       {Step{"自带升级命令",
             "/home/u/.local/bin/hermes update",
             "/home/u/.local/bin/hermes",
             {"update"}}}},
      {"hermes not installed",
       "hermes",
       {.npmFound = true},
       {LinuxInstaller(curl + "https://hermes-agent.nousresearch.com/install.sh | bash")}},
      {"openclaw from npm",
       "openclaw",
       {.method = "npm", .path = "/usr/bin/openclaw", .npmFound = true},
       Then({Step{"自带升级命令",
                  "/usr/bin/openclaw update --yes",
                  "/usr/bin/openclaw",
                  {"update", "--yes"}}},
            LinuxNpm({"install", "-g", "--ignore-scripts=false", "--include=optional",
                      "--allow-scripts=openclaw", "openclaw@latest"}))},
      {"openclaw not installed",
       "openclaw",
       {},
       {LinuxInstaller(curl + "https://openclaw.ai/install.sh | bash -s -- --no-onboard")}},
      {"codex from bun", "codex", {.method = "bun", .path = "/home/u/.bun/bin/codex"}, {}},
      {"unknown client", "cherry-studio", {.npmFound = true}, {}},
      {"claude desktop", "claude-desktop", {.method = "store"}, {}},
  };
  // SCOPED_TRACE names the failing case in the output, since every case shares one assertion.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Plan(c.client, c.found, Host::kLinux), c.want);
  }
}

TEST(PlanTest, KeepsTheWindowsCommandsAsData) {
  // The PowerShell prefix that NpmSteps puts before npm.cmd when npm is missing on Windows; it
  // must match plans.cc character for character.
  const std::string nodeFirst =
      "winget install -e --id OpenJS.NodeJS.LTS --accept-source-agreements "
      "--accept-package-agreements; $env:Path = "
      "[Environment]::GetEnvironmentVariable('Path','Machine') + ';' + "
      "[Environment]::GetEnvironmentVariable('Path','User'); npm.cmd ";
  // Rebuilds PowerShellStep from plans.cc, which is not visible outside that file.
  const auto powershell = [](std::string label, std::string display, std::string script) {
    return Step{std::move(label),
                std::move(display),
                "powershell",
                {"-NoProfile", "-ExecutionPolicy", "ByPass", "-Command", std::move(script)}};
  };
  const std::vector<std::string> winget = {"--accept-package-agreements",
                                           "--accept-source-agreements", "--disable-interactivity"};
  struct Case {
    std::string name;
    std::string client;
    Installed found;
    std::vector<Step> want;
  };
  // The Windows mirror step is the Linux args joined with "npm.cmd", followed by the mirror
  // registry.
  const std::string claudeMirror = Joined("npm.cmd", kClaudeNpm) + " " + std::string(kMirror);
  auto mirrorArgs = kClaudeNpm;
  mirrorArgs.emplace_back(kMirror);
  // The form of the Windows installer for "openclaw" named in the case "openclaw form b"; it is
  // both shown inside the Display quotes and run as the -Command argument.
  const std::string openclawScript =
      "& ([scriptblock]::Create((irm https://openclaw.ai/install.ps1))) -NoOnboard";
  // Only the leading steps are listed here; the loop below compares that many steps from the front
  // of each plan.
  const std::vector<Case> cases = {
      {"claude code not installed",
       "claude-code",
       {.npmFound = true},
       {powershell(
            "官方安装器",
            "powershell -ExecutionPolicy ByPass -c \"irm https://claude.ai/install.ps1 | iex\"",
            "irm https://claude.ai/install.ps1 | iex"),
        Step{"npm（国内镜像）", claudeMirror, "npm.cmd", mirrorArgs}}},
      {"npm missing",
       "cline",
       {},
       {powershell("npm（国内镜像），先装 Node.js",
                   nodeFirst +
                       "install -g --ignore-scripts=false --include=optional "
                       "--allow-scripts=cline cline@latest " +
                       std::string(kMirror),
                   nodeFirst +
                       "install -g --ignore-scripts=false --include=optional "
                       "--allow-scripts=cline cline@latest " +
                       std::string(kMirror))}},
      {"openclaw form b",
       "openclaw",
       {},
       {powershell("官方安装器", "powershell -ExecutionPolicy ByPass -c \"" + openclawScript + "\"",
                   openclawScript)}},
      {"claude desktop not installed",
       "claude-desktop",
       {},
       {Step{"官方安装包（WinGet 校验 SHA-256）",
             "winget install --id Anthropic.Claude --exact --source winget "
             "--accept-package-agreements --accept-source-agreements --disable-interactivity",
             "winget",
             {"install", "--id", "Anthropic.Claude", "--exact", "--source", "winget", winget[0],
              winget[1], winget[2]}}}},
      {"claude desktop from the store",
       "claude-desktop",
       {.method = "store"},
       {Step{"Microsoft Store",
             "winget upgrade --id 9P6K58THS811 --exact --source msstore "
             "--accept-package-agreements --accept-source-agreements --disable-interactivity",
             "winget",
             {"upgrade", "--id", "9P6K58THS811", "--exact", "--source", "msstore", winget[0],
              winget[1], winget[2]}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = Plan(c.client, c.found, Host::kWindows);
    // Only the leading steps are spelled out; the rest follow the same rules.
    ASSERT_GE(plan.size(), c.want.size());
    EXPECT_EQ(std::vector<Step>(plan.begin(), plan.begin() + c.want.size()), c.want);
  }
  // Checks the second, official-registry step of the npm-missing case, which the prefix comparison
  // above leaves out.
  const auto missing = Plan("cline", {}, Host::kWindows);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[1].Label, "npm（官方源），先装 Node.js");
  EXPECT_TRUE(missing[1].Display.starts_with("winget install -e --id OpenJS.NodeJS.LTS"));
}

// The expected option comes from the path: Cellar/<name> gives --formula, Caskroom/<name> gives
// --cask with that name, and any other path gives no option, except "grok", which defaults to
// --cask. A Cellar folder named for another package gives no option.
TEST(PlanTest, HomebrewUpgradeTakesTheCellarOrCaskroomFromThePath) {
  struct Case {
    std::string name;
    std::string client;
    std::string path;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"grok elsewhere is a cask",
       "grok",
       "/usr/local/bin/grok",
       {"upgrade", "--cask", "grok-build"}},
      {"codex elsewhere", "codex", "/usr/local/bin/codex", {"upgrade", "codex"}},
      {"formula",
       "codex",
       "/home/linuxbrew/.linuxbrew/Cellar/codex/0.5/bin/codex",
       {"upgrade", "--formula", "codex"}},
      {"windows separators",
       "cline",
       "C:\\brew\\Cellar\\cline\\1.0\\cline",
       {"upgrade", "--formula", "cline"}},
      {"older opencode formula",
       "opencode",
       "/opt/homebrew/Cellar/opencode/1.2/bin/opencode",
       {"upgrade", "--formula", "opencode"}},
      {"claude code latest cask",
       "claude-code",
       "/opt/homebrew/Caskroom/claude-code@latest/2.0/claude",
       {"upgrade", "--cask", "claude-code@latest"}},
      {"another formula's cellar",
       "codex",
       "/opt/homebrew/Cellar/other/1/codex",
       {"upgrade", "codex"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A version is set so that the "opencode" case is not turned away for lacking one; every case
    // expects exactly one Homebrew step.
    const auto plan =
        Plan(c.client, {.method = "brew", .path = c.path, .version = "2.0.0"}, Host::kLinux);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0], (Step{"Homebrew", Joined("brew", c.args), "brew", c.args}));
  }
  // "codebuddy" has no Homebrew package, so even a Cellar path yields no plan. This call uses the
  // default host, since the Homebrew step is the same on either host.
  EXPECT_THAT(Plan("codebuddy", {.method = "brew", .path = "/x/Cellar/codebuddy/1/cb"}), IsEmpty());
  // The row lookup with an empty version must succeed here, and BrewPackage returns nothing for
  // this client.
  EXPECT_EQ(delivery::BrewPackage("codebuddy", "/x", *delivery::SourceFor("codebuddy", "")),
            std::nullopt);
}

TEST(PlanTest, HomebrewUpgradeFollowsTheResolvedCellarOrCaskroom) {
  TempDir dir;
  // A Caskroom layout built on disk, whose folder name "grok-build" is the cask the step must
  // name.
  const auto cask = dir / "Caskroom/grok-build/1.0/grok";
  std::filesystem::create_directories(cask.parent_path());
  WriteFileOrDie(cask, "");
  // The command path handed to Plan is a symlink with no Caskroom in it, so the expected --cask
  // can only come from the resolved target.
  std::filesystem::create_symlink(cask, dir / "grok");
  const std::vector<std::string> args = {"upgrade", "--cask", "grok-build"};
  const auto plan =
      Plan("grok", {.method = "brew", .path = (dir / "grok").string(), .version = "2.0.0"},
           Host::kLinux);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0], (Step{"Homebrew", Joined("brew", args), "brew", args}));
}

TEST(PlanTest, OpenClawNodeSupportTable) {
  struct Case {
    std::string version;
    bool supported;
  };
  // The cases cover the edges of each range (24.15.9 against 24.16.0, 26.0.5 against 26.1.0), the
  // unsupported 25.x and 23.x lines, a prerelease, build metadata, a missing leading "v" and a
  // two-part version.
  const std::vector<Case> cases = {
      {"v24.15.9", false},       {"v24.16.0", true},   {"24.99.1", true}, {"v25.0.0", false},
      {"v26.0.5", false},        {"v26.1.0", true},    {"v27.0.0", true}, {"v24.16.0-rc.1", false},
      {"v26.1.0+build.5", true}, {"v23.99.99", false}, {"v24.16", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(detail::OpenClawSupportsNode(c.version), c.supported);
  }
}

// A search folder with a fake "node" doing what the case says.
struct NodeFixture : testsupport::ToolFolder {
  // With no steps, "node" is not stubbed at all, which gives the "missing" case.
  explicit NodeFixture(const std::optional<std::vector<std::string>>& steps) {
    if (steps) Stub("node", *steps);
  }
};

TEST(PlanTest, OpenClawNodeWarningRunsNodeOnce) {
  const std::string req(kOpenClawNodeRequirement);
  struct Case {
    std::string name;
    std::optional<std::vector<std::string>> steps;
    std::optional<NodeWarning> want;
  };
  // Each step string is a ToolFolder stub instruction. In these cases, "line:" entries give what
  // node prints and "exit:1" makes the run fail; a failed run yields "unknown" even when the
  // printed version is supported.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, NodeWarning{"missing", req, ""}},
      {"supported", {{"line:v24.16.0"}}, std::nullopt},
      {"unsupported", {{"line:v25.0.0"}}, NodeWarning{"unsupported", req, "v25.0.0"}},
      {"prerelease", {{"line:v24.16.0-rc.1"}}, NodeWarning{"unsupported", req, "v24.16.0-rc.1"}},
      {"two parts", {{"line:v24.16"}}, NodeWarning{"unknown", req, ""}},
      {"failing", {{"line:v24.16.0", "exit:1"}}, NodeWarning{"unknown", req, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeFixture f(c.steps);
    EXPECT_EQ(OpenClawNodeWarning(core::Context::Background(), f.tools), c.want);
  }
  EXPECT_EQ(json::Encode(ToJSON(NodeWarning{"missing", req, ""})).value(),
            R"({"requirement":"\u003e=24.16.0 \u003c25 || \u003e=26.1.0","status":"missing"})");
}

// The warning is asked where Node.js is in doubt: in the listing for a client found without a
// version, in an install's preview for one without its tool that the plan installs. Without a
// "node", a warning due is "missing".
TEST(PlanTest, NodeWarningForTheListingAndTheInstallPreview) {
  // Any non-empty plan counts as a way to install; only its size matters to NodeWarningFor.
  const std::vector<Step> steps = {{.Label = "npm"}};
  const std::vector<Step> none;
  const Installed found{.method = "npm", .path = "/bin/openclaw", .version = "1.0.0"};
  Installed noVersion = found;
  noVersion.version = "";
  const Installed absent;
  struct Case {
    std::string name;
    bool nodeRuntime;
    Installed found;
    const std::vector<Step>* plan;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"listed without a version", true, noVersion, nullptr, true},
      {"listed with a version", true, found, nullptr, false},
      {"listed, not installed", true, absent, nullptr, false},
      {"listed, not on Node.js", false, noVersion, nullptr, false},
      {"previewed without its tool", true, absent, &steps, true},
      {"previewed without a way to install", true, absent, &none, false},
      {"previewed with its tool, no version", true, noVersion, &steps, false},
      {"previewed, not on Node.js", false, absent, &steps, false},
  };
  // A fixture without "node", so every warning that is due comes out as "missing" and none is
  // decided by running node.
  NodeFixture f(std::nullopt);
  const std::optional<NodeWarning> missing =
      NodeWarning{"missing", std::string(kOpenClawNodeRequirement), ""};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NodeWarningFor(core::Context::Background(), f.tools, c.nodeRuntime, c.found, c.plan),
              c.warned ? missing : std::nullopt);
  }
}

TEST(PlanTest, ChatGPTDesktopUpgradeNeedsAPackageVersionAndWinget) {
  NodeFixture without(std::nullopt);
  // A valid package version is not enough when winget is not found.
  EXPECT_THAT(ChatGPTDesktopUpgradePlan("1.2.3", without.tools), IsEmpty());
  NodeFixture with(std::nullopt);
  // With winget stubbed, only the version check is left to fail, as the two calls below show.
  with.Stub("winget", {});
  EXPECT_THAT(ChatGPTDesktopUpgradePlan("?", with.tools), IsEmpty());
  EXPECT_THAT(ChatGPTDesktopUpgradePlan("1.2", with.tools), IsEmpty());
  EXPECT_THAT(ChatGPTDesktopUpgradePlan("1.2.3", with.tools),
              ElementsAre(detail::ChatGPTWindowsUpgradeStep()));
  EXPECT_EQ(detail::ChatGPTWindowsUpgradeStep().Display,
            "winget upgrade --id OpenAI.ChatGPT --exact --source winget "
            "--accept-package-agreements --accept-source-agreements --disable-interactivity");
}

TEST(PlanTest, ShowsOnlyLabelAndDisplay) {
  // The path here shows what must stay out of the JSON; the expected text has only "display" and
  // "label", in sorted key order.
  const Step step{"自带升级命令", "x update", "/secret/path/x", {"update"}};
  EXPECT_EQ(json::Encode(ToJSON(step)).value(), R"({"display":"x update","label":"自带升级命令"})");
}

}  // namespace
}  // namespace quorvex::install
