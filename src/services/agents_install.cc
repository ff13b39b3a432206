// Installing, upgrading and launching clients, and upgrading the ChatGPT desktop application.
#include <filesystem>
#include <utility>

#include "agents/chatgpt_package.h"
#include "core/path.h"
#include "desktop/control.h"
#include "desktop/facilities.h"
#include "desktop/launch.h"
#include "launch/launch.h"
#include "platform/process_table.h"
#include "platform/terminal.h"
#include "proc/proc.h"
#include "services/agents.h"
#include "services/errors.h"
#include "versions/semver.h"

namespace quorvex::services {
namespace {

// An absolute path naming an existing folder.
bool IsLaunchDirectory(platform::FileSystem& fs, const std::string& path) {
  // Empty or relative paths are refused before Stat is called; a failed Stat also counts as not a
  // folder.
  const std::filesystem::path folder = core::PathFromUtf8(path);
  if (path.empty() || !folder.is_absolute()) return false;
  auto info = fs.Stat(folder);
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

void Agents::SendStepEvent(std::string_view name, const install::Event& event) {
  // Without a window no event is sent, and an event that fails to encode is dropped silently.
  if (!shell_.Exists()) return;
  auto text = json::Encode(install::ToJSON(event));
  if (text) shell_.Emit(name, *text);
}

core::Result<InstallPreview> Agents::InstallPlan(const core::Context& ctx, const std::string& id,
                                                 const std::string& target) {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  const agents::Info info = (*agent)->Info();
  InstallPreview preview;
  if (!target.empty()) {
    // With a target, only the ChatGPT desktop agent gets steps; for any other agent the preview
    // stays empty.
    if (!info.ChatGPTDesktop) return preview;
    preview.Steps = install::ChatGPTDesktopPlan(ChatGPTMachine(id), target);
    return preview;
  }
  const agents::Detection found = (*agent)->Detect(ctx);
  const install::Installed installed = AsInstalled(found);
  preview.Steps = install::Plan(id, installed);
  // NodeWarningFor gets a pointer to the steps, so the warning logic can also change the planned
  // steps.
  preview.NodeWarning =
      install::NodeWarningFor(ctx, deps_.tools, info.NodeRuntime, installed, &preview.Steps);
  return preview;
}

core::Result<std::string> Agents::Install(const core::Context& ctx, const std::string& id,
                                          bool force, const std::string& target) {
  // The install lock excludes Apply and other operations for the whole install.
  auto hold = lifecycle_.TryLock(Operation::kInstall);
  if (!hold) return std::unexpected(hold.error());
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  // The cancel function is published under mu_ for CancelInstall. The Clear guard cancels the
  // context and clears cancel_ on every return path, including errors.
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

  const agents::Info info = (*agent)->Info();
  if (!target.empty()) return UpgradeChatGPTDesktop(run, info, target, force);

  const agents::Detection found = (*agent)->Detect(run);
  const std::vector<install::Step> steps = install::Plan(id, AsInstalled(found));
  // Some clients must be closed before their upgrade. When the client is still running, the answer
  // is ErrClaudeDesktopInUse.
  if (agents::ClosedBeforeUpgrade(info, found)) {
    if (auto ok = PrepareUpgrade(run, id, force, ErrClaudeDesktopInUse); !ok) {
      return std::unexpected(ok.error());
    }
  }
  auto ran = RunInstallSteps(run, steps);
  if (!ran) return std::unexpected(UIError(ran.error()));
  // The tools are reset after the steps run and before the client is detected again.
  deps_.tools.Reset();
  // The final detection uses a background context instead of run, so a cancel that arrives after
  // the steps finished cannot cut it short.
  const agents::Detection after = (*agent)->Detect(core::Context::Background());
  // For a desktop client an unknown version is returned as an empty string instead of a raw value.
  if (info.DesktopVersion)
    return versions::KnownVersion(after.Desktop) ? after.Desktop : std::string();
  return after.Version;
}

core::Result<std::string> Agents::UpgradeChatGPTDesktop(const core::Context& ctx,
                                                        const agents::Info& info,
                                                        const std::string& target, bool force) {
  // Only the ChatGPT desktop agent accepts a target; any other agent gets ErrInvalidChatGPTTarget.
  if (!info.ChatGPTDesktop) return std::unexpected(install::ErrInvalidChatGPTTarget);
  auto upgraded = install::UpgradeChatGPTDesktop(ctx, ChatGPTMachine(info.ID), target, force);
  if (!upgraded) return std::unexpected(UIError(upgraded.error()));
  return upgraded;
}

agents::ChatGPTPackages Agents::ChatGPT() const {
  return agents::ChatGPTPackages(desktop_.packages, desktop_.systemFolder, deps_.tools,
                                 deps_.clock);
}

core::Status Agents::PrepareUpgrade(const core::Context& ctx, std::string_view id, bool force,
                                    const core::Error& inUse) {
  auto prepared = control_.PrepareDesktopUpgrade(ctx, id, force);
  if (prepared) return core::Ok();
  // A client that is still running maps to the caller's own in-use error, so Claude desktop and
  // ChatGPT desktop report different messages.
  if (prepared.error().Is(agents::errDesktopStillRunning)) return std::unexpected(inUse);
  return std::unexpected(UIError(prepared.error()));
}

install::Installed Agents::AsInstalled(const agents::Detection& found) const {
  return {.method = found.Method,
          .path = found.Path,
          .npmFound = deps_.tools.LookPath("npm").has_value(),
          .version = found.Version};
}

core::Status Agents::RunInstallSteps(const core::Context& ctx,
                                     const std::vector<install::Step>& steps) {
  return install::Run(
      ctx, steps, [this](const install::Event& e) { SendStepEvent(kInstallEvent, e); },
      deps_.tools);
}

install::ChatGPTDesktop Agents::ChatGPTMachine(std::string_view id) {
  // The hooks route the upgrade through the same paths as other installs: closing the app with
  // ChatGPT's in-use error, running steps with events, and sending each output line as step 0 of
  // kind "line".
  return install::ChatGPTMachine(
      ChatGPT(), deps_.tools, deps_.clock,
      {.prepare =
           [this, id = std::string(id)](const core::Context& c, bool force) {
             return PrepareUpgrade(c, id, force, install::errChatGPTDesktopInUse);
           },
       .run = [this](const core::Context& c,
                     const std::vector<install::Step>& steps) { return RunInstallSteps(c, steps); },
       .line =
           [this](std::string text) {
             SendStepEvent(kInstallEvent, {0, "line", std::move(text)});
           }});
}

void Agents::CancelInstall() {
  std::lock_guard lock(mu_);
  // When no install is running cancel_ is empty and nothing happens.
  if (cancel_) (*cancel_)();
}

std::string Agents::LaunchHome() { return deps_.tools.Home(); }

core::Result<std::string> Agents::ChooseFolder(const std::string& initial,
                                               const std::string& title) {
  if (!shell_.Exists()) return std::unexpected(ErrNoApp);
  // The picker starts at the given folder only if it is an existing absolute folder; otherwise it
  // starts in the home folder.
  const std::string start = IsLaunchDirectory(deps_.fs, initial) ? initial : deps_.tools.Home();
  // A dismissed picker answers an empty folder, not a failure.
  return shell_.ChooseFolder(start, title);
}

core::Status Agents::Launch(const core::Context& ctx, const std::string& id,
                            const std::string& folder) {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  // The folder is checked before detection, and a client whose detection finds no path counts as
  // not installed.
  if (!IsLaunchDirectory(deps_.fs, folder)) return std::unexpected(ErrFolderNotFound);
  const agents::Detection found = (*agent)->Detect(ctx);
  if (found.Path.empty()) return std::unexpected(ErrNotInstalled);
  return launch::Terminal(terminals_, deps_.env, core::PathFromUtf8(folder), found.Path,
                          (*agent)->Info().Name, (*agent)->Info().NodeRuntime);
}

core::Status Agents::LaunchDesktop(const core::Context& ctx, const std::string& id) {
  return desktop::LaunchDesktop(desktop_, ctx, id);
}

}  // namespace quorvex::services
