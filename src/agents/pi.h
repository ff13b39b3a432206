// Pi: the command-line coding agent. Its providers and models live in "models.json" and its
// choices (default provider and model, the models offered for cycling) in "settings.json", both
// in one agent folder. An import puts the relay's provider entry in whole and makes it the
// default; the official action takes back exactly what the toolkit wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/relay_adapter.h"
#include "core/error.h"

namespace quorvex::agents {

class Pi final : public RelayAdapter {
 public:
  explicit Pi(Deps deps = Deps::System()) : RelayAdapter(std::move(deps), "pi", "Pi") {}

  Detection Detect(const core::Context& ctx) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  // Providers' keys and headers.
  SecretKeys secretKeys() const override { return {.names = {"apiKey", "headers"}}; }

  // The agent folder: ".pi/agent" in the home folder, or PI_CODING_AGENT_DIR (an absolute path,
  // or one under the home folder by "~/"), used as written.
  core::Result<std::filesystem::path> configDir() const;

 protected:
  // "models.json" in the agent folder.
  core::Result<std::filesystem::path> credentialFile() const override;
};

namespace detail {

// The "enabledModels" list of Pi's settings (plain JSON); none when the member is absent.
core::Result<std::optional<std::vector<std::string>>> piEnabledModels(std::string_view plainJSON);

}  // namespace detail
}  // namespace quorvex::agents
