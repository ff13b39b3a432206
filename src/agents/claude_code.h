// Claude Code: the command-line agent. It takes its connection from the "env" object and the
// "model" member of its settings file; an import points it at the relay's Anthropic-style
// endpoint, maps its four model tiers to relay models, offers the key's models in its picker,
// drops settings that would bypass the relay and marks onboarding done. Every value written is
// recorded in an ownership file, so the official restore takes back exactly those values.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "catalog/catalog.h"
#include "core/error.h"
#include "json/value.h"

namespace quorvex::agents {

// Each tier's model: the selected model for every tier whose name it carries, else the first
// catalog model carrying the tier's name, else the selected model.
std::map<std::string, std::string> ClaudeTiers(std::string_view selected,
                                               const std::vector<catalog::Model>& models);

namespace detail {

// "Claude Code 的连接设置与工具箱写入记录不一致，请检查地址和凭据后再恢复官方登录": the address
// or credential was changed since the import, so the official restore would remove a setting
// the toolkit no longer owns.
extern const core::Error errClaudeConnectionChanged;

// Claude Code's model tiers, in the order they are mapped: "opus", "sonnet", "haiku", "fable".
const std::vector<std::string>& claudeTierNames();
// The environment member that names a tier's model: "ANTHROPIC_DEFAULT_<TIER>_MODEL".
std::string tierEnv(std::string_view tier);
// The eight environment members an import writes.
const std::vector<std::string>& claudeOwnedEnv();
// The twenty environment members an import removes because they would override the tiers or
// send Claude Code to another provider.
const std::vector<std::string>& claudeDroppedEnv();

// The id as Claude Code must name it: with "[1m]" when the catalog model of exactly that id has
// a context of a million tokens, so that Claude Code uses the whole window.
std::string claudeID(const std::vector<catalog::Model>& models, std::string_view id);
// The "modelPicker" value offering every catalog model in place of the built-in choices.
json::Value claudePicker(const std::vector<catalog::Model>& models);

}  // namespace detail

class ClaudeCode final : public Adapter {
 public:
  explicit ClaudeCode(Deps deps = Deps::System()) : Adapter(std::move(deps)) {}

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path& path) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  // The relay's and a vendor's keys, extra headers, and the "env" table.
  SecretKeys secretKeys() const override {
    return {.names = {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY", "ANTHROPIC_CUSTOM_HEADERS"},
            .environments = {"env"}};
  }
  core::Result<std::filesystem::path> managedSettingsPath() const override;

  // The settings folder: CLAUDE_CONFIG_DIR when set (an absolute path), else ".claude" in the
  // home folder.
  core::Result<std::filesystem::path> dir() const;
  // "settings.json" in the settings folder.
  core::Result<std::filesystem::path> settings() const;
  // Claude Code's state file ".claude.json": in CLAUDE_CONFIG_DIR when set, else in the home
  // folder.
  core::Result<std::filesystem::path> state() const;

 private:
  // CLAUDE_CONFIG_DIR resolved, or empty when it does not apply.
  core::Result<std::filesystem::path> configDir() const;
};

}  // namespace quorvex::agents
