// Grok Build: the command-line coding agent whose settings live in one TOML file. An import adds
// one model table per relay model, the default model and a feature switch; the official action
// removes exactly the tables and values the toolkit wrote.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agents/relay_adapter.h"
#include "json/value.h"

namespace quorvex::agents {

namespace detail {

// The three tables of config.toml the adapter reads, decoded into plain values.
struct grokConfig {
  json::Object models;                       // "models"
  std::map<std::string, json::Value> model;  // "model": a model name to its table
  json::Object features;                     // "features"
};

// "model." + the name as a JSON string literal: the table name written and the ownership
// entry of that table.
std::string grokTable(std::string_view modelName);

}  // namespace detail

class Grok final : public RelayAdapter {
 public:
  explicit Grok(Deps deps = Deps::System()) : RelayAdapter(std::move(deps), "grok", "Grok Build") {}

  Detection Detect(const core::Context& ctx) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  // The model tables' keys.
  SecretKeys secretKeys() const override { return {.names = {"api_key"}}; }
  bool credentialConfigSummary() const override { return true; }

  // "config.toml" under `GROK_HOME`, else under "~/.grok"; never relative.
  core::Result<std::filesystem::path> configPath() const;

 protected:
  core::Result<std::filesystem::path> credentialFile() const override { return configPath(); }

 private:
  Detection searchToolDirs(const core::Context& ctx, const std::string& config) const;
};

}  // namespace quorvex::agents
