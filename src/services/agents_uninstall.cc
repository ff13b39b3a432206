// Uninstalling a client's command-line tool after a preview, with its configuration file backed
// up before anything is removed (uninstall/config_file.h keeps the file's protocol), and handing
// a desktop application's uninstall to the system.
#include <filesystem>
#include <utility>

#include "core/path.h"
#include "desktop/facilities.h"
#include "desktop/launch.h"
#include "plan/plan.h"
#include "platform/dirhandle.h"
#include "proc/proc.h"
#include "services/agents.h"
#include "services/errors.h"
#include "services/preview_id.h"
#include "uninstall/config_file.h"

namespace quorvex::services {
namespace {

// Saves the previewed file before anything is removed, in the page's terms.
core::Status SaveConfig(platform::Directories& dirs, backup::Store& store, std::string_view id,
                        const UninstallConfig& config) {
  // BackUpConfig's errors are mapped onto the page's own errors. A failed backup becomes
  // ErrUninstallBackupFailed, and any other failure is reported as ErrChanged.
  auto saved = uninstall::BackUpConfig(dirs, store, id, config);
  if (saved) return saved;
  if (saved.error().Is(uninstall::ErrConfigBackupFailed)) {
    return std::unexpected(ErrUninstallBackupFailed);
  }
  return std::unexpected(ErrChanged);
}

// Turns the result of removing the configuration file into the status text shown on the page:
// "deleted" on success, "changed" for plan::ErrFileChanged, and "failed" for any other error.
std::string ConfigOutcome(const core::Status& removed) {
  if (removed) return "deleted";
  return removed.error().Is(plan::ErrFileChanged) ? "changed" : "failed";
}

}  // namespace

// Binds the four uninstall methods under the service name "Agents" so the registry can reach them
// by name.
void Agents::RegisterUninstall(Registry& registry) {
  registry.Bind("Agents", "PreviewUninstall", *this, &Agents::PreviewUninstall);
  registry.Bind("Agents", "Uninstall", *this, &Agents::Uninstall);
  registry.Bind("Agents", "DesktopUninstallOptions", *this, &Agents::DesktopUninstallOptions);
  registry.Bind("Agents", "OpenDesktopUninstall", *this, &Agents::OpenDesktopUninstall);
}

core::Result<UninstallPreview> Agents::PreviewUninstall(const core::Context& ctx,
                                                        const std::string& id) {
  // The tool is detected afresh rather than taken from an earlier listing. When detection finds no
  // path, an error is returned and no preview is stored.
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  const agents::Detection found = (*agent)->Detect(ctx);
  if (found.Path.empty()) {
    return std::unexpected(core::Error("这套命令行客户端已找不到，请重新检测"));
  }
  const uninstall::Uninstaller uninstaller = Uninstaller();
  UninstallPreview preview{.ID = NewPreviewID(random_),
                           .Removal = uninstaller.Plan(id, found.Path, found.Config),
                           .Cleanup = {},
                           .Config = {},
                           .Agent = id};
  // The configuration and cleanup previews are filled in only when the plan carries no Reason.
  // Otherwise both stay empty, so the confirmation later built in Uninstall records neither as
  // offered.
  if (preview.Removal.Reason.empty()) {
    preview.Config = uninstall::PreviewConfig(directories_, found.Config);
    preview.Cleanup = uninstaller.CleanupPreview(ctx, preview.Removal);
  }
  // Cancellation is checked before storing, so a cancelled call leaves no preview behind.
  if (auto err = ctx.Err()) return std::unexpected(UIError(*err));
  // mu_ guards removal_, which Uninstall also reads under the same lock.
  std::lock_guard lock(mu_);
  removal_.Put(preview.ID, preview);
  return preview;
}

core::Result<UninstallResult> Agents::Uninstall(const core::Context& ctx, const std::string& id,
                                                const std::string& previewID, bool cleanup,
                                                bool deleteConfig) {
  // A failed TryLock returns its error before any preview is taken, so a refused call leaves the
  // stored preview in place.
  auto hold = lifecycle_.TryLock(Operation::kUninstall);
  if (!hold) return std::unexpected(hold.error());
  UninstallPreview previewed;
  {
    std::lock_guard lock(mu_);
    // The predicate keeps a preview recorded for another agent from being used. An unknown or
    // mismatched preview id ends as ErrStale.
    std::optional<UninstallPreview> taken =
        removal_.Take(previewID, [&](const UninstallPreview& p) { return p.Agent == id; });
    if (!taken) return std::unexpected(ErrStale);
    previewed = std::move(*taken);
  }
  // Pairs what the preview offered (its plan, whether cleanup was offered, the previewed
  // configuration path) with what the caller now asks for.
  const uninstall::Confirmation confirmed{
      .previewed = previewed.Removal,
      .cleanupOffered = previewed.Cleanup.has_value(),
      .previewedConfig = previewed.Config ? std::optional(previewed.Config->Path) : std::nullopt,
      .cleanup = cleanup,
      .deleteConfig = deleteConfig};
  // A request that goes beyond what the preview offered ends as ErrChanged before the tool is
  // detected again or anything is removed.
  if (!uninstall::AsksOnlyWhatWasOffered(confirmed)) return std::unexpected(ErrChanged);
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  // The tool is detected and planned again so StillAsPreviewed can compare the current install
  // with the previewed plan. A changed install is reported as ErrChanged.
  const agents::Detection found = (*agent)->Detect(ctx);
  if (auto err = ctx.Err()) return std::unexpected(UIError(*err));
  const uninstall::Uninstaller uninstaller = Uninstaller();
  auto still = uninstall::StillAsPreviewed(
      confirmed, uninstaller.Plan(id, found.Path, found.Config), found.Config);
  if (!still) {
    if (still.error().Is(uninstall::ErrInstallChanged)) return std::unexpected(ErrChanged);
    return std::unexpected(still.error());
  }
  const uninstall::Removal& removal = *still;
  // The backup is made before the tool is removed, so a failed backup stops the call with nothing
  // removed.
  if (deleteConfig) {
    if (auto saved = SaveConfig(directories_, *backups_, id, *previewed.Config); !saved) {
      return std::unexpected(saved.error());
    }
  }
  auto removed = uninstaller.Uninstall(
      ctx, removal, [this](const install::Event& e) { SendStepEvent(kUninstallEvent, e); });
  if (!removed) {
    if (removed.error().Is(uninstall::ErrInstallChanged)) return std::unexpected(ErrChanged);
    return std::unexpected(UIError(removed.error()));
  }
  UninstallResult result;
  // The file is removed only after the tool is gone. A failure here does not fail the call; it
  // shows up in ConfigStatus instead.
  if (deleteConfig)
    result.ConfigStatus = ConfigOutcome(uninstall::RemoveConfig(directories_, *previewed.Config));
  // Cleanup works from the previewed cleanup and the path that was just removed.
  if (cleanup) result.Cleanup = uninstaller.Cleanup(ctx, *previewed.Cleanup, removal.Path);
  return result;
}

core::Result<std::vector<std::string>> Agents::DesktopUninstallOptions(const std::string& id) {
  // Only checks that the agent id is known. On success, the options list holds a single empty
  // string.
  if (auto agent = Find(id); !agent) return std::unexpected(agent.error());
  return std::vector<std::string>{""};
}

core::Status Agents::OpenDesktopUninstall(const core::Context& ctx, const std::string& id,
                                          const std::string& option) {
  // Forwards straight to desktop::OpenDesktopUninstall with the service's desktop_ facilities.
  return desktop::OpenDesktopUninstall(desktop_, ctx, id, option);
}

}  // namespace quorvex::services
