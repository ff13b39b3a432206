/*
 * Compares the snapshot recorded with an import against a key's present group and catalog, and
 * builds the configuration update a client is offered. Track turns a record into a tracked import.
 * ImportsByKey groups the live imports under the known key they still hash to and says which
 * catalogs they need. AddConfigUpdates or OfferedUpdate then run ConfigDifference on each import:
 * it checks for a refusal first, then whether a catalog is available, then lists added, removed
 * and changed model ids, and finally sets a reason. SnapshotOf builds snapshots with sortModels
 * and a hash of modelsHashText, so the same models hash alike whatever their catalog order.
 */
#include "agents/import_update.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "agents/import_target.h"
#include "agents/list.h"
#include "agents/records_json.h"
#include "json/encode.h"
#include "plan/plan.h"

namespace quorvex::agents {
namespace {

// Reasons placed in ConfigUpdate::Reason; the tests compare these exact texts.
constexpr std::string_view kKeyUnavailable = "这个 Key 当前不可用。";
constexpr std::string_view kGroupRefuses = "新分组不允许此智能体使用。请从密钥列表选择其他 Key。";
constexpr std::string_view kCatalogMissing = "暂时无法核对完整的模型清单，请稍后刷新重试。";
constexpr std::string_view kNoChatModels = "此 Key 当前没有可用的对话模型。";
constexpr std::string_view kNoCodexList = "此 Key 当前没有 Codex 模型清单。";
constexpr std::string_view kUpToDate = "此配置当前无需更新。";

using Models = std::optional<std::vector<catalog::Model>>;

// Only the single model of a single-model import counts.
Models Narrowed(const Models& models, std::string_view single) {
  // With no single model, or no list to narrow, the list passes through unchanged, so an absent
  // list stays absent.
  if (single.empty() || !models) return models;
  std::vector<catalog::Model> kept;
  for (const catalog::Model& m : *models) {
    if (m.id == single) kept.push_back(m);
  }
  return kept;
}

// Fills the added, removed and changed model ids of `update`.
void CompareModels(ConfigUpdate& update, const Models& previous, const Models& current) {
  // Previous models by id; emplace keeps the first of repeated ids, and the entries still here
  // after the pass over the current list are the removed ones.
  std::map<std::string, const catalog::Model*> index;
  if (previous) {
    for (const catalog::Model& m : *previous) index.emplace(m.id, &m);
  }
  if (current) {
    for (const catalog::Model& m : *current) {
      auto it = index.find(m.id);
      if (it == index.end()) {
        update.Added.push_back(m.id);
        continue;
      }
      const catalog::Model& before = *it->second;
      // A model whose id stays counts as changed when its name, context window or image differs;
      // for example, "a" going from window 10 to 20 lands in Changed.
      if (before.name != m.name || before.contextWindow != m.contextWindow ||
          before.image != m.image) {
        update.Changed.push_back(m.id);
      }
      // Erasing each matched id leaves only the ids missing from the current list.
      index.erase(it);
    }
  }
  // The map keeps the ids in byte order.
  for (const auto& [id, model] : index) update.Removed.push_back(id);
}

}  // namespace

namespace detail {

Models sortModels(const Models& models) {
  if (!models) return std::nullopt;
  std::vector<catalog::Model> sorted = *models;
  // The full tuple orders entries that share an id, so the unique call below keeps the least of
  // them: of ("a","y",9), ("a","y",1) and ("a","z",0), only ("a","y",1) survives.
  std::ranges::sort(sorted, [](const catalog::Model& a, const catalog::Model& b) {
    return std::tie(a.id, a.name, a.contextWindow, a.image) <
           std::tie(b.id, b.name, b.contextWindow, b.image);
  });
  const auto repeats = std::ranges::unique(
      sorted, [](const catalog::Model& a, const catalog::Model& b) { return a.id == b.id; });
  sorted.erase(repeats.begin(), repeats.end());
  return sorted;
}

// The encoder's form is the hash's contract: its escapes are fixed (json/encode.h), and the
// members keep the order of the snapshot's models.
std::string modelsHashText(const Models& models) {
  // An absent list hashes as the text null, which differs from an empty list's [].
  if (!models) return "null";
  json::Array list;
  list.reserve(models->size());
  for (const catalog::Model& m : *models) {
    // Records of texts, integers and flags always encode.
    list.push_back(OrderedObject(ModelMembers(m)).value_or(nullptr));
  }
  return json::Encode(json::Value(std::move(list))).value_or("null");
}

}  // namespace detail

Tracking Track(const AgentPtr& agent, const Record& record) {
  // Records made for another reason, or imports without a snapshot, give a result that is not live
  // and has no tracked import.
  if (record.Reason != "import" || !record.Import) return {};
  const std::string& single = record.Import->SingleModel;
  // The tracked import is returned even when it is not live; callers filter on live.
  TrackedImport tracked{
      .agent = agent,
      .state = single.empty() ? agent->Status() : agent->modelStatus(single, true),
      .record = *record.Import};
  // An import is live only while the client's slot is ours and holds a key whose hash is the
  // recorded one, so a key replaced by hand ends the tracking.
  const bool live = tracked.state.State == "ours" && !tracked.state.Key.empty() &&
                    KeyHash(tracked.state.Key) == record.KeyHash;
  return {live, std::move(tracked)};
}

ImportSnapshot SnapshotOf(const account::Key& key, const catalog::Catalog* catalog) {
  ImportSnapshot s{
      .KeyID = key.ID, .GroupID = key.GroupID, .Group = key.GroupName, .Only = key.Only};
  // Without a catalog, HasCodex stays false and both lists stay absent, so the hash is that of
  // null.
  if (catalog) {
    s.HasCodex = !catalog->codex.empty();
    s.Models = detail::sortModels(catalog->models);
    s.Plain = detail::sortModels(catalog->plainModels);
  }
  s.ModelsHash = plan::Hash(detail::modelsHashText(s.Models));
  return s;
}

bool SameGroup(const ImportSnapshot& snapshot, const account::Key& key) {
  // The group name is compared as well as the id, so renaming a group counts as a group change.
  return snapshot.GroupID == key.GroupID && snapshot.Group == key.GroupName &&
         snapshot.Only == key.Only;
}

std::string ImportRefusal(const Agent& agent, const account::Key& key) {
  // The status must be exactly "active"; any other status, or an empty key value, refuses the key
  // before its group is checked.
  if (key.Status != "active" || key.Key.empty()) return std::string(kKeyUnavailable);
  if (!Allowed(agent, key.Only)) return std::string(kGroupRefuses);
  return "";
}

std::pair<ConfigUpdate, bool> ConfigDifference(const account::Key& key,
                                               const catalog::Catalog* catalog,
                                               const TrackedImport& tracked) {
  const ImportSnapshot& snapshot = tracked.record;
  // Model is the import's single model, or else the model the client is configured with now.
  ConfigUpdate update{
      .KeyID = key.ID,
      .GroupChanged = !SameGroup(snapshot, key),
      .PreviousGroup = snapshot.Group,
      .Group = key.GroupName,
      .PreviousOnly = snapshot.Only,
      .Only = key.Only,
      .Model = snapshot.SingleModel.empty() ? tracked.state.Model : snapshot.SingleModel};
  update.Reason = ImportRefusal(*tracked.agent, key);
  // A refused key is answered with no comparison and with incomplete false, since nothing needs
  // fetching.
  if (!update.Reason.empty()) return {std::move(update), false};
  // A missing catalog, or an unreadable Codex list the snapshot relied on, makes the answer
  // incomplete instead of reporting models as removed.
  if (!catalog || (snapshot.HasCodex && catalog->codexUnavailable)) {
    update.Reason = kCatalogMissing;
    return {std::move(update), true};
  }
  const ImportSnapshot current = SnapshotOf(key, catalog);
  const std::string& single = snapshot.SingleModel;
  const bool noChat = catalog->models.empty();
  // With no chat models left, every snapshot model (after narrowing) is reported as removed, by
  // comparing against an empty list.
  if (noChat) {
    CompareModels(update, Narrowed(snapshot.Models, single), std::vector<catalog::Model>());
  } else if (snapshot.HasCodex == current.HasCodex) {
    // Equal hashes mean equal sorted lists, so the comparison is skipped.
    if (snapshot.ModelsHash != current.ModelsHash) {
      CompareModels(update, Narrowed(snapshot.Models, single), Narrowed(current.Models, single));
    }
  } else {
    // When HasCodex flipped, the Models lists differ for that reason alone, so the Plain lists are
    // compared instead.
    CompareModels(update, Narrowed(snapshot.Plain, single), Narrowed(current.Plain, single));
  }
  // Reasons set here keep the changes found above, and the second value stays false.
  if (noChat) {
    update.Reason = kNoChatModels;
  } else if (tracked.agent->Info().NeedsCodexList && !current.HasCodex) {
    update.Reason = kNoCodexList;
  }
  return {std::move(update), false};
}

std::optional<ConfigUpdate> RefusedUpdate(const account::Key& key, const TrackedImport& tracked) {
  if (ImportRefusal(*tracked.agent, key).empty()) return std::nullopt;
  // With a null catalog, ConfigDifference returns at its refusal step, before the catalog check
  // can set the missing-catalog reason.
  return ConfigDifference(key, nullptr, tracked).first;
}

ConfigUpdate OfferedUpdate(const account::Key& key, const catalog::Catalog* catalog,
                           const TrackedImport& tracked) {
  ConfigUpdate update = ConfigDifference(key, catalog, tracked).first;
  // A reason already set, such as a missing catalog, is kept even when nothing changed.
  if (update.Reason.empty() && !update.HasChanges()) update.Reason = kUpToDate;
  return update;
}

std::vector<KeyImports> ImportsByKey(const std::vector<AgentPtr>& clients, const RecordMap& records,
                                     const std::vector<KnownKey>& keys) {
  std::map<std::int64_t, std::vector<TrackedImport>> byKey;
  for (const AgentPtr& agent : clients) {
    const auto it = records.find(agent->Info().ID);
    if (it == records.end()) continue;
    auto [live, tracked] = Track(agent, it->second);
    // Imports that are not live are dropped here; the rest are keyed by the key id their snapshot
    // names.
    if (live) byKey[tracked->record.KeyID].push_back(std::move(*tracked));
  }
  std::vector<KeyImports> out;
  for (const KnownKey& known : keys) {
    const auto group = byKey.find(known.Key.ID);
    if (group == byKey.end()) continue;
    KeyImports kept{.key = known.Key};
    for (const TrackedImport& t : group->second) {
      // A client whose present key value no longer hashes to the known key's hash is left out of
      // this key's group.
      if (KeyHash(t.state.Key) == known.Hash) kept.imports.push_back(t);
    }
    if (kept.imports.empty()) continue;
    // The account's cache holds no key values, so the value is taken from the first import's
    // client; every kept import's key hashes to known.Hash.
    kept.key.Key = kept.imports.front().state.Key;
    for (const TrackedImport& t : kept.imports) {
      // Refused clients get no comparison, so they request no catalog.
      if (!ImportRefusal(*t.agent, kept.key).empty()) continue;
      const CatalogChoice choice = ChooseCatalogs(t.agent.get(), kept.key);
      // The flags accumulate: one client needing a catalog is enough to fetch it for the whole
      // group.
      kept.needMain = kept.needMain || choice.needMain;
      kept.needDesktop = kept.needDesktop || choice.needDesktop;
    }
    out.push_back(std::move(kept));
  }
  return out;
}

void AddConfigUpdates(const KeyImports& group, const catalog::Catalog* main,
                      const catalog::Catalog* desktop, ConfigUpdateCheck& out) {
  for (const TrackedImport& t : group.imports) {
    const Info info = t.agent->Info();
    // Clients that read desktop models are compared with the desktop catalog and the others with
    // the main one; either may be null.
    auto [update, incomplete] = ConfigDifference(group.key, info.DesktopModels ? desktop : main, t);
    // Incomplete only ever turns on, across every call made with the same out.
    out.Incomplete = out.Incomplete || incomplete;
    // Only updates with changes are stored, so an update holding just a reason is dropped; a later
    // update for the same client id replaces an earlier one.
    if (update.HasChanges()) out.Updates.insert_or_assign(info.ID, std::move(update));
  }
}

}  // namespace quorvex::agents
