// OpenCode: the command-line coding agent.
#pragma once

#include "agents/pending.h"

namespace quorvex::agents {

class OpenCode final : public PendingAdapter {
 public:
  explicit OpenCode(Deps deps = Deps::System()) : PendingAdapter(std::move(deps)) {}

  agents::Info Info() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override {
    return PendingManagedSettingsPath();
  }
};

}  // namespace quorvex::agents
