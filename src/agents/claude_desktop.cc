#include "agents/claude_desktop.h"

#include <algorithm>
#include <optional>

#include "agents/json_ownership.h"
#include "agents/util.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/json.h"
#include "edit/json_rows.h"
#include "json/decode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "plan/stage.h"
#include "platform/app_data.h"

namespace quorvex::agents {
namespace detail {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfigFile = "claude_desktop_config.json";
constexpr std::string_view kClaude = "Claude";
constexpr std::string_view kClaude3p = "Claude-3p";
constexpr std::string_view kDeploymentMode = "deploymentMode";
constexpr std::string_view kAppliedID = "appliedId";
constexpr std::string_view kBaseURL = "inferenceGatewayBaseUrl";
constexpr std::string_view kAPIKey = "inferenceGatewayApiKey";
constexpr std::string_view kClaudeAIImport = "claudeAiImport";
constexpr std::string_view kInferenceModels = "inferenceModels";
constexpr std::string_view kChooserOff = "disableDeploymentModeChooser";

// The package families in the order their folders are listed.
constexpr std::string_view kPackagePrefixes[] = {"Claude_", "AnthropicPBC.Claude_"};

bool IsFolder(platform::FileSystem& fs, const fs::path& path) {
  auto info = fs.Stat(path);
  return info && info->IsDir();
}

// The names in a folder in name order; none when it cannot be listed.
std::vector<std::string> SortedNames(platform::FileSystem& fs, const fs::path& folder) {
  std::vector<std::string> names;
  if (auto entries = fs.ReadDir(folder)) {
    for (const platform::DirEntry& entry : *entries) names.push_back(entry.name);
  }
  std::ranges::sort(names);
  return names;
}

// The first folder of the root whose name looks like the folder `name` of the application.
std::optional<fs::path> LookAlike(platform::FileSystem& fs, const fs::path& root,
                                  std::string_view name) {
  const bool want3p = name == kClaude3p;
  for (const std::string& entry : SortedNames(fs, root)) {
    const std::string lower = core::AsciiLower(entry);
    if (!lower.starts_with("claude")) continue;
    if ((lower.find("-3p") != std::string::npos) != want3p) continue;
    const fs::path folder = root / core::PathFromUtf8(entry);
    if (IsFolder(fs, folder)) return folder;
  }
  return std::nullopt;
}

bool Taken(platform::FileSystem& fs, const fs::path& path) { return fs.Lstat(path).has_value(); }

}  // namespace

claudeDesktopPaths claudePaths(const fs::path& claude, const fs::path& claude3p) {
  const fs::path library = claude3p / "configLibrary";
  return {.mode = claude / core::PathFromUtf8(kConfigFile),
          .mode3p = claude3p / core::PathFromUtf8(kConfigFile),
          .meta = library / "_meta.json",
          .profile = library / core::PathFromUtf8(std::string(claudeDesktopProfileID) + ".json")};
}

claudeDesktopPaths claudeDesktopPathsForInstall(const fs::path& root, std::string_view family) {
  const fs::path local = root / "Packages" / core::PathFromUtf8(family) / "LocalCache" / "Local";
  return claudePaths(local / core::PathFromUtf8(kClaude), local / core::PathFromUtf8(kClaude3p));
}

fs::path claudeWindowsDir(platform::FileSystem& fs, const fs::path& root, std::string_view name) {
  const fs::path exact = root / core::PathFromUtf8(name);
  if (Taken(fs, exact)) return exact;
  return LookAlike(fs, root, name).value_or(exact);
}

fs::path claudeWritableDir(platform::FileSystem& fs, const fs::path& root, std::string_view name) {
  const fs::path exact = root / core::PathFromUtf8(name);
  if (Taken(fs, exact)) return exact;
  auto found = LookAlike(fs, root, name);
  if (found && fs.Stat(*found / core::PathFromUtf8(kConfigFile))) return *found;
  return exact;
}

std::vector<claudeDesktopPaths> claudeDesktopDirectories(platform::FileSystem& fs,
                                                         const fs::path& root) {
  std::vector<claudeDesktopPaths> installs;
  const fs::path packages = root / "Packages";
  const std::vector<std::string> names = SortedNames(fs, packages);
  for (std::string_view prefix : kPackagePrefixes) {
    for (const std::string& name : names) {
      if (!name.starts_with(prefix) || !IsFolder(fs, packages / core::PathFromUtf8(name))) continue;
      installs.push_back(claudeDesktopPathsForInstall(root, name));
    }
  }
  installs.push_back(
      claudePaths(claudeWritableDir(fs, root, kClaude), claudeWritableDir(fs, root, kClaude3p)));
  return installs;
}

}  // namespace detail

using namespace detail;  // NOLINT(google-build-using-namespace)

namespace {

namespace fs = std::filesystem;

const core::Error errNoModels("此 Key 没有 Claude 桌面版可用的对话模型");
const core::Error errForeignProfile("Claude 桌面版中已有同 ID 的其他配置，请先处理该配置");

// The scratch copy of a client file, read once and edited in memory.
struct StagedJSON {
  fs::path real;
  fs::path staged;
  bool exists = false;
  std::string text;   // as read, without a byte-order mark
  std::string plain;  // its plain-JSON view

  // Sets, then deletes, members and writes the copy whole; an error names the real file.
  core::Status Edit(const std::vector<edit::KV>& sets,
                    const std::vector<std::string>& deletes = {}) const {
    auto next = edit::PatchJSON(text, sets, deletes);
    if (!next) return std::unexpected(core::Errorf("%s: %w", real, next.error()));
    return edit::WriteAtomic(staged, *next);
  }
};

// A scratch copy lives in the plan's private folder, where no other program replaces files, so
// a missing one is known at once instead of being waited for as a real file would be.
core::Result<StagedJSON> ReadStaged(platform::FileSystem& fs, const Redirect& stage,
                                    const fs::path& real) {
  StagedJSON file{.real = real, .staged = stage(real)};
  if (auto info = fs.Lstat(file.staged); !info && platform::IsNotFound(info.error())) return file;
  auto content = edit::Read(file.staged);
  if (!content) return std::unexpected(content.error());
  if (!*content) return file;
  file.exists = true;
  file.text = std::move(**content);
  file.plain = json::ToJSON(file.text);
  return file;
}

// A real file's plain JSON for Status: unreadable counts as empty.
std::string HeldJSON(const fs::path& path) {
  auto held = edit::JSONHeld(path);
  return held && *held ? **held : std::string();
}

std::string RecordKey(const fs::path& real, std::string_view member) {
  return core::Utf8(real) + "#" + std::string(member);
}

// The member's current value: none when absent; the decoded JSON otherwise (its raw text as a
// number when it does not decode, which no written value matches).
std::optional<json::Value> CurrentValue(std::string_view plain, std::string_view member) {
  auto found = json::Query(plain, member);
  if (!found) return std::nullopt;
  auto decoded = json::Decode(found->raw);
  if (!decoded) return json::Value(json::RawJSON{std::string(found->raw)});
  return std::move(*decoded);
}

// Sets a member the record keeps (a string), remembering what stood there before the toolkit
// first wrote it.
core::Status claudeDesktopSet(platform::FileSystem& fs, const Redirect& stage, jsonOwnership& own,
                              const fs::path& real, std::string_view member,
                              std::string_view value) {
  auto file = ReadStaged(fs, stage, real);
  if (!file) return std::unexpected(file.error());
  const std::optional<json::Value> current = CurrentValue(file->plain, member);
  if (current && !current->IsNull() && !current->String()) {
    return std::unexpected(core::Error("Claude 桌面版的 " + std::string(member) + " 必须是字符串"));
  }
  const std::string key = RecordKey(real, member);
  if (!own.matchesValue(key, current.value_or(nullptr))) {
    own.rememberValue(key, current, json::Value(value));
  }
  return file->Edit({{std::string(member), json::Value(value)}});
}

// Puts a recorded member back while it still holds what the toolkit wrote (or is absent while
// recorded): the value before, or no member when there was none. A member changed since is the
// user's and stays.
core::Status claudeDesktopRestore(platform::FileSystem& fs, const Redirect& stage,
                                  const jsonOwnership& own, const fs::path& real,
                                  std::string_view member) {
  auto file = ReadStaged(fs, stage, real);
  if (!file) return std::unexpected(file.error());
  const std::string key = RecordKey(real, member);
  const std::optional<json::Value> current = CurrentValue(file->plain, member);
  const bool ours = current ? own.matchesValue(key, *current) : own.contains(key);
  if (!ours) return core::Ok();
  if (auto before = own.previousValue(key)) {
    return file->Edit({{std::string(member), std::move(*before)}});
  }
  if (!current) return core::Ok();
  return file->Edit({}, {std::string(member)});
}

// The installations and the record, staged and loaded, as both directions begin.
struct StagedRecord {
  std::vector<claudeDesktopPaths> installs;
  fs::path ownership;  // the scratch copy
  jsonOwnership own;
};

core::Result<StagedRecord> StageRecord(const ClaudeDesktop& claude, const Redirect& stage) {
  auto installs = claude.directories();
  if (!installs) return std::unexpected(installs.error());
  auto ownership = claude.managedSettingsPath();
  if (!ownership) return std::unexpected(ownership.error());
  StagedRecord staged{.installs = std::move(*installs), .ownership = stage(*ownership)};
  auto own = loadJSONOwnership(staged.ownership);
  if (!own) return std::unexpected(own.error());
  staged.own = std::move(*own);
  return staged;
}

}  // namespace

agents::Info ClaudeDesktop::Info() const {
  return {.ID = "claude-desktop",
          .Name = "Claude 桌面版",
          .Client = "claude",
          .Downloads = {{.Label = "官方安装包", .URL = "https://claude.ai/download"}},
          .DesktopVersion = true,
          .DesktopModels = true};
}

core::Result<fs::path> ClaudeDesktop::configRoot() const {
  fs::path root;
  if (!Home.empty()) {
    root = platform::DesktopAppDataUnder(core::PathFromUtf8(Home));
  } else if (const fs::path sandbox =
                 lookups_.configHome ? core::PathFromUtf8(lookups_.configHome()) : fs::path();
             sandbox.is_absolute()) {
    root = sandbox;
  } else {
    root = platform::DesktopAppData(deps().folders);
    if (!root.is_absolute()) root = platform::DesktopAppDataUnder(deps().folders.Home());
  }
  if (!root.is_absolute()) return std::unexpected(detail::errNoHome);
  return plan::Clean(root);
}

core::Result<std::vector<claudeDesktopPaths>> ClaudeDesktop::directories() const {
  auto root = configRoot();
  if (!root) return std::unexpected(root.error());
  return claudeDesktopDirectories(deps().fs, *root);
}

std::string ClaudeDesktop::registeredFamily() const {
  if (!Home.empty() || !lookups_.registeredFamily) return "";
  return lookups_.registeredFamily();
}

core::Result<claudeDesktopPaths> ClaudeDesktop::activePaths() const {
  auto root = configRoot();
  if (!root) return std::unexpected(root.error());
  if (const std::string family = registeredFamily(); !family.empty()) {
    return claudeDesktopPathsForInstall(*root, family);
  }
  return claudePaths(claudeWindowsDir(deps().fs, *root, kClaude),
                     claudeWindowsDir(deps().fs, *root, kClaude3p));
}

core::Result<fs::path> ClaudeDesktop::managedSettingsPath() const {
  auto installs = directories();
  if (!installs) return std::unexpected(installs.error());
  return providerOwnershipPath(deps(), "claude-desktop", installs->back().mode);
}

bool ClaudeDesktop::Secret(const fs::path&) const { return true; }

Detection ClaudeDesktop::Detect(const core::Context&) const {
  Detection d;
  if (lookups_.version) d.Desktop = lookups_.version();
  d.Installed = !d.Desktop.empty();
  if (d.Installed) d.Method = registeredFamily() == claudeDesktopStoreFamily ? "store" : "desktop";
  if (auto paths = activePaths()) d.Config = core::Utf8(paths->profile);
  return d;
}

agents::Status ClaudeDesktop::Status() const {
  const agents::Status none{.State = "none"};
  auto paths = activePaths();
  if (!paths) return none;
  // The applied profile is named by a file name in the library folder, never a path.
  const std::string applied = edit::GetJSON(paths->meta, kAppliedID).text;
  if (!validPathComponent(applied)) return none;
  const std::string profile =
      HeldJSON(paths->meta.parent_path() / core::PathFromUtf8(applied + ".json"));
  const std::string baseURL = jsonTextAt(profile, kBaseURL);
  if (baseURL.empty()) return none;
  // In first-party mode the application shows no gateway profile unless the profile itself turns
  // the mode chooser off.
  auto chooserOff = json::Query(profile, kChooserOff);
  if (edit::GetJSON(paths->mode3p, kDeploymentMode).text == "1p" &&
      !(chooserOff && chooserOff->type == json::Type::kTrue)) {
    return none;
  }
  return {.State = stateOf(baseURL, deps().relayOrigin),
          .BaseURL = baseURL,
          .Key = jsonTextAt(profile, kAPIKey)};
}

core::Result<ImportOutcome> ClaudeDesktop::StageImport(const Redirect& stage,
                                                       const Import& import) const {
  if (!import.Catalog || import.Catalog->models.empty()) return std::unexpected(errNoModels);
  auto staged = StageRecord(*this, stage);
  if (!staged) return std::unexpected(staged.error());
  jsonOwnership& own = staged->own;
  const std::string& origin = deps().relayOrigin;

  for (const claudeDesktopPaths& install : staged->installs) {
    auto profile = ReadStaged(deps().fs, stage, install.profile);
    if (!profile) return std::unexpected(profile.error());
    const fs::path meta = stage(install.meta);
    if (profile->exists && stateOf(jsonTextAt(profile->plain, kBaseURL), origin) != "ours") {
      return std::unexpected(errForeignProfile);
    }
    std::vector<edit::KV> members = {
        {"inferenceProvider", "gateway"},   {std::string(kBaseURL), origin + "/api/claude-desktop"},
        {std::string(kAPIKey), import.Key}, {"inferenceGatewayAuthScheme", "bearer"},
        {"modelDiscoveryEnabled", true},
    };
    // The user's own choice about importing from claude.ai stays.
    if (!json::Query(profile->plain, kClaudeAIImport)) {
      members.push_back({std::string(kClaudeAIImport),
                         json::Object{{"enabled", true}, {"bannerBehavior", "detect"}}});
    }
    // The gateway's own model list replaces one pinned in the profile.
    if (auto s = profile->Edit(members, {std::string(kInferenceModels)}); !s) {
      return std::unexpected(s.error());
    }
    const edit::JSONRow row{.id = std::string(claudeDesktopProfileID),
                            .fields = {{"name", "Quorvex"}}};
    if (auto s = edit::PatchJSONRows(meta, "entries", {row}, {}); !s) {
      return std::unexpected(s.error());
    }
    if (auto s = claudeDesktopSet(deps().fs, stage, own, install.meta, kAppliedID,
                                  claudeDesktopProfileID);
        !s) {
      return std::unexpected(s.error());
    }
  }
  for (const claudeDesktopPaths& install : staged->installs) {
    for (const fs::path& config : {install.mode3p, install.mode}) {
      if (auto s = claudeDesktopSet(deps().fs, stage, own, config, kDeploymentMode, "3p"); !s) {
        return std::unexpected(s.error());
      }
    }
  }
  if (auto s = own.save(staged->ownership); !s) return std::unexpected(s.error());
  return ImportOutcome{};
}

core::Status ClaudeDesktop::StageOfficial(const Redirect& stage, const Baselines&) const {
  auto staged = StageRecord(*this, stage);
  if (!staged) return std::unexpected(staged.error());
  const jsonOwnership& own = staged->own;
  // The record stays as it is: a later import compares against it as usual.
  for (const claudeDesktopPaths& install : staged->installs) {
    auto profile = ReadStaged(deps().fs, stage, install.profile);
    if (!profile) return std::unexpected(profile.error());
    if (stateOf(jsonTextAt(profile->plain, kBaseURL), deps().relayOrigin) != "ours") continue;
    const fs::path meta = stage(install.meta);
    // Only while the toolkit's profile is the applied one do the mode and the applied id go
    // back; a profile the user applied since keeps both.
    const edit::Got applied = edit::GetJSON(meta, kAppliedID);
    if (applied.text.empty() || applied.text == claudeDesktopProfileID) {
      for (const auto& [file, member] :
           {std::pair{install.mode, kDeploymentMode}, std::pair{install.mode3p, kDeploymentMode},
            std::pair{install.meta, kAppliedID}}) {
        if (auto s = claudeDesktopRestore(deps().fs, stage, own, file, member); !s) return s;
      }
    }
    if (auto s = edit::PatchJSONRows(meta, "entries", {}, {std::string(claudeDesktopProfileID)});
        !s) {
      return s;
    }
    if (auto s = edit::Remove(profile->staged); !s) return s;
  }
  return core::Ok();
}

}  // namespace quorvex::agents
