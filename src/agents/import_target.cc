/*
 * Turns a user's pick for one client into an ImportTarget, or refuses it with a user-facing
 * message. The checks run in a fixed order: key refusal, in-app import, the Claude desktop list,
 * then catalog membership; the first failing rule gives the message. ChooseCatalogs tells callers
 * beforehand which of the key's lists to load.
 */
#include "agents/import_target.h"

#include <algorithm>
#include <utility>

#include "agents/import_update.h"
#include "core/format.h"

namespace quorvex::agents {
namespace {

// False for a null catalog. Ids match exactly, so an empty pick matches only an entry with an
// empty id.
bool Lists(const catalog::Catalog* catalog, std::string_view model) {
  return catalog && std::ranges::any_of(catalog->models,
                                        [&](const catalog::Model& m) { return m.id == model; });
}

}  // namespace

// A null target wants the main list, plus the desktop list unless key.Only is "codex". A desktop
// target wants only the desktop list.
CatalogChoice ChooseCatalogs(const Agent* target, const account::Key& key) {
  const bool desktopTarget = target && target->Info().DesktopModels;
  return {.desktopTarget = desktopTarget,
          .needMain = !desktopTarget,
          .needDesktop = desktopTarget || (!target && key.Only != "codex")};
}

core::Result<ImportTarget> TargetFor(const AgentPtr& agent, const account::Key& key,
                                     ImportPick pick, const ChosenCatalogs& catalogs, bool update) {
  if (std::string blocked = ImportRefusal(*agent, key); !blocked.empty()) {
    return std::unexpected(core::Error(std::move(blocked)));
  }
  const Info info = agent->Info();
  if (info.ImportInApp) {
    return std::unexpected(core::Error("请在客户端自己的导入窗口确认添加供应商。"));
  }
  ImportTarget target{.Agent = agent,
                      .Import = {.Key = key.Key,
                                 .Model = pick.Model,
                                 .Catalog = catalogs.main,
                                 .Platform = key.Platform,
                                 .Version = std::move(pick.Version),
                                 .ReplaceModels = std::move(pick.ReplaceModels)},
                      .Snapshot = catalogs.snapshot,
                      .Update = update};
  if (info.DesktopModels) {
    const auto& desktop = catalogs.desktop;
    if (!desktop || desktop->models.empty()) {
      return std::unexpected(core::Error("请先读取此 Key 的 Claude 桌面版模型清单。"));
    }
    // A desktop target ignores the picked model and takes its snapshot from the desktop list.
    target.Import.Model.clear();
    target.Import.Catalog = desktop;
    target.Snapshot = SnapshotOf(key, desktop.get());
    return target;
  }
  const bool anyModels = catalogs.main && !catalogs.main->models.empty();
  // Example: an AllModels client with an empty pick and a non-empty main list passes. A one-model
  // client with "" fails, because "" is not listed.
  const bool allModels = info.AllModels && pick.Model.empty() && anyModels;
  if (!allModels && !Lists(catalogs.main.get(), pick.Model)) {
    return std::unexpected(core::Errorf("%s 所选模型不在此 Key 的清单中", info.Name));
  }
  // An AllModels client given one model records it as the snapshot's single model.
  if (info.AllModels && !pick.Model.empty()) target.Snapshot->SingleModel = pick.Model;
  return target;
}

}  // namespace quorvex::agents
