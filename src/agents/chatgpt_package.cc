/*
 * Finds the current user's newest registered ChatGPT package and registers a staged newer version
 * of it through PowerShell. Lookups go through platform::Packages, and the registered package
 * supplies the version, the install folder and the architecture that ChatGPTStagedPackage uses to
 * build a staged full name. RegisterChatGPTStagedPackage takes that name and has
 * detail::chatGPTRegisterCommand check and quote it. It then runs the system PowerShell under a
 * time-limited child context. On a non-zero exit it hands the combined output to
 * detail::chatGPTRegisterFailure, which picks the error.
 */
#include "agents/chatgpt_package.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "agents/agent.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "lazyre/lazyre.h"
#include "proc/proc.h"

namespace quorvex::agents {

const core::Error errChatGPTRegisterDenied("Windows 未能注册 ChatGPT 暂存包（0x80070005）");

namespace {

// These are the parts a full name must carry exactly. A name that passes IsChatGPTFullName has the
// form OpenAI.Codex_<version>_<x64|arm64>__<kPublisher>, where the empty resource id leaves two
// underscores.
constexpr std::string_view kName = "OpenAI.Codex";
constexpr std::string_view kPublisher = "2p2nqsd0c76g0";
constexpr std::array<std::string_view, 2> kArchitectures = {"x64", "arm64"};
// These codes are in upper case because chatGPTRegisterFailure upper-cases the output before
// searching, so they match a code written in any letter case.
constexpr std::string_view kInUse = "0X80073D02";
constexpr std::string_view kDenied = "0X80070005";
constexpr auto kRegisterLimit = std::chrono::seconds(120);

const core::Error errNoSystemFolder("找不到 Windows 系统目录");

// Exactly a ChatGPT main package as Windows names it; the letter case of a name we build is
// our own, so it is not folded here.
bool IsChatGPTFullName(std::string_view fullName) {
  const auto parts = platform::ParsePackageFullName(fullName);
  return parts && parts->name == kName && platform::ParsePackageVersion(parts->version) &&
         std::ranges::find(kArchitectures, parts->architecture) != kArchitectures.end() &&
         parts->resourceId.empty() && parts->publisherId == kPublisher;
}

}  // namespace

namespace detail {

core::Result<std::string> chatGPTRegisterCommand(std::string_view fullName, bool force) {
  if (!IsChatGPTFullName(fullName)) {
    return std::unexpected(core::Errorf("不是 ChatGPT 的软件包名称：%q", fullName));
  }
  // A single-quoted PowerShell string takes every character literally except "'", which is
  // doubled. A checked name holds none, but the quoting stays correct on its own.
  std::string quoted = "'";
  for (char c : fullName) {
    if (c == '\'') quoted.push_back('\'');
    quoted.push_back(c);
  }
  quoted.push_back('\'');
  // -ErrorAction Stop makes a failed registration end the run with a non-zero exit. Silencing
  // progress keeps the progress display out of the combined output that is searched for codes.
  std::string command =
      "$ProgressPreference = 'SilentlyContinue'; Add-AppxPackage -ErrorAction Stop -Register "
      "-MainPackage " +
      quoted;
  if (force) command += " -ForceTargetApplicationShutdown";
  return command;
}

core::Error chatGPTRegisterFailure(const core::Context& ctx, std::string_view output,
                                   const core::Error& runError) {
  static const lazyre::RE kCode = lazyre::New(R"((?i)0x[0-9a-f]{8})");
  // A cancelled or timed-out context wins over any output. A killed run may still print the in-use
  // code, but the caller needs to see the context's own error.
  if (auto ended = ctx.Err()) return *ended;
  // Upper-casing once lets a matched code compare equal to kDenied. For output "failed: 0x80073cf3
  // and 0x80070005" the first match is "0X80073CF3", so the error names that code and not the
  // denied one.
  const std::string upper = core::AsciiUpper(output);
  // The in-use code is searched for anywhere in the output before the first code is taken, so
  // "0x80070005 then 0x80073d02" still means the application is in use.
  if (upper.find(kInUse) != std::string::npos) return errDesktopStillRunning;
  const auto match = kCode.FindStringSubmatch(upper);
  if (match.empty()) return core::Errorf("无法执行 ChatGPT 暂存包注册（%w）", runError);
  if (match.front() == kDenied) return errChatGPTRegisterDenied;
  return core::Errorf("Windows 未能注册 ChatGPT 暂存包（%s）", match.front());
}

}  // namespace detail

ChatGPTPackages::ChatGPTPackages(const platform::Packages& packages,
                                 std::filesystem::path systemFolder, proc::Tools& tools,
                                 core::Clock& clock)
    : packages_(&packages),
      systemFolder_(std::move(systemFolder)),
      tools_(&tools),
      clock_(&clock) {}

std::optional<platform::RegisteredPackage> ChatGPTPackages::chatGPTRegisteredPackage() const {
  return platform::NewestRegisteredPackage(*packages_, kChatGPTFamily, kArchitectures);
}

std::string ChatGPTPackages::CodexDesktopVersion() const {
  auto registered = chatGPTRegisteredPackage();
  return registered ? registered->parts.version : "";
}

std::string ChatGPTPackages::chatGPTRegisteredPackageRoot() const {
  auto registered = chatGPTRegisteredPackage();
  return registered ? appxPackagePath(registered->fullName) : "";
}

std::string ChatGPTPackages::appxPackagePath(std::string_view fullName) const {
  if (fullName.empty()) return "";
  return packages_->StagedPackagePath(std::string(fullName));
}

std::string ChatGPTPackages::ChatGPTStagedPackage(std::string_view version) const {
  auto registered = chatGPTRegisteredPackage();
  if (!registered || !platform::ParsePackageVersion(version)) return "";
  const std::string name = platform::PackageFullName{.name = std::string(kName),
                                                     .version = std::string(version),
                                                     .architecture = registered->parts.architecture,
                                                     .publisherId = std::string(kPublisher)}
                               .Text();
  return appxPackagePath(name).empty() ? "" : name;
}

core::Status ChatGPTPackages::RegisterChatGPTStagedPackage(const core::Context& ctx,
                                                           std::string_view version,
                                                           bool force) const {
  const std::string fullName = ChatGPTStagedPackage(version);
  // Nothing staged counts as success, and this is checked before the system folder. A missing
  // folder is therefore an error only when there is something to register.
  if (fullName.empty()) return core::Ok();
  if (systemFolder_.empty()) return std::unexpected(errNoSystemFolder);
  const std::filesystem::path program =
      systemFolder_ / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  // The name is checked here, right before it becomes part of the command text.
  auto command = detail::chatGPTRegisterCommand(fullName, force);
  if (!command) return std::unexpected(command.error());

  // The child context carries the 120 s deadline that ends a run which hangs.
  auto [child, cancel] = core::Context::WithTimeout(ctx, *clock_, kRegisterLimit);
  const proc::Outcome outcome =
      tools_
          ->Command(child, core::Utf8(program),
                    {"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", *command})
          .RunCombined();
  // Read before the child context is released: its end tells a time-out from a failure.
  core::Status result = core::Ok();
  if (!outcome.status) {
    result =
        std::unexpected(detail::chatGPTRegisterFailure(child, outcome.out, outcome.status.error()));
  }
  cancel();
  return result;
}

}  // namespace quorvex::agents
