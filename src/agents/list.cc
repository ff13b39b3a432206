#include "agents/list.h"

#include "agents/buddy.h"
#include "agents/cherry_studio.h"
#include "agents/claude_code.h"
#include "agents/claude_desktop.h"
#include "agents/cline.h"
#include "agents/codex.h"
#include "agents/deepseek_desktop.h"
#include "agents/grok.h"
#include "agents/hermes.h"
#include "agents/openclaw.h"
#include "agents/opencode.h"
#include "agents/pi.h"
#include "desktop/installations.h"
#include "desktop/lookups.h"

namespace quorvex::agents {

namespace {

// The lookups the desktop clients are given: the desktop discovery over the facilities.
struct DesktopLookups {
  desktop::Facilities f;

  std::function<std::vector<desktop::DesktopInstallation>()> Of(
      std::vector<desktop::DesktopSpec> specs) const {
    return [f = f, specs = std::move(specs)] { return desktop::DesktopInstallations(f, specs); };
  }
  std::function<desktop::DesktopInstallation()> One(desktop::DesktopSpec spec) const {
    return [f = f, spec = std::move(spec)] {
      return desktop::DesktopInstallations(f, std::span(&spec, 1)).front();
    };
  }
  ClaudeDesktopLookups Claude() const {
    return {
        .registeredFamily = [f = f] { return desktop::ClaudeDesktopRegisteredPackage(f).family; },
        .version = [f = f] { return desktop::ClaudeDesktopVersion(f); },
        .configHome =
            [f = f] {
              return desktop::FindInstalledApp(f, desktop::ClaudeDesktopSpec()).configHome;
            }};
  }
  std::function<desktop::DesktopInstallation()> DeepSeek() const {
    return [f = f] { return desktop::DeepSeekDesktopInstallation(f); };
  }
};

}  // namespace

std::vector<AgentPtr> All(const Deps& deps, const desktop::Facilities& desktop) {
  const DesktopLookups lookups{desktop};
  return {
      std::make_shared<Codex>(deps, desktop.packages, desktop.systemFolder),
      std::make_shared<ClaudeCode>(deps),
      std::make_shared<OpenCode>(deps),
      std::make_shared<Pi>(deps),
      std::make_shared<Grok>(deps),
      std::make_shared<Hermes>(deps),
      std::make_shared<OpenClaw>(deps),
      std::make_shared<Buddy>("workbuddy", deps, lookups.Of(desktop::WorkBuddyDesktopSpecs())),
      std::make_shared<Buddy>("codebuddy", deps, lookups.Of(desktop::CodeBuddyDesktopSpecs())),
      std::make_shared<ClaudeDesktop>(deps, lookups.Claude()),
      std::make_shared<DeepSeekDesktop>(deps, lookups.DeepSeek()),
      std::make_shared<Cline>(deps, nullptr, lookups.One(desktop::ClineDesktopSpec())),
      std::make_shared<CherryStudio>(deps, lookups.One(desktop::CherryStudioDesktopSpec()),
                                     desktop.shell),
  };
}

AgentPtr Find(std::string_view id, const Deps& deps, const desktop::Facilities& desktop) {
  for (AgentPtr& agent : All(deps, desktop)) {
    if (agent->Info().ID == id) return agent;
  }
  return nullptr;
}

bool Allowed(const Agent& agent, std::string_view only) {
  return only.empty() || only == agent.Info().Client;
}

}  // namespace quorvex::agents
