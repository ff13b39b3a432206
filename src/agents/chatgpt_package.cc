#include "agents/chatgpt_package.h"

#include <charconv>
#include <chrono>

#include "agents/agent.h"
#include "core/format.h"
#include "core/strings.h"
#include "lazyre/lazyre.h"
#include "proc/proc.h"

namespace quorvex::agents {

const core::Error errChatGPTRegisterDenied("Windows 未能注册 ChatGPT 暂存包（0x80070005）");

namespace {

constexpr std::string_view kName = "OpenAI.Codex";
constexpr std::string_view kPublisher = "2p2nqsd0c76g0";
constexpr std::string_view kFamily = "OpenAI.Codex_2p2nqsd0c76g0";
constexpr std::string_view kInUse = "0X80073D02";
constexpr std::string_view kDenied = "0X80070005";
constexpr auto kRegisterLimit = std::chrono::seconds(120);

std::vector<std::string_view> SplitAt(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool SupportedArchitecture(std::string_view arch) { return arch == "x64" || arch == "arm64"; }

// The five parts of a full name, when it has exactly five.
std::optional<std::vector<std::string_view>> FullNameParts(std::string_view fullName) {
  auto parts = SplitAt(fullName, '_');
  if (parts.size() != 5) return std::nullopt;
  return parts;
}

}  // namespace

std::optional<MSIXVersion> msixVersion(std::string_view text) {
  const auto parts = SplitAt(text, '.');
  if (parts.size() != 4) return std::nullopt;
  MSIXVersion version{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty() || part.size() > 5 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size() || value > 65535) {
      return std::nullopt;
    }
    version[i] = static_cast<std::uint16_t>(value);
  }
  return version;
}

ChatGPTPackage newestChatGPTPackage(const std::vector<std::string>& fullNames) {
  ChatGPTPackage best;
  MSIXVersion bestVersion{};
  for (const std::string& name : fullNames) {
    const auto parts = FullNameParts(name);
    if (!parts || !(*parts)[3].empty() || !SupportedArchitecture((*parts)[2])) continue;
    const std::string family = std::string((*parts)[0]) + "_" + std::string((*parts)[4]);
    if (core::AsciiLower(family) != core::AsciiLower(kFamily)) continue;
    const auto version = msixVersion((*parts)[1]);
    if (!version || (!best.fullName.empty() && *version <= bestVersion)) continue;
    best = {name, std::string((*parts)[1]), std::string((*parts)[2])};
    bestVersion = *version;
  }
  return best;
}

std::string chatGPTStagedName(std::string_view version, const ChatGPTPackage& registered) {
  if (!msixVersion(version) || registered.fullName.empty()) return "";
  return std::string(kName) + "_" + std::string(version) + "_" + registered.architecture + "__" +
         std::string(kPublisher);
}

core::Result<std::string> chatGPTRegisterCommand(std::string_view fullName, bool force) {
  const auto parts = FullNameParts(fullName);
  if (!parts || (*parts)[0] != kName || !msixVersion((*parts)[1]) ||
      !SupportedArchitecture((*parts)[2]) || !(*parts)[3].empty() || (*parts)[4] != kPublisher) {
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
  if (auto ended = ctx.Err()) return *ended;
  const std::string upper = core::AsciiUpper(output);
  if (upper.find(kInUse) != std::string::npos) return errDesktopStillRunning;
  const auto match = kCode.FindStringSubmatch(upper);
  if (match.empty()) return core::Errorf("无法执行 ChatGPT 暂存包注册（%w）", runError);
  if (match.front() == kDenied) return errChatGPTRegisterDenied;
  return core::Errorf("Windows 未能注册 ChatGPT 暂存包（%s）", match.front());
}

PackageSystem NoPackageSystem() {
  return {
      .registeredPackages = [] { return std::vector<std::string>(); },
      .stagedPackagePath = [](std::string_view) { return std::string(); },
      .systemFolder = []() -> core::Result<std::filesystem::path> {
        return std::unexpected(core::Error("这台电脑没有 Windows 系统目录"));
      },
  };
}

ChatGPTPackages::ChatGPTPackages(PackageSystem system, proc::Tools& tools, core::Clock& clock)
    : system_(std::move(system)), tools_(&tools), clock_(&clock) {}

ChatGPTPackage ChatGPTPackages::RegisteredPackage() const {
  return newestChatGPTPackage(system_.registeredPackages());
}

std::string ChatGPTPackages::CodexDesktopVersion() const { return RegisteredPackage().version; }

std::string ChatGPTPackages::RegisteredPackageRoot() const {
  return appxPackagePath(RegisteredPackage().fullName);
}

std::string ChatGPTPackages::appxPackagePath(std::string_view fullName) const {
  if (fullName.empty()) return "";
  return system_.stagedPackagePath(fullName);
}

std::string ChatGPTPackages::StagedPackage(std::string_view version) const {
  std::string name = chatGPTStagedName(version, RegisteredPackage());
  if (name.empty() || appxPackagePath(name).empty()) return "";
  return name;
}

core::Status ChatGPTPackages::RegisterStagedPackage(const core::Context& ctx,
                                                    std::string_view version, bool force) const {
  const std::string fullName = StagedPackage(version);
  if (fullName.empty()) return core::Ok();
  auto systemFolder = system_.systemFolder();
  if (!systemFolder) return std::unexpected(systemFolder.error());
  const std::filesystem::path program =
      *systemFolder / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  // The name is checked here, right before it becomes part of the command text.
  auto command = chatGPTRegisterCommand(fullName, force);
  if (!command) return std::unexpected(command.error());

  auto [child, cancel] = core::Context::WithTimeout(ctx, *clock_, kRegisterLimit);
  const proc::Outcome outcome =
      tools_
          ->Command(child, program.string(),
                    {"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", *command})
          .RunCombined();
  // Read before the child context is released: its end tells a time-out from a failure.
  core::Status result = core::Ok();
  if (!outcome.status) {
    result = std::unexpected(chatGPTRegisterFailure(child, outcome.out, outcome.status.error()));
  }
  cancel();
  return result;
}

const ChatGPTPackages& SystemChatGPTPackages() {
  static const ChatGPTPackages packages(NoPackageSystem(), proc::CurrentTools(),
                                        core::SystemClock());
  return packages;
}

}  // namespace quorvex::agents
