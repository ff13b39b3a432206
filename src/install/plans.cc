#include "install/plans.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <tuple>

#include "core/path.h"
#include "core/strings.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "versions/semver.h"

namespace quorvex::install {
namespace {

using namespace std::string_view_literals;

// The vendors' installer scripts: the PowerShell one for Windows and the shell one beside it
// for Linux. Fixed here, never taken from the environment, a feed or a file, so that a plan
// runs only the vendor's own script over https.
struct VendorScript {
  std::string_view base;  // the vendor's site and the script's path without its extension
  std::string_view windowsFlag;
  std::string_view linuxFlag;
};

// Form A pipes the script into the shell; form B runs it as a script block with a flag.
std::string WindowsInstaller(const VendorScript& s) {
  const std::string url = std::string(s.base) + ".ps1";
  if (s.windowsFlag.empty()) return "irm " + url + " | iex";
  return "& ([scriptblock]::Create((irm " + url + "))) " + std::string(s.windowsFlag);
}

// curl refuses anything but https, also on a redirect, and the shell gets the script only when
// the whole download succeeded (pipefail is set by the step).
std::string LinuxInstaller(const VendorScript& s) {
  std::string cmd = "curl --proto '=https' --tlsv1.2 -fsSL " + std::string(s.base) + ".sh | bash";
  if (!s.linuxFlag.empty()) cmd += " -s -- " + std::string(s.linuxFlag);
  return cmd;
}

Source Row(std::string npm, std::string brew, bool scripts, bool strictNode,
           std::optional<VendorScript> script, std::string update) {
  Source row{std::move(npm), std::move(brew), scripts, strictNode, {}, {}, std::move(update)};
  if (script) {
    row.nativeWin = WindowsInstaller(*script);
    row.nativeLinux = LinuxInstaller(*script);
  }
  return row;
}

const std::map<std::string, Source, std::less<>>& Sources() {
  static const auto* sources = new std::map<std::string, Source, std::less<>>{
      {"claude-code", Row("@anthropic-ai/claude-code", "claude-code", true, false,
                          VendorScript{"https://claude.ai/install", "", ""}, "update")},
      {"codex", Row("@openai/codex", "codex", false, false,
                    VendorScript{"https://chatgpt.com/codex/install", "", ""}, "update")},
      {"opencode", Row("@opencode/cli", "opencode-v2", true, false, std::nullopt, "upgrade")},
      {"pi",
       Row("@earendil-works/pi-coding-agent", "pi-coding-agent", false, true, std::nullopt, "")},
      {"codebuddy", Row("@tencent-ai/codebuddy-code", "", false, true, std::nullopt, "")},
      {"cline", Row("cline", "cline", true, false, std::nullopt, "")},
      {"grok", Row("@xai-official/grok", "grok-build", true, false,
                   VendorScript{"https://x.ai/cli/install", "", ""}, "update")},
      // The shell installer reads no answers (its standard input is the script), so it needs
      // no counterpart of the PowerShell switch.
      {"hermes",
       Row("", "", false, false,
           VendorScript{"https://hermes-agent.nousresearch.com/install", "-NonInteractive", ""},
           "update")},
      {"openclaw", Row("openclaw", "", true, false,
                       VendorScript{"https://openclaw.ai/install", "-NoOnboard", "--no-onboard"},
                       "update --yes")},
  };
  return *sources;
}

std::string Join(std::string_view first, const std::vector<std::string>& args) {
  std::string out(first);
  for (const std::string& arg : args) out += " " + arg;
  return out;
}

std::vector<std::string> NpmArgs(const Source& row) {
  std::vector<std::string> args{"install", "-g"};
  if (row.scripts) {
    args.insert(args.end(),
                {"--ignore-scripts=false", "--include=optional", "--allow-scripts=" + row.npm});
  }
  if (row.strictNode) args.emplace_back("--engine-strict");
  args.push_back(row.npm + "@latest");
  return args;
}

Step PowerShellStep(std::string label, std::string display, std::string script) {
  return Step{std::move(label),
              std::move(display),
              "powershell",
              {"-NoProfile", "-ExecutionPolicy", "ByPass", "-Command", std::move(script)}};
}

std::optional<Step> HomebrewStep(std::string_view clientID, std::string_view path,
                                 const Source& row) {
  auto choice = BrewPackage(clientID, path, row);
  if (!choice) return std::nullopt;
  if (clientID == "grok" && choice->option.empty()) choice->option = "--cask";
  std::vector<std::string> args{"upgrade"};
  if (!choice->option.empty()) args.push_back(choice->option);
  args.push_back(choice->name);
  return Step{"Homebrew", Join("brew", args), "brew", std::move(args)};
}

std::vector<Step> Concat(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Step> FreshInstall(const Source& row, bool npmFound, Host host) {
  std::vector<Step> steps;
  if (auto native = detail::NativeStep(row, host)) steps.push_back(std::move(*native));
  return Concat(std::move(steps), detail::NpmSteps(npmFound, row, host));
}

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

json::Value ToJSON(const Step& step) {
  return json::Object{{"label", step.Label}, {"display", step.Display}};
}

Host SystemHost() {
  return platform::ThisSystem() == platform::System::kWindows ? Host::kWindows : Host::kLinux;
}

std::optional<Source> SourceFor(std::string_view clientID, std::string_view version) {
  const auto& sources = Sources();
  const auto it = sources.find(clientID);
  if (it == sources.end()) return std::nullopt;
  Source row = it->second;
  if (clientID == "opencode" && version.starts_with("1.")) {
    row.npm = "opencode-ai";
    row.brew = "opencode";
  }
  return row;
}

std::optional<BrewChoice> BrewPackage(std::string_view clientID, std::string_view path,
                                      const Source& row) {
  if (row.brew.empty()) return std::nullopt;
  std::string resolved(path);
  if (auto target = platform::Fs().ResolveLinks(core::PathFromUtf8(path))) {
    resolved = core::Utf8(*target);
  }
  std::ranges::replace(resolved, '\\', '/');
  const auto parts = core::Split(resolved, '/');
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view name = parts[i + 1];
    if (parts[i] == "Cellar" &&
        (name == row.brew || (clientID == "opencode" && name == "opencode"))) {
      return BrewChoice{std::string(name), "--formula"};
    }
    if (parts[i] == "Caskroom" &&
        (name == row.brew || (clientID == "claude-code" && name == "claude-code@latest"))) {
      return BrewChoice{std::string(name), "--cask"};
    }
  }
  return BrewChoice{row.brew, ""};
}

std::vector<Step> Plan(std::string_view clientID, const Installed& found, Host host) {
  if (clientID == "claude-desktop") return detail::ClaudeDesktopPlan(found.method, host);
  const auto row = SourceFor(clientID, found.version);
  if (!row) return {};
  const bool installed = !found.path.empty();
  std::string_view method = found.method;
  // Which of OpenCode's two packages is installed cannot be told without its version.
  if (clientID == "opencode" && installed && found.version.empty() &&
      (method == "npm" || method == "brew")) {
    return {};
  }
  if (clientID == "hermes" && installed) method = "native";
  if (clientID == "openclaw" && installed && method == "npm") {
    return Concat({detail::SelfUpdateStep(found.path, row->update)},
                  detail::NpmSteps(found.npmFound, *row, host));
  }
  if (method == "npm") return detail::NpmSteps(found.npmFound, *row, host);
  if (method == "brew") {
    if (auto step = HomebrewStep(clientID, found.path, *row)) return {std::move(*step)};
    return {};
  }
  if (method == "native" && installed) {
    if (row->update.empty()) return {};
    std::vector<Step> steps{detail::SelfUpdateStep(found.path, row->update)};
    if (clientID == "grok") {
      if (auto native = detail::NativeStep(*row, host)) steps.push_back(std::move(*native));
    }
    return steps;
  }
  if ((method == "native" || method.empty()) && !installed) {
    return FreshInstall(*row, found.npmFound, host);
  }
  return {};
}

std::vector<Step> ChatGPTDesktopUpgradePlan(std::string_view version, proc::Tools& tools) {
  if (!versions::PackageVersion(version) || !tools.LookPath("winget")) return {};
  return {detail::ChatGPTWindowsUpgradeStep()};
}

json::Value ToJSON(const NodeWarning& warning) {
  json::Object out{{"status", warning.Status}, {"requirement", warning.Requirement}};
  if (!warning.Version.empty()) out.emplace("version", warning.Version);
  return out;
}

std::optional<NodeWarning> OpenClawNodeWarning(const core::Context& ctx, proc::Tools& tools) {
  const std::string requirement(kOpenClawNodeRequirement);
  const auto node = tools.LookPath("node");
  if (!node) return NodeWarning{"missing", requirement, ""};
  const auto out = tools.Output(ctx, std::chrono::seconds(2), *node, {"--version"});
  if (!out || !versions::ValidVersion(*out)) return NodeWarning{"unknown", requirement, ""};
  if (detail::OpenClawSupportsNode(*out)) return std::nullopt;
  return NodeWarning{"unsupported", requirement, *out};
}

namespace detail {

Step SelfUpdateStep(std::string_view path, std::string_view update) {
  std::string shown(path);
  if (shown.find(' ') != std::string::npos) shown = "\"" + shown + "\"";
  const auto fields = core::Fields(update);
  return Step{"自带升级命令", shown + " " + std::string(update), std::string(path),
              std::vector<std::string>(fields.begin(), fields.end())};
}

std::optional<Step> NativeStep(const Source& row, Host host) {
  if (host == Host::kWindows) {
    if (row.nativeWin.empty()) return std::nullopt;
    return PowerShellStep("官方安装器",
                          "powershell -ExecutionPolicy ByPass -c \"" + row.nativeWin + "\"",
                          row.nativeWin);
  }
  if (row.nativeLinux.empty()) return std::nullopt;
  return Step{"官方安装器",
              "bash -o pipefail -c \"" + row.nativeLinux + "\"",
              "bash",
              {"-o", "pipefail", "-c", row.nativeLinux}};
}

std::vector<Step> NpmSteps(bool npmFound, const Source& row, Host host) {
  if (row.npm.empty()) return {};
  // Linux has no installer that puts Node.js in place for the user alone.
  if (!npmFound && host == Host::kLinux) return {};
  const std::string npm = host == Host::kWindows ? "npm.cmd" : "npm";
  std::vector<Step> steps;
  for (const auto& [label, registry] :
       {std::pair{"npm（国内镜像）"sv, kNpmMirror}, std::pair{"npm（官方源）"sv, kNpmOfficial}}) {
    std::vector<std::string> args = NpmArgs(row);
    args.push_back("--registry=" + std::string(registry));
    if (npmFound) {
      steps.push_back(Step{std::string(label), Join(npm, args), npm, args});
      continue;
    }
    const std::string script =
        "winget install -e --id OpenJS.NodeJS.LTS --accept-source-agreements "
        "--accept-package-agreements; $env:Path = "
        "[Environment]::GetEnvironmentVariable('Path','Machine') + ';' + "
        "[Environment]::GetEnvironmentVariable('Path','User'); " +
        Join(npm, args);
    steps.push_back(PowerShellStep(std::string(label) + "，先装 Node.js", script, script));
  }
  return steps;
}

std::vector<Step> ClaudeDesktopPlan(std::string_view method, Host host) {
  // Neither winget nor the Store exist on Linux.
  if (host != Host::kWindows) return {};
  const bool store = method == "store";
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
  version = version.substr(0, version.find('+'));
  if (version.find('-') != std::string_view::npos) return false;
  if (version.starts_with('v')) version.remove_prefix(1);
  const auto v = Triple(version);
  if (!v) return false;
  const auto [major, minor, patch] = *v;
  return (major == 24 && std::tuple(minor, patch) >= std::tuple(16ULL, 0ULL)) ||
         *v >= std::tuple(26ULL, 1ULL, 0ULL);
}

}  // namespace detail
}  // namespace quorvex::install
