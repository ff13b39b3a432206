// Cline: its ownership record is sealed with the backup key, so the adapter carries the backup
// store, which the manager binds before staging.
#pragma once

#include <memory>
#include <string>

#include "agents/pending.h"

namespace quorvex::agents {

class Cline final : public PendingAdapter,
                    public PendingManagedSettings,
                    public credentialSummaryAgent,
                    public backupStoreAgent {
 public:
  Cline() = default;
  Cline(std::string home, std::shared_ptr<backup::Store> backups)
      : Home(std::move(home)), backups(std::move(backups)) {}

  // Stands in for the home folder when set (a test root); empty means the user's own.
  std::string Home;
  // Unset until the manager binds its store.
  std::shared_ptr<backup::Store> backups;

  agents::Info Info() const override;
  AgentPtr withBackupStore(std::shared_ptr<backup::Store> store) const override;
};

}  // namespace quorvex::agents
