/*
 * Tests Uninstaller::Plan as it reads each installation layout from the command path and the
 * configuration path it is given, inside a Bed that fakes a home, a PATH and a host system. Every
 * test first builds the layout on disk with Make, Link and WriteFileOrDie, because Plan inspects
 * real files, links and package.json contents. It then checks the Removal Plan returns: an empty
 * Reason means a plan was made, and the Steps, Files, Checks and CleanupHome describe it. Reasons
 * are compared as exact strings. Two pure helpers, detail::VersionName and
 * detail::GrokDownloadName, are also tested directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/path.h"
#include "uninstall/testbed.h"

namespace quorvex::uninstall {
namespace {

using testing::Bed;
using ::testing::ElementsAre;
using testing::Exe;
using testing::Link;
using testing::Make;
using testing::Text;
namespace fs = std::filesystem;

// The refusal that several tests expect when Plan cannot place the command in any known layout; it
// is compared verbatim, so it must match the planner's text character for character.
constexpr std::string_view kUnknownSourceRefusal = "无法确认此安装的来源，请用原安装方式卸载。";

// Flattens the step labels in plan order, so that ElementsAre checks both which steps were planned
// and their order.
std::vector<std::string> Labels(const Removal& r) {
  std::vector<std::string> out;
  for (const install::Step& s : r.Steps) out.push_back(s.Label);
  return out;
}

// npm's Linux layout: <prefix>/bin/<cmd> links into <prefix>/lib/node_modules/<pkg>, and npm
// itself is a link to its npm-cli.js.
class NpmLinuxTest : public ::testing::Test {
 protected:
  // Puts a Node.js install under bed/node, with npm as a link to its npm-cli.js, and puts only
  // node/bin on PATH; packages are installed under a separate bed/prefix, so a correct plan has to
  // carry that prefix explicitly.
  void SetUp() override {
    Make(bed / "node/bin/node", "node binary");
    Make(bed / "node/lib/node_modules/npm/bin/npm-cli.js", "// npm");
    Link(bed / "node/lib/node_modules/npm/bin/npm-cli.js", bed / "node/bin/npm");
    bed.SetPath({bed / "node/bin"});
  }
  // Installs `package` as npm would, with its command `name` running `script`.
  fs::path Install(const std::string& package, const std::string& name,
                   const std::string& script = "bin/cli.js", const std::string& bin = "") {
    // A scoped package name containing a slash becomes two folder levels here, as npm lays it out.
    const fs::path folder = bed / "prefix/lib/node_modules" / core::PathFromUtf8(package);
    Make(folder / core::PathFromUtf8(script), "#!/usr/bin/env node\n");
    // The bin field is either the script path as a JSON string or the raw JSON passed in `bin`;
    // for example, Install("x", "x") writes {"name":"x","bin":"bin/cli.js"}.
    testsupport::WriteFileOrDie(folder / "package.json",
                                R"({"name":")" + package + R"(","bin":)" +
                                    (bin.empty() ? "\"" + script + "\"" : bin) + "}");
    const fs::path command = bed / "prefix/bin" / core::PathFromUtf8(name);
    // The link target is relative to prefix/bin, as npm writes it, so Plan has to resolve a
    // relative link to reach the package folder.
    Link(fs::path("../lib/node_modules") / core::PathFromUtf8(package) / core::PathFromUtf8(script),
         command);
    return command;
  }

  // The host is fixed to Linux whatever machine runs the test, so the Linux layout rules apply.
  Bed bed{install::Host::kLinux};
};

TEST_F(NpmLinuxTest, APackageIsRemovedByNpmRunThroughNode) {
  const fs::path command = Install("@openai/codex", "codex");
  // An empty configuration path: npm planning here depends only on the command.
  const Removal r = bed.U().Plan("codex", command.string(), "");
  ASSERT_EQ(r.Reason, "");
  ASSERT_EQ(r.Steps.size(), 1u);
  EXPECT_EQ(r.Steps[0].Label, "卸载 npm 全局包");
  EXPECT_EQ(r.Steps[0].Program, (bed / "node/bin/node").string());
  // npm is run as npm-cli.js under node directly, not through the npm link; the prefix comes from
  // the command's location (prefix/bin), scripts and network are disabled, and the package name is
  // last.
  EXPECT_THAT(r.Steps[0].Args,
              ElementsAre((bed / "node/lib/node_modules/npm/bin/npm-cli.js").string(), "uninstall",
                          "-g", "--prefix", (bed / "prefix").string(), "--ignore-scripts",
                          "--offline", "@openai/codex"));
  // No files are listed because npm itself deletes the package and its links.
  EXPECT_TRUE(r.Files.empty());
  EXPECT_EQ(r.Checks.size(), 6u) << "command, its target, node, npm-cli.js, npm, package.json";
}

// The client id "opencode" also accepts a package installed under the name "opencode-ai", and the
// uninstall argument is that package's real name.
TEST_F(NpmLinuxTest, OpenCodeIsAlsoFoundUnderItsOlderPackage) {
  const fs::path command = Install("opencode-ai", "opencode");
  const Removal r = bed.U().Plan("opencode", command.string(), "");
  ASSERT_EQ(r.Reason, "");
  EXPECT_EQ(r.Steps[0].Args.back(), "opencode-ai");
}

TEST_F(NpmLinuxTest, OpenClawNeedsItsOwnScriptInsideThePackage) {
  // Here bin is an object whose script sits at the package root, which the planner needs in order
  // to run the service-removal step before npm.
  const fs::path good =
      Install("openclaw", "openclaw", "openclaw.mjs", R"({"openclaw":"openclaw.mjs"})");
  const Removal r = bed.U().Plan("openclaw", good.string(), "");
  ASSERT_EQ(r.Reason, "");
  EXPECT_THAT(Labels(r), ElementsAre("移除 OpenClaw Gateway 服务", "卸载 npm 全局包"));
  // The first step runs the package's own script, resolved inside
  // prefix/lib/node_modules/openclaw, with non-interactive uninstall flags.
  EXPECT_THAT(r.Steps[0].Args,
              ElementsAre((bed / "prefix/lib/node_modules/openclaw/openclaw.mjs").string(),
                          "uninstall", "--service", "--yes", "--non-interactive"));

  // Pointing bin outside the package folder still leaves a confirmed npm package, but the planner
  // no longer runs that script and refuses with a reason telling the user to use npm in their
  // terminal.
  testsupport::WriteFileOrDie(bed / "prefix/lib/node_modules/openclaw/package.json",
                              R"({"name":"openclaw","bin":"../../../outside.mjs"})");
  Make(bed / "outside.mjs");
  EXPECT_EQ(bed.U().Plan("openclaw", good.string(), "").Reason,
            "已确认是 npm 全局包。请在对应的终端里用 npm 卸载。");
}

TEST_F(NpmLinuxTest, WithoutNpmTheUserIsSentToTheirNodeEnvironment) {
  const fs::path command = Install("@openai/codex", "codex");
  // With an empty PATH neither node nor npm can be found, so the package is confirmed but Plan
  // returns the Node.js-environment reason instead of a step.
  bed.SetPath({});
  EXPECT_EQ(bed.U().Plan("codex", command.string(), "").Reason,
            "已确认是 npm 全局包。请在原来的 Node.js 环境中运行 npm 卸载。");
}

TEST_F(NpmLinuxTest, NotAPackageOfTheClient) {
  // A ".bin" folder is a project's, never a global install.
  Make(bed / "proj/node_modules/@openai/codex/bin/cli.js");
  testsupport::WriteFileOrDie(bed / "proj/node_modules/@openai/codex/package.json",
                              R"({"name":"@openai/codex"})");
  Link(bed / "proj/node_modules/@openai/codex/bin/cli.js", bed / "proj/node_modules/.bin/codex");
  EXPECT_EQ(bed.U().Plan("codex", (bed / "proj/node_modules/.bin/codex").string(), "").Reason,
            kUnknownSourceRefusal);
  // Another package's name in package.json.
  const fs::path command = Install("@openai/codex", "codex");
  // A package.json whose name differs from the folder's package turns a valid global layout into
  // the unknown-source refusal.
  testsupport::WriteFileOrDie(bed / "prefix/lib/node_modules/@openai/codex/package.json",
                              R"({"name":"@evil/codex"})");
  EXPECT_EQ(bed.U().Plan("codex", command.string(), "").Reason, kUnknownSourceRefusal);
}

// npm's Windows layout: the global prefix %APPDATA%\npm holds the ".cmd" shims beside its
// "node_modules", and the Node.js folder holds node.exe, npm.cmd and npm's own package.
TEST(NpmWindowsTest, AShimThatNamesThePackageCountsEvenOutsideIt) {
  // The shim codex.cmd lies outside the package folder; it is accepted only because its text runs
  // the package's script through %~dp0.
  Bed bed(install::Host::kWindows);
  const fs::path prefix = bed / "AppData" / "Roaming" / "npm";
  Make(prefix / "node_modules/@openai/codex/bin/codex.js");
  testsupport::WriteFileOrDie(prefix / "node_modules/@openai/codex/package.json",
                              R"({"name":"@openai/codex"})");
  Make(prefix / "codex.cmd",
       "@ECHO off\r\nnode \"%~dp0\\node_modules\\@openai\\codex\\bin\\codex.js\" %*\r\n");
  Make(bed / "nodejs/node.exe");
  Make(bed / "nodejs/npm.cmd");
  Make(bed / "nodejs/node_modules/npm/bin/npm-cli.js");
  // Only the Node.js folder is on PATH; the npm prefix is found from the shim's own folder.
  bed.SetPath({bed / "nodejs"});

  const Removal r = bed.U().Plan("codex", Text(prefix / "codex.cmd"), "");
  ASSERT_EQ(r.Reason, "");
  EXPECT_EQ(r.Steps[0].Program, Text(bed / "nodejs/node.exe"));
  EXPECT_EQ(r.Steps[0].Args[0], Text(bed / "nodejs/node_modules/npm/bin/npm-cli.js"));
  // Args[4] is the value after --prefix: 0 is npm-cli.js, 1 uninstall, 2 -g, 3 --prefix, 4 the
  // prefix.
  EXPECT_EQ(r.Steps[0].Args[4], Text(prefix));
  EXPECT_EQ(r.Steps[0].Args.back(), "@openai/codex");

  // npm updated by itself lives in the prefix, beside the shims: that copy is the one run.
  Make(prefix / "npm.cmd");
  // With npm.cmd and npm's package both in the prefix, that npm-cli.js is chosen, while node.exe
  // still comes from the Node.js folder on PATH.
  Make(prefix / "node_modules/npm/bin/npm-cli.js");
  const Removal own = bed.U().Plan("codex", Text(prefix / "codex.cmd"), "");
  ASSERT_EQ(own.Reason, "");
  EXPECT_EQ(own.Steps[0].Program, Text(bed / "nodejs/node.exe"));
  EXPECT_EQ(own.Steps[0].Args[0], Text(prefix / "node_modules/npm/bin/npm-cli.js"));
  // Removes the prefix's npm.cmd so that the cases below fall back to the Node.js folder's npm.
  fs::remove(prefix / "npm.cmd");

  // Node.js only as a script: npm cannot be run from here.
  fs::remove(bed / "nodejs/node.exe");
  // With node.exe gone and only node.cmd left, nothing can run npm-cli.js, so the package is
  // confirmed but Plan refuses with a reason.
  Make(bed / "nodejs/node.cmd");
  EXPECT_EQ(bed.U().Plan("codex", Text(prefix / "codex.cmd"), "").Reason,
            "已确认是 npm 全局包。请在对应的终端里用 npm 卸载。");

  // Without the shim's text the command outside the package is not npm's.
  Make(prefix / "codex.cmd", "@ECHO off\r\n");
  EXPECT_EQ(bed.U().Plan("codex", Text(prefix / "codex.cmd"), "").Reason, kUnknownSourceRefusal);
}

// The Hermes home of this system's default (~/.hermes on Linux, %LOCALAPPDATA%\hermes on
// Windows), its launcher named as the system names programs.
TEST(HermesLayoutTest, HomesAndTheCleanUpOffer) {
  // The default host is the machine's own, so the home and the launcher suffix follow this system.
  Bed bed;
  // make_preferred converts the separators to the host's, so the path compares equal to those that
  // Text produces.
  const fs::path home = core::PathFromUtf8(bed.U().DefaultHermesCleanupHome()).make_preferred();
  const fs::path command = home / "bin" / core::PathFromUtf8("hermes" + Exe());
  Make(command);
  // A configuration file directly in the default home makes that home the clean-up offer.
  const Removal r = bed.U().Plan("hermes", Text(command), Text(home / "config.yaml"));
  ASSERT_EQ(r.Reason, "");
  EXPECT_THAT(Labels(r), ElementsAre("Hermes 保留数据卸载"));
  EXPECT_EQ(r.Steps[0].Program, Text(command));
  EXPECT_THAT(r.Steps[0].Args, ElementsAre("uninstall", "--yes"));
  // CleanupHome is set here only because the command lives in the default home.
  EXPECT_EQ(r.CleanupHome, Text(home));

  // A profile's configuration names the home above "profiles".
  const Removal profile =
      bed.U().Plan("hermes", Text(command), Text(home / "profiles/work/config.yaml"));
  EXPECT_EQ(profile.CleanupHome, Text(home));

  // Another home gets the step but no clean-up.
  const fs::path other = bed / "elsewhere/hermes";
  Make(other / "bin" / core::PathFromUtf8("hermes" + Exe()));
  const Removal elsewhere =
      bed.U().Plan("hermes", Text(other / "bin" / core::PathFromUtf8("hermes" + Exe())),
                   Text(other / "config.yaml"));
  EXPECT_EQ(elsewhere.Reason, "");
  EXPECT_EQ(elsewhere.CleanupHome, "");

  // A command outside "bin" and "hermes-agent" is never planned natively.
  Make(bed / "tools" / core::PathFromUtf8("hermes" + Exe()));
  EXPECT_EQ(bed.U()
                .Plan("hermes", Text(bed / "tools" / core::PathFromUtf8("hermes" + Exe())),
                      Text(home / "config.yaml"))
                .Reason,
            "请在该安装对应的终端运行 hermes uninstall --yes，保留配置和数据。");
}

// On Windows only an .exe launcher is planned, and its extension is matched in any case:
// hermes.EXE passes while hermes.cmd gets the terminal reason.
TEST(HermesLayoutTest, OnWindowsOnlyAnExeIsRecognised) {
  Bed bed(install::Host::kWindows);
  const fs::path home = bed / "hermes-home";
  Make(home / "bin/hermes.cmd");
  EXPECT_EQ(
      bed.U().Plan("hermes", Text(home / "bin/hermes.cmd"), Text(home / "config.yaml")).Reason,
      "请在该安装对应的终端运行 hermes uninstall --yes，保留配置和数据。");
  Make(home / "bin/hermes.EXE");
  EXPECT_EQ(
      bed.U().Plan("hermes", Text(home / "bin/hermes.EXE"), Text(home / "config.yaml")).Reason, "");
}

// Each layout's own names: Linux's bare launchers, Windows' ".exe" ones. Both are planned on
// every system, since no link is involved.
TEST(NativeLayoutTest, GrokLaunchers) {
  // One launcher location per case; `matches` means Plan returns an empty Reason and lists exactly
  // that file.
  struct Case {
    const char* name;
    install::Host host;
    std::string file;
    bool matches;
  };
  const install::Host linux = install::Host::kLinux, windows = install::Host::kWindows;
  // A name in bin needs a full three-part version with optional pre-release and build parts; a
  // downloads name needs a platform-and-architecture part rather than a bare version; a Windows
  // downloads name needs a lowercase .exe; any file outside .grok is refused.
  const std::vector<Case> cases = {
      {"version in bin", linux, ".grok/bin/grok-0.9.12-beta+1", true},
      {"not a version in bin", linux, ".grok/bin/grok-latest", false},
      {"download name", linux, ".grok/downloads/grok-1.2.3-linux-x86_64", true},
      {"download without version", linux, ".grok/downloads/grok-macos-aarch64", true},
      {"version name in downloads", linux, ".grok/downloads/grok-1.2.3", false},
      {"launcher", linux, ".grok/bin/grok", true},
      {"elsewhere", linux, "bin/grok", false},
      {"Windows version in bin", windows, ".grok/bin/grok-0.9.12-beta+1.exe", true},
      {"Windows download name", windows, ".grok/downloads/grok-1.2.3-windows-x86_64.exe", true},
      {"Windows download in capitals", windows, ".grok/downloads/grok-windows-x86_64.EXE", false},
      {"Windows launcher", windows, ".grok/bin/grok.exe", true},
      {"Windows launcher without .exe", windows, ".grok/bin/grok", false},
      {"Windows elsewhere", windows, "bin/grok.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Bed for each case, so one case's files cannot satisfy another.
    Bed bed(c.host);
    Make(bed.Home() / core::PathFromUtf8(c.file), "grok");
    const Removal r = bed.U().Plan("grok", Text(bed.Home() / core::PathFromUtf8(c.file)), "");
    // A match is signalled only by an empty Reason.
    EXPECT_EQ(r.Reason.empty(), c.matches);
    if (c.matches) {
      // No link is involved, so the command itself is the only file planned.
      EXPECT_THAT(r.Files, ElementsAre(Text(bed.Home() / core::PathFromUtf8(c.file))));
    }
  }
}

TEST(NativeLayoutTest, GrokAgentBesideTheLauncherOnlyWhenIdentical) {
  // Runs the same check on both hosts: bare names on Linux, .exe names on Windows.
  for (const auto& [host, exe] :
       {std::pair{install::Host::kLinux, ""}, std::pair{install::Host::kWindows, ".exe"}}) {
    SCOPED_TRACE(exe);
    Bed bed(host);
    const fs::path bin = bed.Home() / ".grok" / "bin";
    const fs::path grok = bin / core::PathFromUtf8(std::string("grok") + exe);
    const fs::path agent = bin / core::PathFromUtf8(std::string("agent") + exe);
    Make(grok, "same bytes");
    Make(agent, "same bytes");
    // A byte-identical agent file beside the launcher is planned too, listed before the launcher.
    EXPECT_THAT(bed.U().Plan("grok", Text(grok), "").Files, ElementsAre(Text(agent), Text(grok)));
    // A one-byte change of the same length drops the agent, so contents are compared and not just
    // sizes.
    Make(agent, "same bytez");
    EXPECT_THAT(bed.U().Plan("grok", Text(grok), "").Files, ElementsAre(Text(grok)));
  }
}

// Codex, OpenCode and Claude Code in their Windows folders, the files planned without links.
TEST(NativeLayoutTest, WindowsLaunchers) {
  struct Case {
    const char* name;
    const char* client;
    std::string file;
    std::vector<std::string> files;  // besides the command, which comes last; none: no match
    bool matches;
  };
  // A release folder has to be a version name, so "latest" is refused; the uppercase CODEX.EXE in
  // a release's bin is accepted; a versions file for the claude-code client is named by its
  // version alone.
  const std::vector<Case> cases = {
      {"Codex release", "codex", ".codex/packages/standalone/releases/0.98.0/codex.exe", {}, true},
      {"Codex release's bin",
       "codex",
       ".codex/packages/standalone/releases/0.98.0/bin/CODEX.EXE",
       {},
       true},
      {"Codex folder without a version",
       "codex",
       ".codex/packages/standalone/releases/latest/codex.exe",
       {},
       false},
      {"Claude Code version", "claude-code", ".local/share/claude/versions/2.0.1.exe", {}, true},
      {"Claude Code launcher", "claude-code", ".local/bin/claude.exe", {}, true},
      {"Claude Code elsewhere", "claude-code", "apps/claude.exe", {}, false},
      {"OpenCode", "opencode", ".opencode/bin/opencode.exe", {}, true},
      {"OpenCode and its second launcher",
       "opencode",
       ".opencode/bin/opencode.exe",
       {".opencode/bin/opencode2.cmd"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bed bed(install::Host::kWindows);
    const fs::path command = bed.Home() / core::PathFromUtf8(c.file);
    Make(command);
    for (const std::string& file : c.files) {
      // Each extra file is a small shim that runs opencode.exe from its own folder, which is what
      // makes it count as part of the install.
      Make(bed.Home() / core::PathFromUtf8(file), "@echo off\r\n\"%~dp0opencode.exe\" %*\r\n");
    }
    const Removal r =
        bed.U().Plan(c.client, Text(command), Text(bed.Home() / ".codex/config.toml"));
    EXPECT_EQ(r.Reason.empty(), c.matches) << r.Reason;
    if (!c.matches) continue;
    std::vector<std::string> expected;
    for (const std::string& file : c.files)
      expected.push_back(Text(bed.Home() / core::PathFromUtf8(file)));
    expected.push_back(Text(command));
    // Exact order: the extra files come first, then the command.
    EXPECT_EQ(r.Files, expected);
  }
}

TEST(NativeLayoutTest, OpenCodeKeepsASecondLauncherThatIsNotItsOwn) {
  Bed bed(install::Host::kWindows);
  const fs::path bin = bed.Home() / ".opencode" / "bin";
  Make(bin / "opencode.exe");
  // A second launcher that runs another program is not the client's own shim, so it is kept.
  Make(bin / "opencode2.cmd", "@echo off\r\nother.exe %*\r\n");
  EXPECT_THAT(bed.U().Plan("opencode", Text(bin / "opencode.exe"), "").Files,
              ElementsAre(Text(bin / "opencode.exe")));
  // The shim text is right, but 600 padding spaces push the file past the size the planner accepts
  // for a shim.
  Make(bin / "opencode2.cmd", "\"%~dp0opencode.exe\" %*" + std::string(600, ' '));
  EXPECT_THAT(bed.U().Plan("opencode", Text(bin / "opencode.exe"), "").Files,
              ElementsAre(Text(bin / "opencode.exe")))
      << "a launcher larger than 512 bytes is not the small shim";
}

// A link in .local/bin leads to a versioned release; both the link and the release file are
// planned, the link first.
TEST(NativeLayoutTest, ACodexLinkLeadsToItsRelease) {
  Bed bed;
  const fs::path release = bed.Home() / ".codex/packages/standalone/releases/0.98.0/bin/codex";
  Make(release);
  Link(release, bed.Home() / ".local/bin/codex");
  // The link's folder is on PATH, as it is after a native install.
  bed.SetPath({bed.Home() / ".local/bin"});
  const Removal codex = bed.U().Plan("codex", (bed.Home() / ".local/bin/codex").string(),
                                     (bed.Home() / ".codex/config.toml").string());
  EXPECT_THAT(codex.Files,
              ElementsAre((bed.Home() / ".local/bin/codex").string(), release.string()));
}

TEST(NativeLayoutTest, AClaudeOutsideItsVersionsFolderKeepsThePresetReason) {
  Bed bed;
  // The same name outside the versions folder keeps the unknown-source refusal.
  Make(bed.Home() / "apps/claude");
  EXPECT_EQ(bed.U().Plan("claude-code", (bed.Home() / "apps/claude").string(), "").Reason,
            kUnknownSourceRefusal);
}

TEST(NativeLayoutTest, ALinkSeenTwiceIsListedOnce) {
  Bed bed;
  const fs::path launcher = bed.Home() / ".opencode/bin/opencode";
  Make(launcher);
  Link(launcher, bed.Home() / ".local/bin/opencode");
  // The same folder is on PATH twice, once with a trailing slash; the link must still be listed
  // only once.
  bed.SetPath({bed.Home() / ".local/bin", bed.Home() / ".local/bin/"});
  const Removal r = bed.U().Plan("opencode", (bed.Home() / ".local/bin/opencode").string(), "");
  EXPECT_THAT(r.Files,
              ElementsAre((bed.Home() / ".local/bin/opencode").string(), launcher.string()));
}

TEST(NativeLayoutTest, VersionAndDownloadNames) {
  // A version name needs three numeric parts and may carry -pre-release and +build parts; two
  // parts or a trailing "_x" fail.
  EXPECT_TRUE(detail::VersionName("1.2.3"));
  EXPECT_TRUE(detail::VersionName("10.20.30-rc.1+build"));
  EXPECT_FALSE(detail::VersionName("1.2"));
  EXPECT_FALSE(detail::VersionName("1.2.3_x"));
  // A download name needs a known platform and a lowercase .exe on Windows; "freebsd" with a
  // two-part version is refused.
  EXPECT_TRUE(detail::GrokDownloadName("grok-windows-x86_64.exe"));
  EXPECT_FALSE(detail::GrokDownloadName("grok-windows-x86_64.EXE"));
  EXPECT_FALSE(detail::GrokDownloadName("grok-1.0-freebsd-x86_64"));
}

}  // namespace
}  // namespace quorvex::uninstall
