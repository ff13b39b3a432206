// Uninstalling a client's command-line tool after a preview, with its configuration file backed
// up before anything is removed, and handing a desktop application's uninstall to the system.
//
// The configuration file is read, saved and deleted only through a handle on its folder: the
// folder's identity and the file's (looked up without following a link) must still be those of
// the preview, and the bytes read are the bytes whose hash is compared, so a file or folder
// swapped for a link after the preview is refused as changed and nothing outside is touched.
#include <filesystem>
#include <utility>

#include "desktop/facilities.h"
#include "desktop/launch.h"
#include "plan/plan.h"
#include "platform/dirhandle.h"
#include "proc/proc.h"
#include "services/agents.h"
#include "services/errors.h"
#include "services/preview_id.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;

uninstall::Uninstaller Uninstaller() {
  return uninstall::Uninstaller(proc::CurrentTools(), platform::SystemFolders(),
                                platform::SystemDirectories(), core::SystemRandom());
}

// Without "." and ".." elements and without a trailing separator.
std::string CleanPath(std::string_view path) {
  std::string clean = fs::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// The file's content, provided folder and file are still those of the preview.
core::Result<std::string> ReadAsPreviewed(platform::Directory& folder,
                                          const UninstallConfig& config) {
  auto folderInfo = folder.Info();
  if (!folderInfo || folderInfo->identity != config.Parent) {
    return std::unexpected(plan::ErrFileChanged);
  }
  const std::string name = fs::path(config.Path).filename().string();
  auto entry = folder.Lstat(name);
  if (!entry) return std::unexpected(entry.error());
  if (!entry->IsRegular() || entry->identity != config.File) {
    return std::unexpected(plan::ErrFileChanged);
  }
  auto file = folder.ReadFile(name);
  if (!file) return std::unexpected(file.error());
  if (file->info.identity != config.File || plan::Hash(file->data) != config.Hash) {
    return std::unexpected(plan::ErrFileChanged);
  }
  return std::move(file->data);
}

std::optional<UninstallConfig> PreviewConfig(std::string_view path) {
  if (path.empty() || !fs::path(path).is_absolute()) return std::nullopt;
  UninstallConfig config{.Path = CleanPath(path), .File = {}, .Parent = {}, .Hash = {}};
  const fs::path clean(config.Path);
  auto folder = platform::SystemDirectories().Open(clean.parent_path());
  if (!folder) return std::nullopt;
  auto folderInfo = (*folder)->Info();
  if (!folderInfo) return std::nullopt;
  auto file = (*folder)->ReadFile(clean.filename().string());
  if (!file) return std::nullopt;
  config.Parent = folderInfo->identity;
  config.File = file->info.identity;
  config.Hash = plan::Hash(file->data);
  return config;
}

// Saves the previewed file into the backup store before anything is removed.
core::Status SaveConfig(backup::Store& store, std::string_view id, const UninstallConfig& config) {
  std::string data;
  {
    auto folder = platform::SystemDirectories().Open(fs::path(config.Path).parent_path());
    if (!folder) return std::unexpected(ErrChanged);
    auto read = ReadAsPreviewed(**folder, config);
    if (!read) return std::unexpected(ErrChanged);
    data = std::move(*read);
  }
  std::vector<backup::File> files;
  files.push_back({.Path = config.Path, .Existed = true, .Data = std::move(data)});
  if (auto saved = store.Save(id, "uninstall", std::move(files)); !saved) {
    return std::unexpected(ErrUninstallBackupFailed);
  }
  return core::Ok();
}

// A file or folder that is already gone counts as deleted.
core::Status RemoveConfig(const UninstallConfig& config) {
  const fs::path path(config.Path);
  auto folder = platform::SystemDirectories().Open(path.parent_path());
  if (!folder) {
    if (platform::IsNotFound(folder.error())) return core::Ok();
    return std::unexpected(folder.error());
  }
  auto read = ReadAsPreviewed(**folder, config);
  if (!read) {
    if (platform::IsNotFound(read.error())) return core::Ok();
    return std::unexpected(read.error());
  }
  return (*folder)->Remove(path.filename().string());
}

std::string ConfigOutcome(const core::Status& removed) {
  if (removed) return "deleted";
  return removed.error().Is(plan::ErrFileChanged) ? "changed" : "failed";
}

}  // namespace

void Agents::RegisterUninstall(Registry& registry) {
  registry.Bind("Agents", "PreviewUninstall", *this, &Agents::PreviewUninstall);
  registry.Bind("Agents", "Uninstall", *this, &Agents::Uninstall);
  registry.Bind("Agents", "DesktopUninstallOptions", *this, &Agents::DesktopUninstallOptions);
  registry.Bind("Agents", "OpenDesktopUninstall", *this, &Agents::OpenDesktopUninstall);
}

core::Result<UninstallPreview> Agents::PreviewUninstall(const core::Context& ctx,
                                                        const std::string& id) {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  const agents::Detection found = (*agent)->Detect(ctx);
  if (found.Path.empty()) {
    return std::unexpected(core::Error("这套命令行客户端已找不到，请重新检测"));
  }
  const uninstall::Uninstaller uninstaller = Uninstaller();
  UninstallPreview preview{.ID = NewPreviewID(),
                           .Removal = uninstaller.Plan(id, found.Path, found.Config),
                           .Cleanup = {},
                           .Config = {},
                           .Agent = id};
  if (preview.Removal.Reason.empty()) {
    preview.Config = PreviewConfig(found.Config);
    preview.Cleanup = uninstaller.CleanupPreview(ctx, preview.Removal);
  }
  if (auto err = ctx.Err()) return std::unexpected(UIError(*err));
  std::lock_guard lock(mu_);
  removal_ = preview;
  return preview;
}

core::Result<UninstallResult> Agents::Uninstall(const core::Context& ctx, const std::string& id,
                                                const std::string& previewID, bool cleanup,
                                                bool deleteConfig) {
  auto hold = lifecycle_.TryLock(Operation::kUninstall);
  if (!hold) return std::unexpected(hold.error());
  UninstallPreview previewed;
  {
    std::lock_guard lock(mu_);
    if (!removal_ || removal_->ID != previewID || removal_->Agent != id) {
      return std::unexpected(ErrStale);
    }
    previewed = std::move(*removal_);
    removal_.reset();
  }
  if ((cleanup && !previewed.Cleanup) || (deleteConfig && !previewed.Config)) {
    return std::unexpected(ErrChanged);
  }
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  const agents::Detection found = (*agent)->Detect(ctx);
  if (auto err = ctx.Err()) return std::unexpected(UIError(*err));
  const uninstall::Uninstaller uninstaller = Uninstaller();
  const uninstall::Removal removal = uninstaller.Plan(id, found.Path, found.Config);
  if (!(removal == previewed.Removal)) return std::unexpected(ErrChanged);
  if (!removal.Reason.empty()) return std::unexpected(core::Error(removal.Reason));
  if (deleteConfig) {
    if (CleanPath(found.Config) != previewed.Config->Path) return std::unexpected(ErrChanged);
    if (auto saved = SaveConfig(*backups_, id, *previewed.Config); !saved) {
      return std::unexpected(saved.error());
    }
  }
  auto removed = uninstaller.Uninstall(ctx, removal, [this](const install::Event& e) {
    if (!shell_.Exists()) return;
    if (auto text = json::Encode(install::ToJSON(e))) shell_.Emit("uninstall", *text);
  });
  if (!removed) {
    if (removed.error().Is(uninstall::ErrInstallChanged)) return std::unexpected(ErrChanged);
    return std::unexpected(UIError(removed.error()));
  }
  UninstallResult result;
  if (deleteConfig) result.ConfigStatus = ConfigOutcome(RemoveConfig(*previewed.Config));
  if (cleanup) result.Cleanup = uninstaller.Cleanup(ctx, *previewed.Cleanup, removal.Path);
  return result;
}

core::Result<std::vector<std::string>> Agents::DesktopUninstallOptions(const std::string& id) {
  if (auto agent = Find(id); !agent) return std::unexpected(agent.error());
  return std::vector<std::string>{""};
}

core::Status Agents::OpenDesktopUninstall(const core::Context& ctx, const std::string& id,
                                          const std::string& option) {
  return desktop::OpenDesktopUninstall(desktop::SystemFacilities(), ctx, id, option);
}

}  // namespace quorvex::services
