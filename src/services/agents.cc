#include "services/agents.h"

#include <utility>

#include "agents/list.h"
#include "services/errors.h"

namespace quorvex::services {

Agents::Agents(Account& account, catalog::Client gateway, std::shared_ptr<backup::Store> backups,
               std::shared_ptr<agents::Manager> manager, Shell& shell)
    : account_(account),
      gateway_(std::move(gateway)),
      backups_(std::move(backups)),
      mgr_(std::move(manager)),
      shell_(shell) {}

core::Result<agents::AgentPtr> Agents::Find(std::string_view id) {
  agents::AgentPtr agent = agents::Find(id);
  if (!agent) return std::unexpected(ErrUnknownAgent);
  return agent;
}

void Agents::Register(Registry& registry) {
  RegisterInstall(registry);
  RegisterHistory(registry);
  RegisterUninstall(registry);
}

}  // namespace quorvex::services
