// The DeepSeek Harness desktop application. It reads its model routes and default model from
// patch files in its configuration folder: an import adds up to three relay providers to the
// "llm-pi-ai" entry (one per API style the catalog's models need), points the
// "agent-default-model" entry at the chosen model, and keeps the key once in the credentials
// file, where the providers name it. Every value written is recorded in an ownership file, so a
// later import never overwrites what the user wrote and the official restore takes back only
// what the toolkit wrote and nobody changed since; the rest of every file stays as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/json_ownership.h"
#include "desktop/lookups.h"
#include "edit/dsh_patch.h"
#include "json/value.h"

namespace quorvex::agents {

// What the installation lookup found: its version ("?" when unknown; empty when not installed)
// and executable.
using DeepSeekInstallation = desktop::DesktopInstallation;

class DeepSeekDesktop final : public Adapter {
 public:
  using InstallationLookup = std::function<DeepSeekInstallation()>;

  // Without a lookup the application is never found; All() hands in the desktop discovery.
  explicit DeepSeekDesktop(Deps deps = Deps::System(), InstallationLookup installation = {})
      : Adapter(std::move(deps)), installation_(std::move(installation)) {}

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path& path) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override;
  bool credentialConfigSummary() const override { return true; }

  // The configuration folder: ".dsh" in the home folder, or DSH_HOME (an absolute path, "~"
  // standing for the home folder). A home folder that is unknown or not absolute fails with
  // "找不到用户主目录" rather than pointing into this program's working folder.
  core::Result<std::filesystem::path> configDir() const;

 private:
  InstallationLookup installation_;
};

namespace detail {

// One relay provider: its id, API style, display name and base address.
struct dshRoute {
  std::string_view id;
  std::string_view api;
  std::string_view displayName;
  std::string baseURL;
};

using dshRouteMap = std::map<std::string, json::Value, std::less<>>;

// The three routes in their fixed order (chat completions, responses, Anthropic messages) at
// the relay origin.
std::vector<dshRoute> dshRoutes(std::string_view relayOrigin);

// The index in dshRoutes of the route serving a model: 1 (responses) for "gpt-" ids, 2
// (Anthropic) for "claude-" and "anthropic/claude-" ids, 0 (chat) for every other id, letter
// case ignored.
std::size_t dshRouteFor(std::string_view model);

// Route id to the provider configuration written for it; routes without models are absent.
dshRouteMap dshRouteConfigs(const Import& import, std::string_view relayOrigin);

// The profile patch inside a configuration folder.
std::filesystem::path dshDesktopPatch(const std::filesystem::path& configDir);

// The staging of one patch file. `file` is the real path (the record's keys name it), `create`
// allows new entries, `own` is the record being built. Routes: writes the routes given, or with
// none (the official restore) takes back the toolkit's.
core::Status dshStageRoutes(edit::DSHPatch& patch, const std::string& file, bool create,
                            jsonOwnership& own, const dshRouteMap* routes);
// The default entry: points it at `model`, or with none restores it; `removedRoute` is the relay
// route the default names and the restore just removed.
core::Status dshStageDefault(edit::DSHPatch& patch, const std::string& file, bool create,
                             jsonOwnership& own, std::string_view model,
                             std::string_view removedRoute);

}  // namespace detail
}  // namespace quorvex::agents
