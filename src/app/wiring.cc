#include "app/wiring.h"

#include <utility>

#include "account/config.h"
#include "agents/manager.h"
#include "catalog/client.h"
#include "core/path.h"
#include "update/release.h"

namespace quorvex::app {
namespace {

catalog::Client Gateway(const std::string& apiOrigin) {
  catalog::Client gateway;
  gateway.api = apiOrigin;
  gateway.ua = "Quorvex-Toolkit/" + std::string(account::Version);
  return gateway;
}

// The data directory's lock when this process could take it, null when another holds it. It is
// asked once, never waited for: a second start that hands over and ends must leave no thread of
// its own behind, as one still polling at the process's end hung it in Wine's process end. A
// lock that cannot be taken at all (an error) lets the start do its work without it, as it did
// before there was a lock, rather than never.
core::Result<std::unique_ptr<platform::LockFile>> OwnDataDir(const std::filesystem::path& dataDir) {
  auto lock = platform::SystemFileLocks().Open(dataDir / core::PathFromUtf8(kOwnerLockFile), true);
  if (!lock) return std::unexpected(lock.error());
  auto taken = (*lock)->TryLock();
  if (!taken) return std::unexpected(taken.error());
  return *taken ? std::move(*lock) : nullptr;
}

}  // namespace

// The members are made in declaration order: the backup store, Account, the catalog client,
// the manager and Agents, the update client and Updates, then Shortcuts.
Services::Services(account::Session& session, const std::filesystem::path& dataDir,
                   const std::string& apiOrigin, backup::KeyStore& backupKeys,
                   update::Startup startup, services::Shell& shell)
    : backups_(std::make_shared<backup::Store>(dataDir / "backups", backupKeys)),
      account_(session, shell),
      agents_(account_, Gateway(apiOrigin), backups_, std::make_shared<agents::Manager>(backups_),
              shell),
      updates_(update::ReleaseClient(std::string(account::Version)), std::move(startup),
               agents_.Lifecycle(), shell),
      shortcuts_{std::string(kTitle)} {
  account_.Register(own_);
  agents_.Register(own_);
  updates_.Register(own_);
  shortcuts_.Register(own_);
  for (const std::string& name : own_.Names()) {
    registry_.Add(name, [this, name](const core::Context& ctx, const json::Array& args) {
      started_.wait();
      return own_.Call(ctx, name, args);
    });
  }
  start_ = std::jthread([this, dataDir] {
    auto owner = OwnDataDir(dataDir);
    if (owner) owner_ = std::move(*owner);
    if (!owner || owner_) agents_.Start();
    started_.count_down();
  });
}

void Services::EndChildren() { agents_.EndVersionRuns(); }

}  // namespace quorvex::app
