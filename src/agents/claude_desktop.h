// The Claude desktop application. Per installation it keeps a folder "Claude" and a folder
// "Claude-3p" (for deployments through a gateway), each with a "claude_desktop_config.json",
// and in "Claude-3p" a library of configuration profiles: an index "configLibrary/_meta.json"
// and one JSON file per profile. An import writes the toolkit's own gateway profile under a fixed
// id, lists it in the index, applies it and switches both configuration files to the "3p"
// deployment; the official restore takes the deployment mode and applied profile back to what
// they were, while nobody changed them since, and removes the profile and its index row. Every
// installation on the machine (each packaged one and the unpackaged one) is configured alike.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"

namespace quorvex::agents {

// What the desktop lookups tell about the application, handed in because they live above this
// library.
struct ClaudeDesktopLookups {
  // The family name of the Claude package registered for the current user; "" when none is.
  std::function<std::string()> registeredFamily;
  // The installed version: "" when not installed, "?" when its version is unknown.
  std::function<std::string()> version;
  // Where a sandboxed build (Flatpak, Snap) keeps its "Claude" folders instead of the roaming
  // configuration folder; "" for any other installation.
  std::function<std::string()> configHome;
};

namespace detail {

// The four files of one installation.
struct claudeDesktopPaths {
  std::filesystem::path mode;     // "Claude/claude_desktop_config.json"
  std::filesystem::path mode3p;   // "Claude-3p/claude_desktop_config.json"
  std::filesystem::path meta;     // "Claude-3p/configLibrary/_meta.json"
  std::filesystem::path profile;  // "Claude-3p/configLibrary/<profile id>.json"
  bool operator==(const claudeDesktopPaths&) const = default;
};

// The toolkit's profile: its file name (with ".json") and its id in the index and "appliedId".
inline constexpr std::string_view claudeDesktopProfileID = "a9cd3727-509c-42d3-8aab-364bfac80901";

// The family of the application's Store package.
inline constexpr std::string_view claudeDesktopStoreFamily = "AnthropicPBC.Claude_fnn82j28hfe8t";

// The four paths from an installation's "Claude" and "Claude-3p" folders.
claudeDesktopPaths claudePaths(const std::filesystem::path& claude,
                               const std::filesystem::path& claude3p);

// The paths of the packaged installation of package family `family` below the root.
claudeDesktopPaths claudeDesktopPathsForInstall(const std::filesystem::path& root,
                                                std::string_view family);

// The unpackaged installation's folder `name` ("Claude" or "Claude-3p") for reading: the exact
// name when anything has it; else the first folder (in name order) whose lower-cased name begins
// with "claude" and holds "-3p" exactly when `name` does; else the exact name.
std::filesystem::path claudeWindowsDir(platform::FileSystem& fs, const std::filesystem::path& root,
                                       std::string_view name);

// The same folder for writing: a look-alike folder only when it already holds a
// "claude_desktop_config.json" (so another product's folder is never written into), else the
// exact name.
std::filesystem::path claudeWritableDir(platform::FileSystem& fs, const std::filesystem::path& root,
                                        std::string_view name);

// Every installation below the root: the packaged ones ("Packages/Claude_*", then
// "Packages/AnthropicPBC.Claude_*", folders only, each in name order), then the unpackaged one
// (always, with its folders for writing).
std::vector<claudeDesktopPaths> claudeDesktopDirectories(platform::FileSystem& fs,
                                                         const std::filesystem::path& root);

}  // namespace detail

class ClaudeDesktop final : public Adapter {
 public:
  // Without lookups the application is never found and no package counts as registered.
  explicit ClaudeDesktop(Deps deps = Deps::System(), ClaudeDesktopLookups lookups = {})
      : Adapter(std::move(deps)), lookups_(std::move(lookups)) {}

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path& path) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  // Named from the unpackaged installation's "Claude" configuration file.
  core::Result<std::filesystem::path> managedSettingsPath() const override;
  bool credentialConfigSummary() const override { return true; }

  // The folder the installations are found in: below `Home` when set, else a sandboxed build's
  // own configuration folder, else the user's desktop application data, else that folder below
  // the home folder. A folder that is not absolute
  // would put the key below this program's working folder, so it fails ("找不到用户主目录").
  core::Result<std::filesystem::path> configRoot() const;
  // Every installation, as staging writes them.
  core::Result<std::vector<detail::claudeDesktopPaths>> directories() const;
  // The installation the application uses: the registered package's when there is one (and
  // `Home` is not set), else the unpackaged one.
  core::Result<detail::claudeDesktopPaths> activePaths() const;

 private:
  // The registered package's family, "" when none is or `Home` is set.
  std::string registeredFamily() const;

  ClaudeDesktopLookups lookups_;
};

}  // namespace quorvex::agents
