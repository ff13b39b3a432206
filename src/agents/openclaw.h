// OpenClaw: the command-line agent and its gateway. Its settings live in one JSON-with-comments
// file, "openclaw.json", in a state folder that environment variables and profiles can move. An
// import adds the relay as a model provider, makes a relay model the agents' default and admits
// relay models where the user keeps an allow list or a per-model table; the official action
// takes all of that back, and refuses while a relay model the toolkit did not set is still named.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/relay_adapter.h"
#include "core/error.h"
#include "json/value.h"

namespace quorvex::agents {

class OpenClaw final : public RelayAdapter {
 public:
  explicit OpenClaw(Deps deps = Deps::System())
      : RelayAdapter(std::move(deps), "openclaw", "OpenClaw") {}

  Detection Detect(const core::Context& ctx) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  // Providers' keys and headers, and the "env" table.
  SecretKeys secretKeys() const override {
    return {.names = {"apiKey", "headers"}, .environments = {"env"}};
  }
  // The relay adapter's identity, run on Node.js.
  agents::Info Info() const override;
  // The file holds the key, so previews show it by its sizes only.
  bool credentialConfigSummary() const override { return true; }

  // "openclaw.json": named by OPENCLAW_CONFIG_PATH, else in OPENCLAW_STATE_DIR, else in
  // ".openclaw" (or ".openclaw-<profile>" for OPENCLAW_PROFILE) under OPENCLAW_HOME or the home
  // folder; "~" stands for OPENCLAW_HOME when that is set. A location that would not be absolute
  // is refused, so the key is never written below the program's working folder.
  core::Result<std::filesystem::path> configPath() const;

 protected:
  core::Result<std::filesystem::path> credentialFile() const override { return configPath(); }
};

namespace detail {

// The path of the default model: "agents.defaults.model.primary" when "agents.defaults.model"
// is an object, else "agents.defaults.model".
std::string openClawSelection(std::string_view plainJSON);

// The path of one member of "agents.defaults.models": the name with every ASCII punctuation
// character but "-", ":" and "_" escaped, so "quorvex/gpt-4.1" stays one member.
std::string openClawModelPath(std::string_view memberName);

// "agents.defaults.modelPolicy.allow"; none when absent, refused unless a list of strings.
core::Result<std::optional<std::vector<std::string>>> readOpenClawModelPolicy(
    std::string_view plainJSON);

// Whether any string, or any member name, at any depth starts with "quorvex/".
bool openClawReferencesProvider(const json::Value& value);

}  // namespace detail
}  // namespace quorvex::agents
