#include "delivery/sources.h"

#include <algorithm>
#include <map>

#include "core/path.h"
#include "core/strings.h"
#include "platform/fs.h"

namespace quorvex::delivery {
namespace {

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

}  // namespace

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

}  // namespace quorvex::delivery
