// OpenCode: the command-line coding agent, configured by one JSON file with comments. Its custom
// providers come in two layouts, told apart by the client's major version: up to 1.x under
// "provider" with "npm" and "options", from 2.x under "providers" with "package" and
// "settings". An import writes the relay's provider entry in the client's layout (moving one the
// toolkit wrote in the other layout) and makes a relay model the default; the official action
// takes back exactly what the toolkit wrote.
#pragma once

#include <filesystem>
#include <string_view>

#include "agents/relay_adapter.h"
#include "core/error.h"

namespace quorvex::agents {

class OpenCode final : public RelayAdapter {
 public:
  explicit OpenCode(Deps deps = Deps::System())
      : RelayAdapter(std::move(deps), "opencode", "OpenCode") {}

  Detection Detect(const core::Context& ctx) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  // Providers' keys and headers, and the environment tables of MCP servers.
  SecretKeys secretKeys() const override {
    return {.names = {"apiKey", "headers"}, .environments = {"environment"}};
  }

  // The configuration file: OPENCODE_CONFIG itself when set (an absolute path), else in the
  // folder ".config/opencode" of the home folder, moved by an absolute XDG_CONFIG_HOME and, over
  // that, by OPENCODE_CONFIG_DIR (which must be absolute): "opencode.jsonc" when it exists, else
  // "opencode.json", existing or to be created.
  core::Result<std::filesystem::path> configPath() const;

 protected:
  core::Result<std::filesystem::path> credentialFile() const override { return configPath(); }
};

namespace detail {

enum class OpenCodeLayout {
  kProvider,   // "provider.quorvex" with "npm" and "options": clients up to 1.x
  kProviders,  // "providers.quorvex" with "package" and "settings": clients from 2.x
};

// The layout for a client of `version` (its major number; text that is not a number counts as
// 0): from 2 the second; 0, which is also an unknown version, keeps the second layout only when
// the file already holds it; otherwise the first.
OpenCodeLayout openCodeLayout(std::string_view version, bool holdsSecondLayout);

}  // namespace detail
}  // namespace quorvex::agents
