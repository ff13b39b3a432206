// The slots of an adapter whose client support is not written yet. They say so: staging fails
// with errAdapterNotBuilt, every file counts as holding a credential (so that nothing is shown
// in clear), and detection and status find nothing.
#pragma once

#include "agents/agent.h"

namespace quorvex::agents {

class PendingAdapter : public Agent {
 public:
  Detection Detect(const core::Context&) const override { return {}; }
  bool Secret(const std::filesystem::path&) const override { return true; }
  core::Status StageImport(const Redirect&, const Import&) const override {
    return std::unexpected(errAdapterNotBuilt);
  }
  core::Status StageOfficial(const Redirect&, const Baselines&) const override {
    return std::unexpected(errAdapterNotBuilt);
  }
  agents::Status Status() const override { return {}; }
};

// The ownership file of an adapter that is not written yet.
class PendingManagedSettings : public managedSettingsAgent {
 public:
  core::Result<std::filesystem::path> managedSettingsPath() const override {
    return std::unexpected(errAdapterNotBuilt);
  }
};

}  // namespace quorvex::agents
