// Pi: the command-line coding agent.
#pragma once

#include "agents/pending.h"

namespace quorvex::agents {

class Pi final : public PendingAdapter {
 public:
  explicit Pi(Deps deps = Deps::System()) : PendingAdapter(std::move(deps)) {}

  agents::Info Info() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override {
    return PendingManagedSettingsPath();
  }
};

}  // namespace quorvex::agents
