// Hermes Agent: the command-line agent.
#pragma once

#include "agents/pending.h"

namespace quorvex::agents {

class Hermes final : public PendingAdapter {
 public:
  explicit Hermes(Deps deps = Deps::System()) : PendingAdapter(std::move(deps)) {}

  agents::Info Info() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override {
    return PendingManagedSettingsPath();
  }
  bool credentialConfigSummary() const override { return true; }
};

}  // namespace quorvex::agents
