// The Agents service's shared state: the clients on the machine, their imports, installs and
// restores all go through it. Its bound methods arrive with their own features; this holds what
// they share and the operations several of them use.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/session.h"
#include "agents/agent.h"
#include "agents/manager.h"
#include "backup/store.h"
#include "catalog/client.h"
#include "core/context.h"
#include "core/error.h"
#include "services/account.h"
#include "services/lifecycle.h"
#include "services/registry.h"
#include "services/shell.h"

namespace quorvex::services {

class Agents {
 public:
  // `manager` works over `backups`, which is also what the backup listing reads.
  Agents(Account& account, catalog::Client gateway, std::shared_ptr<backup::Store> backups,
         std::shared_ptr<agents::Manager> manager, Shell& shell);

  // The adapter of this client id, or "unknown agent".
  static core::Result<agents::AgentPtr> Find(std::string_view id);

  // The operation lock that applying, installing, uninstalling and the self-update share.
  OperationLock& Lifecycle() { return lifecycle_; }

  // Offers the bound methods under "Agents".
  void Register(Registry& registry);

 private:
  Account& account_;
  const catalog::Client gateway_;
  const std::shared_ptr<backup::Store> backups_;
  const std::shared_ptr<agents::Manager> mgr_;
  Shell& shell_;

  std::mutex mu_;
  // The cancel function of the running install or upgrade.
  std::optional<core::CancelFunc> cancel_;
  // What the last listing detected, by client id, for the version checks.
  std::map<std::string, agents::Detection, std::less<>> detected_;

  OperationLock lifecycle_;
};

}  // namespace quorvex::services
