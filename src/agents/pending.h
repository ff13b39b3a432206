// The slots of an adapter whose client support is not written yet. They say so: staging fails
// with errAdapterNotBuilt, every file counts as holding a credential (so that nothing is shown
// in clear), detection finds nothing and the client points nowhere.
#pragma once

#include "agents/adapter.h"

namespace quorvex::agents {

class PendingAdapter : public Adapter {
 public:
  using Adapter::Adapter;

  Detection Detect(const core::Context&) const override { return {}; }
  bool Secret(const std::filesystem::path&) const override { return true; }
  core::Result<ImportOutcome> StageImport(const Redirect&, const Import&) const override {
    return std::unexpected(detail::errAdapterNotBuilt);
  }
  core::Status StageOfficial(const Redirect&, const Baselines&) const override {
    return std::unexpected(detail::errAdapterNotBuilt);
  }
  agents::Status Status() const override { return {.State = "none"}; }
};

// The ownership file of an adapter that is not written yet: staging cannot begin.
inline core::Result<std::filesystem::path> PendingManagedSettingsPath() {
  return std::unexpected(detail::errAdapterNotBuilt);
}

}  // namespace quorvex::agents
