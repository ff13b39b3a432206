// Installing, upgrading and launching clients, and upgrading the ChatGPT desktop application.
#include <filesystem>
#include <utility>

#include "agents/chatgpt_package.h"
#include "desktop/control.h"
#include "desktop/facilities.h"
#include "desktop/launch.h"
#include "launch/launch.h"
#include "platform/packages.h"
#include "platform/process_table.h"
#include "platform/terminal.h"
#include "proc/proc.h"
#include "services/agents.h"
#include "services/chatgpt_upgrade.h"
#include "services/errors.h"

namespace quorvex::services {
namespace {

std::vector<install::Step> InstallSteps(std::string_view id, const agents::Detection& found) {
  return install::Plan(id, {.method = found.Method,
                            .path = found.Path,
                            .npmFound = proc::LookPath("npm").has_value(),
                            .version = found.Version});
}

// The machine's ChatGPT packages, as the Codex adapter sees them.
agents::ChatGPTPackages ChatGPT() {
  return agents::ChatGPTPackages(platform::SystemPackages(), {}, proc::CurrentTools(),
                                 core::SystemClock());
}

std::vector<install::Step> ChatGPTDesktopUpgradeSteps(std::string_view registered) {
  if (registered.empty() || registered == "?") return {};
  return install::ChatGPTDesktopUpgradePlan(registered);
}

// Closes a desktop application for its upgrade: `inUse` when it stays open.
core::Status PrepareUpgrade(const core::Context& ctx, std::string_view id, bool force,
                            std::string_view inUse) {
  const desktop::Facilities f = desktop::SystemFacilities();
  desktop::DesktopControl control(f, platform::SystemProcessTable(), proc::CurrentTools(),
                                  [] { return std::string(); });
  auto prepared = control.PrepareDesktopUpgrade(ctx, id, force);
  if (prepared) return core::Ok();
  if (prepared.error().Is(agents::errDesktopStillRunning)) {
    return std::unexpected(Code(inUse));
  }
  return std::unexpected(UIError(prepared.error()));
}

// An absolute path naming an existing folder.
bool IsLaunchDirectory(const std::string& path) {
  if (path.empty() || !std::filesystem::path(path).is_absolute()) return false;
  auto info = platform::SystemFileSystem().Stat(path);
  return info && info->IsDir();
}

}  // namespace

void Agents::RegisterInstall(Registry& registry) {
  registry.Bind("Agents", "InstallPlan", *this, &Agents::InstallPlan);
  registry.Bind("Agents", "Install", *this, &Agents::Install);
  registry.Bind("Agents", "CancelInstall", *this, &Agents::CancelInstall);
  registry.Bind("Agents", "LaunchHome", *this, &Agents::LaunchHome);
  registry.Bind("Agents", "ChooseFolder", *this, &Agents::ChooseFolder);
  registry.Bind("Agents", "Launch", *this, &Agents::Launch);
  registry.Bind("Agents", "LaunchDesktop", *this, &Agents::LaunchDesktop);
}

void Agents::SendInstallEvent(const install::Event& event) {
  if (!shell_.Exists()) return;
  auto text = json::Encode(install::ToJSON(event));
  if (text) shell_.Emit("install", *text);
}

core::Result<InstallPreview> Agents::InstallPlan(const core::Context& ctx, const std::string& id,
                                                 const std::string& target) {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  InstallPreview preview;
  if (!target.empty()) {
    if (id != "codex") return preview;
    const agents::ChatGPTPackages chatgpt = ChatGPT();
    preview.Steps = detail::ChatGPTDesktopPlan(ChatGPTMachine(chatgpt), target);
    return preview;
  }
  const agents::Detection found = (*agent)->Detect(ctx);
  preview.Steps = InstallSteps(id, found);
  if (id == "openclaw" && found.Path.empty() && !preview.Steps.empty()) {
    preview.NodeWarning = install::OpenClawNodeWarning(ctx);
  }
  return preview;
}

core::Result<std::string> Agents::Install(const core::Context& ctx, const std::string& id,
                                          bool force, const std::string& target) {
  auto hold = lifecycle_.TryLock(Operation::kInstall);
  if (!hold) return std::unexpected(hold.error());
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  auto [run, cancel] = core::Context::WithCancel(ctx);
  {
    std::lock_guard lock(mu_);
    cancel_ = cancel;
  }
  struct Clear {
    Agents& self;
    core::CancelFunc cancel;
    ~Clear() {
      cancel();
      std::lock_guard lock(self.mu_);
      self.cancel_.reset();
    }
  } clear{*this, cancel};

  if (!target.empty()) return UpgradeChatGPTDesktop(run, id, target, force);

  const agents::Detection found = (*agent)->Detect(run);
  const std::vector<install::Step> steps = InstallSteps(id, found);
  if (id == "claude-desktop" && found.Installed && found.Method == "desktop") {
    if (auto ok = PrepareUpgrade(run, id, force, "claude_desktop_in_use"); !ok) {
      return std::unexpected(ok.error());
    }
  }
  auto ran = install::Run(run, steps, [this](const install::Event& e) { SendInstallEvent(e); });
  if (!ran) return std::unexpected(UIError(ran.error()));
  proc::Reset();
  const agents::Detection after = (*agent)->Detect(core::Context::Background());
  if (id == "claude-desktop") return after.Desktop == "?" ? std::string() : after.Desktop;
  return after.Version;
}

core::Result<std::string> Agents::UpgradeChatGPTDesktop(const core::Context& ctx,
                                                        const std::string& id,
                                                        const std::string& target, bool force) {
  if (id != "codex") return std::unexpected(core::Error("无效的 ChatGPT 桌面版升级目标"));
  const agents::ChatGPTPackages chatgpt = ChatGPT();
  return detail::UpgradeChatGPTDesktop(ctx, ChatGPTMachine(chatgpt), target, force);
}

detail::ChatGPTDesktop Agents::ChatGPTMachine(const agents::ChatGPTPackages& chatgpt) {
  return {.version = [&chatgpt] { return chatgpt.CodexDesktopVersion(); },
          .staged = [&chatgpt](std::string_view v) { return chatgpt.ChatGPTStagedPackage(v); },
          .steps = ChatGPTDesktopUpgradeSteps,
          .prepare = [](const core::Context& c,
                        bool f) { return PrepareUpgrade(c, "codex", f, "chatgpt_desktop_in_use"); },
          .run =
              [this](const core::Context& c, const std::vector<install::Step>& steps) {
                return install::Run(c, steps,
                                    [this](const install::Event& e) { SendInstallEvent(e); });
              },
          .registerStaged = [&chatgpt](
                                const core::Context& c, std::string_view v,
                                bool f) { return chatgpt.RegisterChatGPTStagedPackage(c, v, f); },
          .line =
              [this](std::string text) {
                SendInstallEvent({0, "line", std::move(text)});
              },
          .clock = core::SystemClock()};
}

void Agents::CancelInstall() {
  std::lock_guard lock(mu_);
  if (cancel_) (*cancel_)();
}

std::string Agents::LaunchHome() { return proc::Home(); }

core::Result<std::string> Agents::ChooseFolder(const std::string& initial,
                                               const std::string& title) {
  if (!shell_.Exists()) return std::unexpected(ErrNoApp);
  const std::string start = IsLaunchDirectory(initial) ? initial : proc::Home();
  auto chosen = shell_.ChooseFolder(start, title);
  if (!chosen && chosen.error().Text() == "cancelled by user") return std::string();
  return chosen;
}

core::Status Agents::Launch(const core::Context& ctx, const std::string& id,
                            const std::string& folder) {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  if (!IsLaunchDirectory(folder)) return std::unexpected(core::Error("folder not found"));
  const agents::Detection found = (*agent)->Detect(ctx);
  if (found.Path.empty()) return std::unexpected(core::Error("not installed"));
  return launch::Terminal(platform::SystemTerminals(), platform::SystemEnvironment(), folder,
                          found.Path, (*agent)->Info().Name, id == "openclaw");
}

core::Status Agents::LaunchDesktop(const core::Context& ctx, const std::string& id) {
  return desktop::LaunchDesktop(desktop::SystemFacilities(), ctx, id);
}

}  // namespace quorvex::services
