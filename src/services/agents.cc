#include "services/agents.h"

#include <utility>

#include "agents/codex.h"
#include "agents/list.h"
#include "services/errors.h"

namespace quorvex::services {
namespace {

// The Codex home as the daemon restart needs it: the user's own, never a test root.
std::function<std::string()> CodexHome(const agents::Deps& deps) {
  return [deps] {
    auto dir = agents::Codex(deps).HistoryDir();
    return dir ? dir->string() : std::string();
  };
}

}  // namespace

Agents::Agents(Account& account, catalog::Client gateway, std::shared_ptr<backup::Store> backups,
               std::shared_ptr<agents::Manager> manager, Shell& shell, AgentsOptions options)
    : account_(account),
      gateway_(std::move(gateway)),
      backups_(std::move(backups)),
      mgr_(std::move(manager)),
      shell_(shell),
      deps_(options.deps),
      random_(options.random ? *options.random : core::SystemRandom()),
      ownUserEnvironment_(
          options.userEnvironment ? nullptr : envvars::SystemEnvironment(options.deps.folders)),
      vars_(options.userEnvironment ? *options.userEnvironment : *ownUserEnvironment_, *backups_),
      versions_(std::move(options.versions)),
      desktop_(options.desktop ? *options.desktop : desktop::SystemFacilities()),
      control_(desktop_, options.processes ? *options.processes : platform::SystemProcessTable(),
               deps_.tools, CodexHome(deps_)) {
  mgr_->SetOwnRestorer(EnvironmentRestorer());
}

core::Result<agents::AgentPtr> Agents::Find(std::string_view id) const {
  agents::AgentPtr agent = agents::Find(id, deps_, desktop_);
  if (!agent) return std::unexpected(ErrUnknownAgent);
  return agent;
}

std::vector<agents::AgentPtr> Agents::All() const { return agents::All(deps_, desktop_); }

agents::RecordMap Agents::Records() const { return agents::Records(deps_.env, deps_.folders); }

void Agents::Register(Registry& registry) {
  RegisterListing(registry);
  RegisterImport(registry);
  RegisterConfigUpdates(registry);
  RegisterInstall(registry);
  RegisterHistory(registry);
  RegisterUninstall(registry);
}

}  // namespace quorvex::services
