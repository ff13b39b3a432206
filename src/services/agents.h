// The Agents service's shared state: the clients on the machine, their imports, installs and
// restores all go through it. Its bound methods arrive with their own features; this holds what
// they share and the operations several of them use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/session.h"
#include "agents/agent.h"
#include "agents/manager.h"
#include "backup/store.h"
#include "catalog/client.h"
#include "core/context.h"
#include "core/error.h"
#include "install/runner.h"
#include "services/account.h"
#include "services/agents_records.h"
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

  // Installing, upgrading and launching.
  core::Result<InstallPreview> InstallPlan(const core::Context& ctx, const std::string& id,
                                           const std::string& target);
  // The version found afterwards; "install" events report the steps while they run.
  core::Result<std::string> Install(const core::Context& ctx, const std::string& id, bool force,
                                    const std::string& target);
  void CancelInstall();
  std::string LaunchHome();
  // The chosen folder; "" when the user dismissed the picker.
  core::Result<std::string> ChooseFolder(const std::string& initial, const std::string& title);
  core::Status Launch(const core::Context& ctx, const std::string& id, const std::string& folder);
  core::Status LaunchDesktop(const core::Context& ctx, const std::string& id);

  // Moving Codex conversations to the relay's provider and back.
  core::Result<HistoryPreview> PreviewCodexHistory(const core::Context& ctx, bool restore);
  // The number of threads handled.
  core::Result<std::int64_t> ApplyCodexHistory(const core::Context& ctx, const std::string& id);

  // Uninstalling a command-line tool, and handing a desktop application's to the system.
  core::Result<UninstallPreview> PreviewUninstall(const core::Context& ctx, const std::string& id);
  core::Result<UninstallResult> Uninstall(const core::Context& ctx, const std::string& id,
                                          const std::string& previewID, bool cleanup,
                                          bool deleteConfig);
  core::Result<std::vector<std::string>> DesktopUninstallOptions(const std::string& id);
  core::Status OpenDesktopUninstall(const core::Context& ctx, const std::string& id,
                                    const std::string& option);

 private:
  Account& account_;
  const catalog::Client gateway_;
  const std::shared_ptr<backup::Store> backups_;
  const std::shared_ptr<agents::Manager> mgr_;
  Shell& shell_;

  void RegisterInstall(Registry& registry);
  void RegisterHistory(Registry& registry);
  void RegisterUninstall(Registry& registry);

  core::Result<std::string> UpgradeChatGPTDesktop(const core::Context& ctx, const std::string& id,
                                                  const std::string& target, bool force);
  void SendInstallEvent(const install::Event& event);

  std::mutex mu_;
  // The cancel function of the running install or upgrade.
  std::optional<core::CancelFunc> cancel_;
  // What the last listing detected, by client id, for the version checks.
  std::map<std::string, agents::Detection, std::less<>> detected_;

  // The one pending uninstall preview and the one pending history preview.
  std::optional<UninstallPreview> removal_;
  std::optional<HistoryPreview> history_;

  OperationLock lifecycle_;
};

}  // namespace quorvex::services
