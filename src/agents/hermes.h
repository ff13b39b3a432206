// Hermes Agent: a command-line agent whose settings live in hand-written YAML files, one
// "config.yaml" in its folder and one in each of its profiles. An import writes the relay's two
// provider entries ("quorvex" for chat models, "quorvex-anthropic" for claude-* models) and the
// default provider and model into every one of those files; the official action takes back
// exactly what the toolkit wrote and nobody changed since. What was written, and what stood
// there before, is kept per file in one ownership record, so nothing of the user's is ever
// overwritten or removed. Comments and untouched lines stay as they were.
#pragma once

#include <filesystem>
#include <vector>

#include "agents/adapter.h"

namespace quorvex::agents {

class Hermes final : public Adapter {
 public:
  // `Home`, when set, is the Hermes folder itself (a test root); HERMES_HOME is then ignored.
  explicit Hermes(Deps deps = Deps::System()) : Adapter(std::move(deps)) {}

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path& path) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  // Providers' keys.
  SecretKeys secretKeys() const override { return {.names = {"api_key"}}; }
  core::Result<std::filesystem::path> managedSettingsPath() const override;
  bool credentialConfigSummary() const override { return true; }

  // The Hermes folder: Home, else HERMES_HOME, else the folder Hermes itself defaults to on
  // this system (platform::HermesDefaultHome). A folder that is not absolute would resolve against
  // this program's working folder, so it is refused ("HERMES_HOME 必须是绝对路径",
  // "找不到用户主目录").
  core::Result<std::filesystem::path> configDir() const;
  // "config.yaml" in the Hermes folder.
  core::Result<std::filesystem::path> configPath() const;
  // The root configuration, then each profile's "config.yaml" in name order.
  core::Result<std::vector<std::filesystem::path>> configPaths() const;
  // The configuration Hermes uses now: the active profile's, else the root one.
  core::Result<std::filesystem::path> activeConfig() const;
};

}  // namespace quorvex::agents
