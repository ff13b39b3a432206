// Grok Build: the command-line coding agent.
#pragma once

#include "agents/pending.h"

namespace quorvex::agents {

class Grok final : public PendingAdapter {
 public:
  explicit Grok(Deps deps = Deps::System()) : PendingAdapter(std::move(deps)) {}

  agents::Info Info() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override {
    return PendingManagedSettingsPath();
  }
  bool credentialConfigSummary() const override { return true; }
};

}  // namespace quorvex::agents
