// The Agents service: the clients on the machine, their imports, installs and restores all go
// through it. It is one class whose bound methods live in one file per method group (listing,
// import, configuration updates, install and launch, history, uninstall); this header holds the
// state they share and the operations several of them use.
//
// The service is a translation layer: it decodes the page's arguments, calls the component that
// does the work (the agent manager, the version checker, the environment variables, the desktop
// control), maps failures to the page's texts and encodes the answer. What it keeps is the
// little the page needs between calls: the remembered detections, the pending model selection
// and the running install's cancel, each guarded by `mu_`, which is never held across a request,
// a file operation, a child process or a call into another component.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/records.h"
#include "agents/adapter.h"
#include "agents/agent.h"
#include "agents/chatgpt_package.h"
#include "agents/import_update.h"
#include "agents/manager.h"
#include "backup/store.h"
#include "catalog/client.h"
#include "core/context.h"
#include "core/error.h"
#include "core/pending.h"
#include "core/random.h"
#include "desktop/control.h"
#include "desktop/facilities.h"
#include "envvars/envvars.h"
#include "install/chatgpt_upgrade.h"
#include "install/runner.h"
#include "platform/dirhandle.h"
#include "platform/process_table.h"
#include "platform/terminal.h"
#include "services/account.h"
#include "services/agents_records.h"
#include "services/lifecycle.h"
#include "services/registry.h"
#include "services/shell.h"
#include "uninstall/uninstall.h"
#include "versions/checker.h"

namespace quorvex::services {

namespace detail {

// The one pending model selection that Models leaves for the previews.
struct modelSelection {
  std::string id;
  std::string keyHash;
  // The client being updated; empty outside configuration-update mode.
  std::string updateAgent;
  agents::ImportSnapshot snapshot;
  std::shared_ptr<const catalog::Catalog> catalog;
  std::shared_ptr<const catalog::Catalog> desktopCatalog;
};

// What the last listing detected of a client whose versions may be checked.
struct detectedClient {
  agents::Info info;
  agents::Detection detection;
};

// A key's catalogs as fetched for an import: each absent when it was not needed or failed.
struct importCatalogs {
  std::shared_ptr<const catalog::Catalog> main;
  core::Status mainStatus;
  std::shared_ptr<const catalog::Catalog> desktop;
  core::Status desktopStatus;
};

}  // namespace detail

// What the service reaches the machine through; every member has the real machine's default.
struct AgentsOptions {
  // The adapters' machine: their environment, folders, tools and the relay origin they write.
  agents::Deps deps = agents::Deps::System();
  // The user's environment variables; none: the system's store.
  envvars::UserEnvironment* userEnvironment = nullptr;
  versions::CheckerOptions versions;
  // Draws the selection ids; none: the system's secure source.
  core::Random* random = nullptr;
  // The desktop applications' facilities (the adapters' discovery and the shell that opens
  // Cherry Studio's import link among them) and the process table; none: the system's.
  std::optional<desktop::Facilities> desktop;
  platform::ProcessTable* processes = nullptr;
  // The folders the uninstall opens by handle; none: the system's.
  platform::Directories* directories = nullptr;
  // Where a client's tool is launched; none: the system's terminals.
  platform::Terminals* terminals = nullptr;
};

class Agents {
 public:
  // `manager` works over `backups`, which is also what the backup listing reads.
  Agents(Account& account, catalog::Client gateway, std::shared_ptr<backup::Store> backups,
         std::shared_ptr<agents::Manager> manager, Shell& shell, AgentsOptions options = {});
  // Stops the versions found late from reaching the shell.
  ~Agents();
  // Ends the version runs that go on in the background, with their processes, and waits for
  // them: the process's quit calls it, since it ends without tearing the services down.
  void EndVersionRuns();
  Agents(const Agents&) = delete;
  Agents& operator=(const Agents&) = delete;

  // The adapter of this client id, or "unknown agent".
  core::Result<agents::AgentPtr> Find(std::string_view id) const;

  // The operation lock that applying, installing, uninstalling and the self-update share.
  OperationLock& Lifecycle() { return lifecycle_; }

  // Offers the bound methods under "Agents", group by group.
  void Register(Registry& registry);

  // What a start does before the page's first call is answered: it puts right what a crash left
  // (agents_start.cc). Run once, off the window's thread.
  void Start();
  // Once after a start that undid an apply cut short, or set its journal aside: what the page
  // tells the user of it; {} otherwise.
  RecoveryNotice RecoveredImports();

  // Listing, status light and versions (agents_listing.cc).
  std::vector<AgentView> List(const core::Context& ctx);
  versions::VersionStatus CheckVersion(const core::Context& ctx, std::string id,
                                       std::string version);
  versions::VersionStatus CheckChatGPTDesktopVersion(const core::Context& ctx, std::string version);
  core::Status OpenDownload(std::string id, std::int64_t index);
  core::Status ClearConflicts(std::string id);
  std::vector<std::string> RestartOptions(const core::Context& ctx, std::string id);
  core::Status Restart(const core::Context& ctx, std::string id, std::string action);
  core::Result<std::vector<backup::Entry>> Backups(std::string id);

  // Models, import previews, apply and restore (agents_import.cc).
  core::Result<KeyModels> Models(const core::Context& ctx, std::int64_t keyID,
                                 std::string codexVersion, std::string id, std::string updateID);
  core::Result<agents::BatchPreview> PreviewImport(const core::Context& ctx, std::int64_t keyID,
                                                   std::string selectionID,
                                                   std::vector<ImportChoice> choices);
  // Where the link would show the key to other local users, it is opened only with
  // `exposureAccepted` (the user agreed), else ErrCherryKeyExposed.
  core::Status OpenCherryStudioImport(const core::Context& ctx, std::int64_t keyID,
                                      std::string selectionID, bool exposureAccepted);
  core::Result<agents::Preview> PreviewOfficial(std::string id);
  core::Result<agents::Preview> PreviewRestore(std::string id, std::string backupID);
  core::Status Apply(std::string previewID);

  // Configuration updates (agents_config_updates.cc).
  ConfigUpdateCheck ConfigUpdates(const core::Context& ctx, std::string codexVersion);

  // Installing, upgrading and launching (agents_install.cc).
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

  // Moving Codex conversations to the relay's provider and back (agents_history.cc).
  core::Result<HistoryPreview> PreviewCodexHistory(const core::Context& ctx, bool restore);
  // The number of threads handled.
  core::Result<std::int64_t> ApplyCodexHistory(const core::Context& ctx, const std::string& id);

  // Uninstalling a command-line tool, and handing a desktop application's to the system
  // (agents_uninstall.cc).
  core::Result<UninstallPreview> PreviewUninstall(const core::Context& ctx, const std::string& id);
  core::Result<UninstallResult> Uninstall(const core::Context& ctx, const std::string& id,
                                          const std::string& previewID, bool cleanup,
                                          bool deleteConfig);
  core::Result<std::vector<std::string>> DesktopUninstallOptions(const std::string& id);
  core::Status OpenDesktopUninstall(const core::Context& ctx, const std::string& id,
                                    const std::string& option);

 private:
  void RegisterListing(Registry& registry);
  void RegisterImport(Registry& registry);
  void RegisterConfigUpdates(Registry& registry);
  void RegisterInstall(Registry& registry);
  void RegisterHistory(Registry& registry);
  void RegisterUninstall(Registry& registry);
  void RegisterStart(Registry& registry);

  // An apply's refusal while an earlier one waits: what the page needs to say it, then the code.
  core::Error unfinishedError(const agents::UnfinishedApply& waiting,
                              std::string failure = {}) const;
  // The client by its id and the core's name; an id no adapter has is its own name.
  ClientName NameOf(std::string_view id) const;

  core::Result<std::string> UpgradeChatGPTDesktop(const core::Context& ctx,
                                                  const agents::Info& info,
                                                  const std::string& target, bool force);
  // The machine's ChatGPT packages, as the Codex adapter sees them.
  agents::ChatGPTPackages ChatGPT() const;
  // Closes a desktop application for its upgrade: `inUse` when it stays open.
  core::Status PrepareUpgrade(const core::Context& ctx, std::string_view id, bool force,
                              const core::Error& inUse);
  // The uninstaller over the service's machine.
  uninstall::Uninstaller Uninstaller() const;
  // What detection found of a client, as the install plans need it.
  install::Installed AsInstalled(const agents::Detection& found) const;
  // Sends an install step's event under `name` (kInstallEvent, kUninstallEvent) while the window
  // is up.
  void SendStepEvent(std::string_view name, const install::Event& event);
  // Runs install steps through the service's tools, their events sent as "install".
  core::Status RunInstallSteps(const core::Context& ctx, const std::vector<install::Step>& steps);
  // The ChatGPT desktop upgrade's machine with the service's closing of the application (for the
  // client `id` that comes with it), its step runner and its events.
  install::ChatGPTDesktop ChatGPTMachine(std::string_view id);

  // The thirteen adapters, made afresh, in the fixed order.
  std::vector<agents::AgentPtr> All() const;
  // The user's own Codex home (CODEX_HOME as set, else ".codex" in the home folder), computed
  // afresh at every call: the conversations' folder, and what the daemon restart needs.
  core::Result<std::filesystem::path> CodexHome() const;
  agents::RecordMap Records() const;

  // One client's row of the listing.
  AgentView View(const core::Context& ctx, const agents::AgentPtr& agent,
                 const agents::RecordMap& records) const;

  // The key of that id, read afresh from the account.
  core::Result<account::Key> Key(const core::Context& ctx, std::int64_t keyID) const;
  // The pending selection when it was made for this very key, group and restriction.
  core::Result<detail::modelSelection> SelectedModels(const account::Key& key,
                                                      std::string_view selectionID);
  detail::importCatalogs FetchImportCatalogs(const core::Context& ctx, std::string_view keyValue,
                                             std::string_view codexVersion, bool needMain,
                                             bool needDesktop) const;
  // Restores the environment variables a conflict removal backed up.
  agents::OwnRestorer EnvironmentRestorer();

  core::Result<agents::TrackedImport> VerifyTrackedImport(std::string_view id,
                                                          const account::Key& key) const;

  Account& account_;
  const catalog::Client gateway_;
  const std::shared_ptr<backup::Store> backups_;
  const std::shared_ptr<agents::Manager> mgr_;
  Shell& shell_;
  const agents::Deps deps_;
  core::Random& random_;
  std::unique_ptr<envvars::UserEnvironment> ownUserEnvironment_;
  envvars::Variables vars_;
  versions::VersionChecker versions_;
  const desktop::Facilities desktop_;
  desktop::DesktopControl control_;
  platform::Directories& directories_;
  platform::Terminals& terminals_;

  std::mutex mu_;
  // The cancel function of the running install or upgrade.
  std::optional<core::CancelFunc> cancel_;
  // What the last listing detected, by client id, for the version checks.
  std::map<std::string, detail::detectedClient, std::less<>> detected_;
  // The one pending model selection.
  core::Pending<detail::modelSelection> selection_;
  // What the start's recovery of an apply cut short undid, until the page has been told.
  std::optional<agents::Recovery> recovered_;
  // The one pending uninstall preview and the one pending history preview.
  core::Pending<UninstallPreview> removal_;
  core::Pending<HistoryPreview> history_;

  OperationLock lifecycle_;
};

}  // namespace quorvex::services
