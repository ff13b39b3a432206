// Cline: its ownership record is sealed with the backup key, so the adapter carries the backup
// store, which the manager binds before staging.
#pragma once

#include <memory>

#include "agents/pending.h"
#include "backup/store.h"

namespace quorvex::agents {

class Cline final : public PendingAdapter {
 public:
  explicit Cline(Deps deps = Deps::System(), std::shared_ptr<backup::Store> backups = nullptr)
      : PendingAdapter(std::move(deps)), backups(std::move(backups)) {}

  // Unset until the manager binds its store.
  std::shared_ptr<backup::Store> backups;

  agents::Info Info() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override {
    return PendingManagedSettingsPath();
  }
  bool credentialConfigSummary() const override { return true; }
  AgentPtr withBackupStore(std::shared_ptr<backup::Store> store) const override;
};

}  // namespace quorvex::agents
