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

#include "agents/agent.h"
#include "agents/json_ownership.h"
#include "edit/dsh_patch.h"
#include "json/value.h"
#include "platform/environment.h"

namespace quorvex::agents {

// One relay provider: its id, API style, display name and base address.
struct dshRoute {
  std::string_view id;
  std::string_view api;
  std::string_view displayName;
  std::string baseURL;
};

// The three routes in their fixed order: chat completions, responses, Anthropic messages.
const std::vector<dshRoute>& dshRoutes();

// The route serving a model: "gpt-" ids the responses route, "claude-" and "anthropic/claude-"
// ids the Anthropic route, every other id the chat route (letter case ignored).
const dshRoute& dshRouteFor(std::string_view model);

// Route id to the provider configuration written for it; routes without models are absent.
std::map<std::string, json::Value, std::less<>> dshRouteConfigs(const Import& import);

// The profile patch inside a configuration folder.
std::filesystem::path dshDesktopPatch(const std::filesystem::path& configDir);

// What the installation lookup found: its version ("?" when unknown; empty when not installed)
// and executable.
struct DeepSeekInstallation {
  std::string version;
  std::string path;
};

class DeepSeekDesktop final : public Agent,
                              public managedSettingsAgent,
                              public credentialSummaryAgent {
 public:
  using InstallationLookup = std::function<DeepSeekInstallation()>;

  // The user's own environment and folders; no installation lookup on this platform.
  DeepSeekDesktop() = default;
  DeepSeekDesktop(const platform::Environment& env, const platform::Folders& folders,
                  InstallationLookup installation = {})
      : env_(&env), folders_(&folders), installation_(std::move(installation)) {}

  // Stands in for the home folder when set (a test root); DSH_HOME is then ignored.
  std::string Home;

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path& path) const override;
  core::Status StageImport(const Redirect& stage, const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override;

  // The configuration folder: ".dsh" in the home folder, or DSH_HOME (an absolute path, "~"
  // standing for the home folder). A home folder that is unknown or not absolute fails with
  // "找不到用户主目录" rather than pointing into this program's working folder.
  core::Result<std::filesystem::path> configDir() const;

 private:
  const platform::Environment* env_ = &platform::SystemEnvironment();
  const platform::Folders* folders_ = &platform::SystemFolders();
  InstallationLookup installation_;
};

// The staging of one patch file, for the adapter and its tests. `file` is the real path (the
// record's keys name it), `create` allows new entries, `own` is the record being built.
// Routes: writes the routes given, or with none (the official restore) takes back the toolkit's.
core::Status dshStageRoutes(edit::DSHPatch& patch, const std::string& file, bool create,
                            jsonOwnership& own,
                            const std::map<std::string, json::Value, std::less<>>* routes);
// The default entry: points it at `model`, or with none restores it; `removedRoute` is the relay
// route the default names and the restore just removed.
core::Status dshStageDefault(edit::DSHPatch& patch, const std::string& file, bool create,
                             jsonOwnership& own, std::string_view model,
                             std::string_view removedRoute);

}  // namespace quorvex::agents
