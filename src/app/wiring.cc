#include "app/wiring.h"

#include <utility>

#include "account/config.h"
#include "agents/manager.h"
#include "catalog/client.h"
#include "core/format.h"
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
// lock that cannot be taken at all (a folder or a link where the lock file should be) is an
// error, and that start owns the directory no more than one where another holds it: what looks
// left behind may be a running program's apply under way.
core::Result<std::unique_ptr<platform::LockFile>> OwnDataDir(
    const std::filesystem::path& lockFile) {
  auto lock = platform::SystemFileLocks().Open(lockFile, true);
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
                   update::Startup startup, services::Shell& shell, Say say)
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
  start_ = std::jthread([this, dataDir, say = std::move(say)] {
    const std::filesystem::path lockFile = dataDir / core::PathFromUtf8(kOwnerLockFile);
    auto owner = OwnDataDir(lockFile);
    if (owner) owner_ = std::move(*owner);
    if (owner_) {
      agents_.Start();
    } else if (!owner) {
      // Where another holds the lock, this is the second start that hands over and ends.
      say(core::Sprintf("无法取得数据目录的锁 %s：%s；本次启动不撤销中断的导入，也不清理遗留的文件",
                        lockFile, owner.error().Text()));
    }
    started_.count_down();
  });
}

void Services::EndChildren() { agents_.EndVersionRuns(); }

}  // namespace quorvex::app
