// OpenClaw: the command-line agent and its gateway.
#pragma once

#include "agents/pending.h"

namespace quorvex::agents {

class OpenClaw final : public PendingAdapter {
 public:
  explicit OpenClaw(Deps deps = Deps::System()) : PendingAdapter(std::move(deps)) {}

  agents::Info Info() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override {
    return PendingManagedSettingsPath();
  }
  bool credentialConfigSummary() const override { return true; }
};

}  // namespace quorvex::agents
