// Codex: the command-line agent and the ChatGPT desktop application, which share one
// configuration folder. Codex reads "config.toml", a file it keeps appending to itself (project
// trust tables, notices), so an import touches exactly one table and three top-level keys and
// leaves every other byte as it was: it adds the relay as the provider table
// [model_providers.quorvex], selects it and the chosen model at the top level, and writes the
// model catalog file "quorvex-models.json" beside the configuration.
//
// Codex keeps no ownership file: the official restore acts only while the configuration still
// selects the relay's provider, and takes the earlier top-level values from the baseline backup.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "agents/adapter.h"
#include "agents/agent.h"
#include "agents/chatgpt_package.h"
#include "core/error.h"
#include "platform/packages.h"

namespace quorvex::agents {

// "codex manifest unavailable": the import's catalog has no Codex model list to build the
// catalog file from.
extern const core::Error errCodexManifestUnavailable;

class Codex final : public Adapter {
 public:
  // `systemFolder` holds the system's PowerShell, which registers a staged ChatGPT package.
  Codex(Deps deps, const platform::Packages& packages, std::filesystem::path systemFolder)
      : Adapter(deps), packages_(packages, std::move(systemFolder), deps.tools, deps.clock) {}

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path& path) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  // Providers' header tables, whose headers may have any name, and the environment tables of
  // MCP servers. A provider's "experimental_bearer_token" needs no entry: every preview masks a
  // name that holds "token".
  SecretKeys secretKeys() const override {
    return {.names = {"http_headers"}, .environments = {"env"}};
  }

  // The configuration folder: ".codex" in Home when set; else CODEX_HOME as it stands when set,
  // which must be absolute (a relative one would land the key under this program's working
  // folder); else ".codex" in the user's home folder.
  core::Result<std::filesystem::path> dir() const;
  // The folder the history migration works in: dir.
  core::Result<std::filesystem::path> HistoryDir() const { return dir(); }
  // "config.toml" in dir: it holds the key.
  core::Result<std::filesystem::path> config() const;
  // "quorvex-models.json" in dir: the model catalog file the import writes.
  core::Result<std::filesystem::path> catalog() const;
  // The ChatGPT desktop package of this user.
  const ChatGPTPackages& packages() const { return packages_; }

 private:
  ChatGPTPackages packages_;
};

namespace detail {

// The string value of the top-level key in the bytes of a baseline file; "" when the bytes are
// empty or do not decode, or the value is not a string.
std::string baselineTOMLTop(std::string_view bytes, std::string_view key);

}  // namespace detail

}  // namespace quorvex::agents
