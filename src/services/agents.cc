/*
 * Builds the Agents service from its collaborators and options, taking each machine facility the
 * options leave unset from the system instead. It also attaches a version memory file to the
 * adapters' deps, hands the manager the environment restorer, and sends a "versions" shell event
 * whenever a late version is learned. Find, All, CodexHome, Records and Uninstaller build their
 * adapters or objects afresh from deps_ and desktop_ at every call. Register passes the registry
 * to each method group's binder.
 */
#include "services/agents.h"

#include <utility>

#include "agents/codex.h"
#include "agents/list.h"
#include "agents/version_memory.h"
#include "appdata/appdata.h"
#include "core/path.h"
#include "services/errors.h"

namespace quorvex::services {
namespace {

// The adapters' machine with the memory of their tools' versions in the data directory, unless
// the options bring one; without a data directory every detection runs the tools.
agents::Deps WithVersionMemory(agents::Deps deps) {
  // Deps that already bring a version memory are kept as they are, so callers can supply their
  // own.
  if (deps.versions) return deps;
  // With no data directory, versions stays null, and every use of deps_.versions below checks it
  // first.
  if (auto dir = appdata::Dir(deps.env, deps.folders)) {
    deps.versions = std::make_shared<agents::VersionMemory>(
        deps.fs, *dir / core::PathFromUtf8(agents::kVersionMemoryFile));
  }
  return deps;
}

}  // namespace

// Members are initialized in declaration order: vars_ dereferences ownUserEnvironment_ and
// backups_, and control_ reads desktop_ and deps_, so all of these must stay declared earlier in
// the header.
Agents::Agents(Account& account, catalog::Client gateway, std::shared_ptr<backup::Store> backups,
               std::shared_ptr<agents::Manager> manager, Shell& shell, AgentsOptions options)
    : account_(account),
      gateway_(std::move(gateway)),
      backups_(std::move(backups)),
      mgr_(std::move(manager)),
      shell_(shell),
      deps_(WithVersionMemory(options.deps)),
      random_(options.random ? *options.random : core::SystemRandom()),
      ownUserEnvironment_(
          options.userEnvironment ? nullptr : envvars::SystemEnvironment(options.deps.folders)),
      vars_(options.userEnvironment ? *options.userEnvironment : *ownUserEnvironment_, *backups_),
      versions_(std::move(options.versions)),
      desktop_(options.desktop ? *options.desktop : desktop::SystemFacilities()),
      control_(desktop_, options.processes ? *options.processes : platform::SystemProcessTable(),
               deps_.tools,
               [this] {
                 // A Codex home that cannot be found becomes an empty string instead of an error.
                 auto dir = CodexHome();
                 return dir ? dir->string() : std::string();
               }),
      directories_(options.directories ? *options.directories : platform::SystemDirectories()),
      terminals_(options.terminals ? *options.terminals : platform::SystemTerminals()) {
  mgr_->SetOwnRestorer(EnvironmentRestorer());
  // A version that a listing gave up waiting for: the page lists again to show it.
  if (deps_.versions) deps_.versions->OnLearned([this] { shell_.Emit(kVersionsEvent, "{}"); });
}

Agents::~Agents() {
  // Clears the callback so that a version learned after destruction cannot reach shell_ through a
  // dangling this.
  if (deps_.versions) deps_.versions->OnLearned(nullptr);
}

void Agents::EndVersionRuns() {
  if (deps_.versions) deps_.versions->Stop();
}

core::Result<agents::AgentPtr> Agents::Find(std::string_view id) const {
  // A null adapter means no adapter has this id.
  agents::AgentPtr agent = agents::Find(id, deps_, desktop_);
  if (!agent) return std::unexpected(ErrUnknownAgent);
  return agent;
}

core::Result<std::filesystem::path> Agents::CodexHome() const {
  // A Codex adapter is made for this one call from the desktop packages and the system folder.
  return agents::Codex(deps_, desktop_.packages, desktop_.systemFolder).HistoryDir();
}

std::vector<agents::AgentPtr> Agents::All() const { return agents::All(deps_, desktop_); }

uninstall::Uninstaller Agents::Uninstaller() const {
  return uninstall::Uninstaller(deps_.tools, deps_.folders, directories_, random_);
}

agents::RecordMap Agents::Records() const { return agents::Records(deps_.env, deps_.folders); }

void Agents::Register(Registry& registry) {
  RegisterListing(registry);
  RegisterImport(registry);
  RegisterConfigUpdates(registry);
  RegisterInstall(registry);
  RegisterHistory(registry);
  RegisterUninstall(registry);
  RegisterStart(registry);
}

}  // namespace quorvex::services
