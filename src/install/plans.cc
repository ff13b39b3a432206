/*
 * Turns what detection found about a client into an ordered list of commands to install or upgrade
 * it, in the Windows or Linux form. The commands come from the delivery table
 * (delivery::SourceFor, delivery::BrewPackage). Plan chooses by client ID and install method among
 * the client's own update command, Homebrew, the npm steps and the vendor's native installer, and
 * sometimes chains two of them. The detail helpers build each kind of Step so that Display reads
 * like Program followed by Args. Only OpenClawNodeWarning, and NodeWarningFor through it, runs a
 * program ("node --version"); ChatGPTDesktopUpgradePlan only looks winget up through proc::Tools.
 */
#include "install/plans.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <tuple>

#include "core/strings.h"
#include "platform/host.h"
#include "versions/semver.h"

namespace quorvex::install {
namespace {

using namespace std::string_view_literals;

// Builds Display text only, by putting one space before each argument without quoting; Args keeps
// the real argument boundaries. Example: Join("brew", {"upgrade", "codex"}) gives "brew upgrade
// codex".
std::string Join(std::string_view first, const std::vector<std::string>& args) {
  std::string out(first);
  for (const std::string& arg : args) out += " " + arg;
  return out;
}

// The order is fixed: "install -g", then the script flags when row.scripts is set, then
// "--engine-strict" when row.strictNode is set, then the package at @latest. Callers append the
// registry last. Example: a row with npm "cline" and scripts gives install -g
// --ignore-scripts=false --include=optional --allow-scripts=cline cline@latest.
std::vector<std::string> NpmArgs(const delivery::Source& row) {
  std::vector<std::string> args{"install", "-g"};
  if (row.scripts) {
    args.insert(args.end(),
                {"--ignore-scripts=false", "--include=optional", "--allow-scripts=" + row.npm});
  }
  if (row.strictNode) args.emplace_back("--engine-strict");
  args.push_back(row.npm + "@latest");
  return args;
}

// The script goes as the single argument after -Command, so it reaches PowerShell whole. The
// caller passes the Display text separately.
Step PowerShellStep(std::string label, std::string display, std::string script) {
  return Step{std::move(label),
              std::move(display),
              "powershell",
              {"-NoProfile", "-ExecutionPolicy", "ByPass", "-Command", std::move(script)}};
}

std::optional<Step> HomebrewStep(std::string_view clientID, std::string_view path,
                                 const delivery::Source& row) {
  // BrewPackage picks the formula or cask from the command path; with no choice, the client has no
  // Homebrew upgrade and Plan returns an empty plan.
  auto choice = delivery::BrewPackage(clientID, path, row);
  if (!choice) return std::nullopt;
  // When the path gives no option, the "grok" client still gets --cask. For example,
  // /usr/local/bin/grok becomes "brew upgrade --cask grok-build" in the tests.
  if (clientID == "grok" && choice->option.empty()) choice->option = "--cask";
  std::vector<std::string> args{"upgrade"};
  if (!choice->option.empty()) args.push_back(choice->option);
  args.push_back(choice->name);
  return Step{"Homebrew", Join("brew", args), "brew", std::move(args)};
}

// `a` is taken by value, so callers move their vector in and get it back with `b` appended.
std::vector<Step> Concat(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The native installer for the host comes first when the row has one, followed by the npm steps,
// so the runner tries the vendor's installer before npm.
std::vector<Step> FreshInstall(const delivery::Source& row, bool npmFound, Host host) {
  std::vector<Step> steps;
  if (auto native = detail::NativeStep(row, host)) steps.push_back(std::move(*native));
  return Concat(std::move(steps), detail::NpmSteps(npmFound, row, host));
}

// Accepts exactly three dot-separated unsigned decimal fields. A different field count, or an
// empty, non-digit, partly numeric or out-of-range field, gives nothing. Examples: "24.16.0" gives
// (24, 16, 0), while "24.16" and "24.x.0" give nothing.
std::optional<std::tuple<unsigned long long, unsigned long long, unsigned long long>> Triple(
    std::string_view version) {
  const auto parts = core::Split(version, '.');
  if (parts.size() != 3) return std::nullopt;
  std::array<unsigned long long, 3> n{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string_view p = parts[i];
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n[i]);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
  }
  return std::tuple(n[0], n[1], n[2]);
}

}  // namespace

// Only the label and display reach the JSON; the program path and the argument list are left out.
json::Value ToJSON(const Step& step) {
  return json::Object{{"label", step.Label}, {"display", step.Display}};
}

// Any system other than Windows gets the Linux forms.
Host SystemHost() {
  return platform::ThisSystem() == platform::System::kWindows ? Host::kWindows : Host::kLinux;
}

std::vector<Step> Plan(std::string_view clientID, const Installed& found, Host host) {
  // The desktop client has no delivery row; its plan depends only on the method and the host.
  if (clientID == "claude-desktop") return detail::ClaudeDesktopPlan(found.method, host);
  // The detected version takes part in choosing the row. In the tests, "opencode" at 1.4.2 maps to
  // the opencode-ai package and at 2.0.1 to @opencode/cli. An unknown client has no row and gets
  // an empty plan.
  const auto row = delivery::SourceFor(clientID, found.version);
  if (!row) return {};
  // "Installed" is judged by the command path alone, so a method reported without a path still
  // counts as not installed.
  const bool installed = !found.path.empty();
  std::string_view method = found.method;
  // Which of OpenCode's two packages is installed cannot be told without its version.
  if (clientID == "opencode" && installed && found.version.empty() &&
      (method == "npm" || method == "brew")) {
    return {};
  }
  // An installed "hermes" is always upgraded through its own update command, whatever method
  // detection reported; in the tests, npm becomes a self-update.
  if (clientID == "hermes" && installed) method = "native";
  if (clientID == "openclaw" && installed && method == "npm") {
    // The client's own update command is tried first; the npm steps follow as fallbacks.
    return Concat({detail::SelfUpdateStep(found.path, row->update)},
                  detail::NpmSteps(found.npmFound, *row, host));
  }
  // The npm steps do not depend on the path, so an npm-installed client is upgraded through npm
  // even without a known version (except for "opencode", handled above).
  if (method == "npm") return detail::NpmSteps(found.npmFound, *row, host);
  if (method == "brew") {
    if (auto step = HomebrewStep(clientID, found.path, *row)) return {std::move(*step)};
    return {};
  }
  if (method == "native" && installed) {
    // A native install whose row has no update command gets no plan; the tests' "pi native has no
    // own update" case shows this.
    if (row->update.empty()) return {};
    std::vector<Step> steps{detail::SelfUpdateStep(found.path, row->update)};
    if (clientID == "grok") {
      // Only "grok" adds the native installer as a fallback after its self-update.
      if (auto native = detail::NativeStep(*row, host)) steps.push_back(std::move(*native));
    }
    return steps;
  }
  // A fresh install happens only when nothing was found and the method is native or empty. An
  // installed client with no method, or with methods such as "bun", gets an empty plan, as the
  // tests' "unknown layout" and "codex from bun" cases show.
  if ((method == "native" || method.empty()) && !installed) {
    return FreshInstall(*row, found.npmFound, host);
  }
  return {};
}

std::vector<Step> ChatGPTDesktopUpgradePlan(std::string_view version, proc::Tools& tools) {
  // Both conditions must hold. Per the tests, "1.2.3" passes versions::PackageVersion while "1.2"
  // and "?" do not, and winget must be found in the tool search folders.
  if (!versions::PackageVersion(version) || !tools.LookPath("winget")) return {};
  return {detail::ChatGPTWindowsUpgradeStep()};
}

json::Value ToJSON(const NodeWarning& warning) {
  json::Object out{{"status", warning.Status}, {"requirement", warning.Requirement}};
  if (!warning.Version.empty()) out.emplace("version", warning.Version);
  return out;
}

// The checks run in this order: no "node" found gives "missing" without running anything; a failed
// run or output that is not a valid version gives "unknown"; otherwise the version table decides.
std::optional<NodeWarning> OpenClawNodeWarning(const core::Context& ctx, proc::Tools& tools) {
  const std::string requirement(kOpenClawNodeRequirement);
  const auto node = tools.LookPath("node");
  if (!node) return NodeWarning{"missing", requirement, ""};
  // In the tests, a node that prints a valid version but exits with 1 still yields "unknown", so
  // any failure of the run lands there.
  const auto out = tools.Output(ctx, std::chrono::seconds(2), *node, {"--version"});
  // ValidVersion rejects "v24.16" (tests: "unknown"). It accepts "v24.16.0-rc.1", which then fails
  // OpenClawSupportsNode and becomes "unsupported".
  if (!out || !versions::ValidVersion(*out)) return NodeWarning{"unknown", requirement, ""};
  if (detail::OpenClawSupportsNode(*out)) return std::nullopt;
  return NodeWarning{"unsupported", requirement, *out};
}

std::optional<NodeWarning> NodeWarningFor(const core::Context& ctx, proc::Tools& tools,
                                          bool nodeRuntime, const Installed& found,
                                          const std::vector<Step>* plan) {
  // With a plan (the install preview), doubt means no command path and a plan with at least one
  // step. Without a plan (the listing), doubt means a command path but no version. Example: a
  // listed client at /bin/openclaw with an empty version is in doubt; a previewed absent client
  // whose plan is empty is not.
  const bool inDoubt =
      plan ? found.path.empty() && !plan->empty() : !found.path.empty() && found.version.empty();
  // A client that does not run on Node.js returns here, so no "node" is looked up or run.
  if (!nodeRuntime || !inDoubt) return std::nullopt;
  return OpenClawNodeWarning(ctx, tools);
}

namespace detail {

// Display quotes a path containing a space, while Program keeps the raw path. The update text is
// split on whitespace into Args. Example: "/home/u/my tools/grok" with "update" shows
// "\"/home/u/my tools/grok\" update" and runs that path with {"update"}.
Step SelfUpdateStep(std::string_view path, std::string_view update) {
  std::string shown(path);
  if (shown.find(' ') != std::string::npos) shown = "\"" + shown + "\"";
  const auto fields = core::Fields(update);
  return Step{"自带升级命令", shown + " " + std::string(update), std::string(path),
              std::vector<std::string>(fields.begin(), fields.end())};
}

std::optional<Step> NativeStep(const delivery::Source& row, Host host) {
  if (host == Host::kWindows) {
    // An empty installer field means this host has no native installer for the client.
    if (row.nativeWin.empty()) return std::nullopt;
    return PowerShellStep("官方安装器",
                          "powershell -ExecutionPolicy ByPass -c \"" + row.nativeWin + "\"",
                          row.nativeWin);
  }
  if (row.nativeLinux.empty()) return std::nullopt;
  // With -o pipefail, a failing stage of a pipeline such as "curl … | bash" fails the whole step,
  // so the runner moves on to the next way.
  return Step{"官方安装器",
              "bash -o pipefail -c \"" + row.nativeLinux + "\"",
              "bash",
              {"-o", "pipefail", "-c", row.nativeLinux}};
}

std::vector<Step> NpmSteps(bool npmFound, const delivery::Source& row, Host host) {
  // No npm package in the row means there are no npm steps on any host.
  if (row.npm.empty()) return {};
  // Linux has no installer that puts Node.js in place for the user alone.
  if (!npmFound && host == Host::kLinux) return {};
  // On Windows, npm is reached through its "npm.cmd" command.
  const std::string npm = host == Host::kWindows ? "npm.cmd" : "npm";
  std::vector<Step> steps;
  // The mirror comes first and the official registry second; npm_test.cc relies on index 1 being
  // the official step.
  for (const auto& [label, registry] :
       {std::pair{"npm（国内镜像）"sv, kNpmMirror}, std::pair{"npm（官方源）"sv, kNpmOfficial}}) {
    std::vector<std::string> args = NpmArgs(row);
    args.push_back("--registry=" + std::string(registry));
    // When npm is present, each registry becomes a plain npm step whose Display is the joined
    // command.
    if (npmFound) {
      steps.push_back(Step{std::string(label), Join(npm, args), npm, args});
      continue;
    }
    // winget installs Node.js first. Path is then rebuilt from the Machine and User values because
    // the running PowerShell session still holds the old Path, and npm.cmd would not be found
    // without that reload.
    const std::string script =
        "winget install -e --id OpenJS.NodeJS.LTS --accept-source-agreements "
        "--accept-package-agreements; $env:Path = "
        "[Environment]::GetEnvironmentVariable('Path','Machine') + ';' + "
        "[Environment]::GetEnvironmentVariable('Path','User'); " +
        Join(npm, args);
    // The script serves both as the Display text and as the -Command argument, and the label gains
    // a suffix marking the Node.js install.
    steps.push_back(PowerShellStep(std::string(label) + "，先装 Node.js", script, script));
  }
  return steps;
}

std::vector<Step> ClaudeDesktopPlan(std::string_view method, Host host) {
  // Neither winget nor the Store exist on Linux.
  if (host != Host::kWindows) return {};
  const bool store = method == "store";
  // An empty method means "install"; any other method means "upgrade". Only "store" switches the
  // package ID and the source; every other method uses the winget source.
  std::vector<std::string> args{method.empty() ? "install" : "upgrade",
                                "--id",
                                store ? "9P6K58THS811" : "Anthropic.Claude",
                                "--exact",
                                "--source",
                                store ? "msstore" : "winget",
                                "--accept-package-agreements",
                                "--accept-source-agreements",
                                "--disable-interactivity"};
  const std::string label = store ? "Microsoft Store" : "官方安装包（WinGet 校验 SHA-256）";
  return {Step{label, Join("winget", args), "winget", std::move(args)}};
}

Step ChatGPTWindowsUpgradeStep() {
  std::vector<std::string> args{"upgrade",
                                "--id",
                                "OpenAI.ChatGPT",
                                "--exact",
                                "--source",
                                "winget",
                                "--accept-package-agreements",
                                "--accept-source-agreements",
                                "--disable-interactivity"};
  return Step{"OpenAI 官方安装包（WinGet 校验 SHA-256）", Join("winget", args), "winget",
              std::move(args)};
}

bool OpenClawSupportsNode(std::string_view version) {
  // When there is no '+', find returns npos and substr keeps the whole string; otherwise build
  // metadata is dropped, so "v26.1.0+build.5" is judged as v26.1.0.
  version = version.substr(0, version.find('+'));
  // Any remaining '-' marks a prerelease, which is always unsupported, e.g. "v24.16.0-rc.1".
  if (version.find('-') != std::string_view::npos) return false;
  if (version.starts_with('v')) version.remove_prefix(1);
  const auto v = Triple(version);
  // Anything other than three numeric fields, such as "v24.16", is unsupported.
  if (!v) return false;
  const auto [major, minor, patch] = *v;
  // The tuples compare field by field. 24.16.0 passes the first test because (16, 0) >= (16, 0),
  // and 24.15.9 fails it. The 25.x line and 26.0.x fail both tests, while 26.1.0 and 27.0.0 pass
  // the second.
  return (major == 24 && std::tuple(minor, patch) >= std::tuple(16ULL, 0ULL)) ||
         *v >= std::tuple(26ULL, 1ULL, 0ULL);
}

}  // namespace detail
}  // namespace quorvex::install
