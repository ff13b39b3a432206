// Installing, upgrading and launching clients, and upgrading the ChatGPT desktop application.
#include <chrono>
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
#include "services/errors.h"
#include "versions/checker.h"

namespace quorvex::services {
namespace {

using namespace std::chrono_literals;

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

bool Reached(std::string_view version, std::string_view target) {
  return !version.empty() && versions::DesktopVersionAtLeast(version, target);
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
    if (const std::string staged = chatgpt.ChatGPTStagedPackage(target); !staged.empty()) {
      const std::string display = "Add-AppxPackage -Register -MainPackage " + staged;
      preview.Steps.push_back({.Label = "注册 Windows 已暂存的 ChatGPT 更新",
                               .Display = display,
                               .Program = {},
                               .Args = {}});
      return preview;
    }
    preview.Steps = ChatGPTDesktopUpgradeSteps(chatgpt.CodexDesktopVersion());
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
  // Only a version of three or four numeric parts is at least itself.
  if (id != "codex" || !versions::DesktopVersionAtLeast(target, target)) {
    return std::unexpected(core::Error("无效的 ChatGPT 桌面版升级目标"));
  }
  const agents::ChatGPTPackages chatgpt = ChatGPT();
  std::string registered = chatgpt.CodexDesktopVersion();
  if (Reached(registered, target)) return registered;
  const std::vector<install::Step> steps = ChatGPTDesktopUpgradeSteps(registered);
  auto staged = [&] { return !chatgpt.ChatGPTStagedPackage(target).empty(); };
  if (steps.empty() && !staged()) {
    return std::unexpected(core::Error("找不到可用的 ChatGPT 桌面版升级方式"));
  }
  if (auto ok = PrepareUpgrade(ctx, "codex", force, "chatgpt_desktop_in_use"); !ok) {
    return std::unexpected(ok.error());
  }
  if (registered = chatgpt.CodexDesktopVersion(); Reached(registered, target)) return registered;

  auto line = [this](std::string text) { SendInstallEvent({0, "line", std::move(text)}); };
  auto verify = [&]() -> core::Result<std::string> {
    line("正在核对 Windows 注册的 ChatGPT 桌面版版本…");
    // Polls every 250 ms for at most 15 s; the version read last decides.
    auto [wait, stop] = core::Context::WithTimeout(ctx, core::SystemClock(), 15s);
    std::string last = chatgpt.CodexDesktopVersion();
    while (!Reached(last, target) && !wait.Done()) {
      (void)core::Sleep(wait, core::SystemClock(), 250ms);  // ends early only with the wait
      last = chatgpt.CodexDesktopVersion();
    }
    stop();
    if (auto err = ctx.Err()) return std::unexpected(UIError(*err));
    if (Reached(last, target)) return last;
    return std::unexpected(Code("chatgpt_registration_pending"));
  };

  if (!staged()) {
    auto ran = install::Run(ctx, steps, [this](const install::Event& e) { SendInstallEvent(e); });
    if (auto err = ctx.Err()) return std::unexpected(UIError(*err));
    if (registered = chatgpt.CodexDesktopVersion(); Reached(registered, target)) return registered;
    if (!staged()) {
      if (!ran) return std::unexpected(UIError(ran.error()));
      return verify();
    }
  }

  line("正在注册 Windows 已暂存的 ChatGPT 更新…");
  auto attempt = [&](bool withForce) -> core::Result<std::string> {
    auto registeredNow = chatgpt.RegisterChatGPTStagedPackage(ctx, target, withForce);
    const std::string version = chatgpt.CodexDesktopVersion();
    if (Reached(version, target)) return version;
    if (!registeredNow) return std::unexpected(registeredNow.error());
    return std::string();
  };
  auto done = attempt(force);
  if (!done && done.error().Is(agents::errChatGPTRegisterDenied) && !ctx.Err()) {
    line("Windows 返回 0x80070005，正在重新注册已暂存的 ChatGPT 更新…");
    done = attempt(false);
  } else if (!done && done.error().Is(agents::errChatGPTRegisterDenied)) {
    done = std::unexpected(*ctx.Err());
  }
  if (done && !done->empty()) return *done;
  if (!done) {
    if (done.error().Is(agents::errDesktopStillRunning)) {
      return std::unexpected(Code("chatgpt_desktop_in_use"));
    }
    return std::unexpected(UIError(done.error()));
  }
  return verify();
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
