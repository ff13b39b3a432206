// WorkBuddy and CodeBuddy, which share one configuration format; one value serves each id.
#pragma once

#include <string>

#include "agents/pending.h"

namespace quorvex::agents {

class Buddy final : public PendingAdapter {
 public:
  // `id` is "workbuddy" or "codebuddy".
  explicit Buddy(std::string id, Deps deps = Deps::System())
      : PendingAdapter(std::move(deps)), id(std::move(id)) {}

  // The client this value serves.
  std::string id;

  agents::Info Info() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override {
    return PendingManagedSettingsPath();
  }
  bool credentialConfigSummary() const override { return true; }
};

}  // namespace quorvex::agents
