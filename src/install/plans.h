// Install and upgrade plans for the clients the toolkit can install: from what detection found
// (install method, command path, version) a plan lists the ways to install or upgrade the
// client as steps, in order of preference; the runner tries them one after the other until one
// succeeds. Planning starts no program (except "node --version" for OpenClaw's Node.js check)
// and never fails: a situation without a known way is an empty plan, for which nothing is
// offered.
//
// The delivery table keeps the Windows commands (PowerShell installers, winget, "npm.cmd") as
// data; on Linux a plan gives the same source in its Linux form (the vendor's shell installer
// beside its PowerShell one, "npm", Homebrew) and is empty where Linux has no such source.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "delivery/sources.h"
#include "json/value.h"
#include "proc/proc.h"

namespace quorvex::install {

// One command of a plan.
struct Step {
  // The short name of the way, shown to the user.
  std::string Label;
  // The command line shown to the user; never parsed or run.
  std::string Display;
  // A bare name, looked up in the tool search folders when the step runs, or a full path.
  std::string Program;
  // Each passed as one argument.
  std::vector<std::string> Args;

  bool operator==(const Step&) const = default;
};

// Only what the user sees: "label" and "display".
json::Value ToJSON(const Step& step);

// Which operating system's form of the commands a plan gives.
enum class Host { kWindows, kLinux };

// The host this program runs on.
Host SystemHost();

// What detection found about one client, as the plans need it.
struct Installed {
  // "npm", "brew", "bun", "pnpm", "native", "store", "desktop" or empty.
  std::string method;
  // The command path; empty when the client is not installed.
  std::string path;
  // Whether "npm" is in the tool search folders.
  bool npmFound = false;
  // The detected version; empty when none.
  std::string version;
};

// The ways to install or upgrade the client, in order of preference; empty when none.
std::vector<Step> Plan(std::string_view clientID, const Installed& found, Host host = SystemHost());

// The upgrade of the ChatGPT desktop application (registered at `version`) through winget, when
// the version is a package version and winget is in the tool search folders.
std::vector<Step> ChatGPTDesktopUpgradePlan(std::string_view version, proc::Tools& tools);

// Why the installed Node.js may not run OpenClaw.
struct NodeWarning {
  // "missing", "unknown" or "unsupported".
  std::string Status;
  std::string Requirement;
  // What "node --version" printed; set only with "unsupported".
  std::string Version;
  bool operator==(const NodeWarning&) const = default;
};

// "status", "requirement" and, when set, "version".
json::Value ToJSON(const NodeWarning& warning);

// The Node.js versions OpenClaw supports.
inline constexpr std::string_view kOpenClawNodeRequirement = ">=24.16.0 <25 || >=26.1.0";

// Runs "node --version" once (2 s at most); nothing when that Node.js suits OpenClaw.
std::optional<NodeWarning> OpenClawNodeWarning(const core::Context& ctx, proc::Tools& tools);

// The Node.js warning of a client that runs on the Node.js it finds (`nodeRuntime`), where that
// Node.js is in doubt: for the listing (`plan` null), a client found without a version; for an
// install's preview, one without its command-line tool that `plan` has a way to install. Then
// OpenClawNodeWarning; nothing otherwise, and no "node" runs.
std::optional<NodeWarning> NodeWarningFor(const core::Context& ctx, proc::Tools& tools,
                                          bool nodeRuntime, const Installed& found,
                                          const std::vector<Step>* plan);

namespace detail {

Step SelfUpdateStep(std::string_view path, std::string_view update);
std::optional<Step> NativeStep(const delivery::Source& row, Host host);
std::vector<Step> NpmSteps(bool npmFound, const delivery::Source& row, Host host);
std::vector<Step> ClaudeDesktopPlan(std::string_view method, Host host);
Step ChatGPTWindowsUpgradeStep();
bool OpenClawSupportsNode(std::string_view version);

// The two registries the npm steps install from, in the order they are tried.
inline constexpr std::string_view kNpmMirror = "https://registry.npmmirror.com";
inline constexpr std::string_view kNpmOfficial = "https://registry.npmjs.org";

}  // namespace detail
}  // namespace quorvex::install
