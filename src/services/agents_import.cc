// Models, import previews, apply and restore: the road from a key and a model choice to the
// clients' files, and back to their official configuration or a backup.
#include <algorithm>
#include <utility>
#include <vector>

#include "agents/cherry_studio.h"
#include "agents/import_target.h"
#include "agents/import_update.h"
#include "agents/list.h"
#include "appdata/appdata.h"
#include "core/path.h"
#include "plan/diff.h"
#include "plan/plan.h"
#include "services/agents.h"
#include "services/codec.h"
#include "services/errors.h"
#include "services/preview_id.h"

namespace quorvex::services {
namespace {

core::Error Message(std::string_view text) { return core::Error(std::string(text)); }

// The page shows a key's failure by the gateway's answer; a Claude desktop list that the gateway
// does not have (404) is only unavailable.
core::Error ModelsFailure(const core::Error& failure, bool desktopTarget) {
  // A missing chat model keeps its own code. A rejected key reports the gateway's status, e.g. 401
  // becomes the message with (401), except a 404 for a Claude desktop target. That case falls
  // through to the generic "list unavailable" message for the desktop list.
  if (failure.Is(catalog::ErrNoChatModel)) return ErrNoChatModel;
  if (const auto* rejected = failure.As<catalog::ErrKeyRejected>();
      rejected && !(desktopTarget && rejected->status == 404)) {
    return core::Errorf("Key 当前不可用（%d）。", rejected->status);
  }
  return Message(desktopTarget ? "暂时无法读取 Claude 桌面版模型清单，请稍后重试。"
                               : "暂时无法读取模型清单，请稍后重试。");
}

// One preview file per place the variables live, every secret value masked.
std::vector<agents::FilePreview> EnvironmentFiles(
    const std::vector<envvars::Variables::Restored>& restored) {
  // Each place the variables are stored becomes one preview file marked as existing, with its
  // masked lines.
  std::vector<agents::FilePreview> files;
  for (envvars::PlacePreview& place : envvars::PreviewByPlace(restored)) {
    files.push_back(
        {.Path = std::move(place.Where), .Existed = true, .Lines = std::move(place.Lines)});
  }
  return files;
}

// The texts of the failures joined in front of the one that is `sentinel`, a line each: an apply
// whose write failed and could not be undone tells the write's failure before its own.
std::string FailureBefore(const core::Error& failure, const core::Error& sentinel) {
  // Causes are walked in order and joined with newlines until the sentinel; if the sentinel is
  // absent, every cause's text is joined.
  std::string before;
  for (const core::Error& part : failure.Causes()) {
    if (part.Is(sentinel)) break;
    before += (before.empty() ? "" : "\n") + part.Text();
  }
  return before;
}

}  // namespace

agents::OwnRestorer Agents::EnvironmentRestorer() {
  // The closure captures this, so it must not outlive the Agents object. A read error propagates.
  // An entry with no saved variables answers nullopt, leaving it to other restorers. Otherwise the
  // apply closure owns the saved variables and writes them back with Put.
  return [this](const backup::Entry& entry) -> core::Result<std::optional<agents::OwnRestore>> {
    auto saved = envvars::Saved(entry);
    if (!saved) return std::unexpected(saved.error());
    if (!*saved) return std::nullopt;
    return agents::OwnRestore{
        .files = EnvironmentFiles(vars_.Preview(**saved)),
        .apply = [this, vars = std::move(**saved)] { return vars_.Put(vars); }};
  };
}

core::Result<account::Key> Agents::Key(const core::Context& ctx, std::int64_t keyID) const {
  // All keys are fetched and searched linearly by ID. Account failures pass through UIError, and
  // an ID with no match gives ErrKeyNotFound.
  auto keys = account_.Keys(ctx);
  if (!keys) return std::unexpected(UIError(keys.error()));
  for (account::Key& key : *keys) {
    if (key.ID == keyID) return std::move(key);
  }
  return std::unexpected(ErrKeyNotFound);
}

core::Result<detail::modelSelection> Agents::SelectedModels(const account::Key& key,
                                                            std::string_view selectionID) {
  std::optional<detail::modelSelection> selection;
  {
    // The selection is read under mu_ because Models stores new selections concurrently.
    std::lock_guard lock(mu_);
    selection = selection_.Peek(selectionID);
  }
  // A selection is reused only for the same key ID, the same key hash and an unchanged group; any
  // change sends the user back to reading models again.
  const bool same = selection && selection->snapshot.KeyID == key.ID &&
                    selection->keyHash == agents::KeyHash(key.Key) &&
                    agents::SameGroup(selection->snapshot, key);
  if (!same) return std::unexpected(Message("Key 或分组已变化，请关闭后重新读取模型。"));
  return std::move(*selection);
}

core::Result<KeyModels> Agents::Models(const core::Context& ctx, std::int64_t keyID,
                                       std::string codexVersion, std::string id,
                                       std::string updateID) {
  auto key = Key(ctx, keyID);
  if (!key) return std::unexpected(key.error());
  std::optional<agents::TrackedImport> tracked;
  // In an update, the tracked import is verified first. A refused update answers with only Update
  // set, before any catalog is fetched.
  if (!updateID.empty()) {
    auto verified = VerifyTrackedImport(updateID, *key);
    if (!verified) return std::unexpected(verified.error());
    tracked = std::move(*verified);
    if (auto refused = agents::RefusedUpdate(*key, *tracked)) {
      return KeyModels{.Update = std::move(refused)};
    }
  }
  // The update's agent comes from the tracked import. Otherwise a non-empty id is looked up, and
  // an empty one leaves targetAgent null for ChooseCatalogs.
  const std::string target = updateID.empty() ? id : updateID;
  agents::AgentPtr targetAgent = tracked ? tracked->agent : nullptr;
  if (!target.empty() && !tracked) {
    auto agent = Find(target);
    if (!agent) return std::unexpected(agent.error());
    targetAgent = *agent;
  }
  const agents::CatalogChoice choice = agents::ChooseCatalogs(targetAgent.get(), *key);
  const bool desktopTarget = choice.desktopTarget;
  const detail::importCatalogs catalogs =
      FetchImportCatalogs(ctx, key->Key, codexVersion, choice.needMain, choice.needDesktop);
  // The catalog and status that matter follow the target: the desktop list for a Claude desktop
  // target, the main list otherwise.
  const std::shared_ptr<const catalog::Catalog>& relevant =
      desktopTarget ? catalogs.desktop : catalogs.main;
  const core::Status& failure = desktopTarget ? catalogs.desktopStatus : catalogs.mainStatus;

  std::optional<ConfigUpdate> update;
  if (tracked) {
    update = agents::OfferedUpdate(*key, relevant.get(), *tracked);
    // An offered update with a reason ends the call there, with no selection stored.
    if (!update->Reason.empty()) return KeyModels{.Update = std::move(update)};
  }
  const bool desktopModels = catalogs.desktop && !catalogs.desktop->models.empty();
  // The relevant fetch's failure is reported only when the desktop list has no models either. So a
  // non-empty desktop list lets the call go on even if the relevant fetch failed.
  if (!failure && !desktopModels)
    return std::unexpected(ModelsFailure(failure.error(), desktopTarget));

  // When the relevant catalog is null, the snapshot is taken from the desktop catalog. Both
  // catalogs are stored so that PreviewImport plans against exactly what was shown.
  detail::modelSelection selection{
      .id = NewPreviewID(random_),
      .keyHash = agents::KeyHash(key->Key),
      .updateAgent = updateID,
      .snapshot = agents::SnapshotOf(*key, relevant ? relevant.get() : catalogs.desktop.get()),
      .catalog = catalogs.main,
      .desktopCatalog = catalogs.desktop};
  KeyModels models{.Selection = selection.id,
                   .ClaudeDesktopUnavailable = choice.needDesktop && !catalogs.desktopStatus,
                   .Update = std::move(update)};
  if (catalogs.main) models.Models = catalogs.main->models;
  if (catalogs.desktop) models.ClaudeDesktop = catalogs.desktop->models;
  for (const agents::AgentPtr& agent : All()) {
    // Only agents that the key's Only restriction allows are offered.
    if (agents::Allowed(*agent, key->Only)) models.Agents.push_back(agent->Info().ID);
  }
  {
    // The id is copied before the selection is moved into Put, since the map key and value are
    // both moved.
    std::string id = selection.id;
    std::lock_guard lock(mu_);
    selection_.Put(std::move(id), std::move(selection));
  }
  return models;
}

core::Result<agents::BatchPreview> Agents::PreviewImport(const core::Context& ctx,
                                                         std::int64_t keyID,
                                                         std::string selectionID,
                                                         std::vector<ImportChoice> choices) {
  // The number of choices is checked before any account call is made.
  if (auto counted = agents::CheckChoiceCount(choices.size()); !counted) {
    return std::unexpected(counted.error());
  }
  auto key = Key(ctx, keyID);
  if (!key) return std::unexpected(key.error());
  auto selection = SelectedModels(*key, selectionID);
  if (!selection) return std::unexpected(selection.error());
  const bool updating = !selection->updateAgent.empty();
  if (updating) {
    // An update selection accepts exactly one choice, for the agent being updated. The tracked
    // import is verified again, since it may have changed since Models.
    if (choices.size() != 1 || choices.front().Agent != selection->updateAgent) {
      return std::unexpected(Message("请选择要更新的智能体。"));
    }
    if (auto tracked = VerifyTrackedImport(selection->updateAgent, *key); !tracked) {
      return std::unexpected(tracked.error());
    }
  }
  const agents::ChosenCatalogs chosen{.main = selection->catalog,
                                      .desktop = selection->desktopCatalog,
                                      .snapshot = selection->snapshot};
  std::vector<agents::ImportTarget> targets;
  // Every choice is resolved to a target in order, and the first failure aborts the whole batch,
  // so nothing is planned partially.
  for (ImportChoice& choice : choices) {
    auto agent = Find(choice.Agent);
    if (!agent) return std::unexpected(agent.error());
    auto target = agents::TargetFor(*agent, *key,
                                    {.Model = std::move(choice.Model),
                                     .Version = std::move(choice.Version),
                                     .ReplaceModels = std::move(choice.ReplaceModels)},
                                    chosen, updating);
    if (!target) return std::unexpected(target.error());
    targets.push_back(std::move(*target));
  }
  return mgr_->PlanImports(std::move(targets));
}

core::Status Agents::OpenCherryStudioImport(const core::Context& ctx, std::int64_t keyID,
                                            std::string selectionID, bool exposureAccepted) {
  auto key = Key(ctx, keyID);
  if (!key) return std::unexpected(key.error());
  auto selection = SelectedModels(*key, selectionID);
  if (!selection) return std::unexpected(selection.error());
  // The in-app import works only from a fresh, non-update selection whose main catalog has models.
  if (!selection->updateAgent.empty())
    return std::unexpected(Message("请从密钥列表重新发起导入。"));
  if (!selection->catalog || selection->catalog->models.empty()) {
    return std::unexpected(Message("请先读取此 Key 的模型清单。"));
  }
  // The client that takes an import in its own window.
  const std::vector<agents::AgentPtr> all = All();
  // The first agent whose Info marks ImportInApp is used; if no agent has that flag, the call
  // reports it as an unknown agent.
  const auto agent =
      std::ranges::find_if(all, [](const agents::AgentPtr& a) { return a->Info().ImportInApp; });
  if (agent == all.end()) return std::unexpected(ErrUnknownAgent);
  if (std::string blocked = agents::ImportRefusal(**agent, *key); !blocked.empty()) {
    return std::unexpected(core::Error(std::move(blocked)));
  }
  auto opened = (*agent)->openImportWindow(ctx, key->Key, exposureAccepted);
  // Window errors are mapped to the service's own codes. Any other failure is returned unchanged.
  if (!opened && opened.error().Is(agents::errNoImportWindow)) {
    return std::unexpected(ErrUnknownAgent);
  }
  // A code, so that the page asks the user in its own words and calls again.
  if (!opened && opened.error().Is(agents::errCherryKeyExposed)) {
    return std::unexpected(ErrCherryKeyExposed);
  }
  return opened;
}

core::Result<agents::Preview> Agents::PreviewOfficial(std::string id) {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  return mgr_->PlanOfficial(*agent);
}

core::Result<agents::Preview> Agents::PreviewRestore(std::string id, std::string backupID) {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  return mgr_->PlanRestore(*agent, backupID);
}

core::Status Agents::Apply(std::string previewID) {
  // Apply runs under the lifecycle lock, so it fails at once while an install or another operation
  // holds it.
  auto hold = lifecycle_.TryLock(Operation::kApply);
  if (!hold) return std::unexpected(hold.error());
  auto applied = mgr_->Apply(previewID);
  if (applied) return applied;
  // Errors are mapped to what the page understands: a file changed since the preview, an expired
  // preview, or an apply left unfinished, which carries the failure texts that came before it.
  if (applied.error().Is(plan::ErrFileChanged)) return std::unexpected(ErrChanged);
  if (applied.error().Is(agents::ErrPreviewExpired)) return std::unexpected(ErrStale);
  if (const auto* waiting = applied.error().As<agents::UnfinishedApply>()) {
    return std::unexpected(
        unfinishedError(*waiting, FailureBefore(applied.error(), agents::ErrUnfinishedApply)));
  }
  return applied;
}

// The page says it in the reader's language, so only what it needs goes: which clients, where
// the journal lies (the way out when it cannot heal), and the system's words for the detail.
core::Error Agents::unfinishedError(const agents::UnfinishedApply& waiting,
                                    std::string failure) const {
  // Clients are given by display name, and the data folder is added only when it can be resolved.
  // The JSON notice is wrapped so that callers can still test the result with
  // Is(ErrUnfinishedApply).
  UnfinishedApplyNotice notice{.Reason = waiting.reason, .Failure = std::move(failure)};
  for (const std::string& id : waiting.clients) notice.Clients.push_back(NameOf(id));
  if (auto folder = appdata::Dir(deps_.env, deps_.folders)) notice.Folder = core::Utf8(*folder);
  std::string text;
  (void)EncodeTo(text, notice);  // texts always encode
  return core::Error::Wrap(core::Sprintf("%s: %s", text, ErrUnfinishedApply.Text()),
                           {ErrUnfinishedApply});
}

ClientName Agents::NameOf(std::string_view id) const {
  auto agent = Find(id);
  // An unknown id falls back to the id itself as the name.
  return {.ID = std::string(id), .Name = agent ? (*agent)->Info().Name : std::string(id)};
}

void Agents::RegisterImport(Registry& r) {
  constexpr std::string_view s = "Agents";
  r.Bind(s, "Models", *this, &Agents::Models);
  r.Bind(s, "PreviewImport", *this, &Agents::PreviewImport);
  r.Bind(s, "OpenCherryStudioImport", *this, &Agents::OpenCherryStudioImport);
  r.Bind(s, "PreviewOfficial", *this, &Agents::PreviewOfficial);
  r.Bind(s, "PreviewRestore", *this, &Agents::PreviewRestore);
  r.Bind(s, "Apply", *this, &Agents::Apply);
}

}  // namespace quorvex::services
