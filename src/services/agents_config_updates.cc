// Import snapshots and configuration updates: what an import was made from, and whether the
// key it used has changed since.
#include <algorithm>
#include <future>
#include <thread>
#include <tuple>
#include <utility>

#include "agents/list.h"
#include "agents/records_json.h"
#include "json/encode.h"
#include "plan/plan.h"
#include "services/agents.h"
#include "services/errors.h"

namespace quorvex::services {
namespace {

constexpr std::string_view kKeyUnavailable = "这个 Key 当前不可用。";
constexpr std::string_view kGroupRefuses = "新分组不允许此智能体使用。请从密钥列表选择其他 Key。";
constexpr std::string_view kCatalogMissing = "暂时无法核对完整的模型清单，请稍后刷新重试。";
constexpr std::string_view kNoChatModels = "此 Key 当前没有可用的对话模型。";
constexpr std::string_view kNoCodexList = "此 Key 当前没有 Codex 模型清单。";
constexpr std::string_view kConfigChanged = "本机配置已变化，请关闭后重新检测。";

using Models = std::optional<std::vector<catalog::Model>>;

// Only the single model of a single-model import counts.
Models Narrowed(const Models& models, std::string_view single) {
  if (single.empty() || !models) return models;
  std::vector<catalog::Model> kept;
  for (const catalog::Model& m : *models) {
    if (m.id == single) kept.push_back(m);
  }
  return kept;
}

bool SameGroup(const agents::ImportSnapshot& snapshot, const account::Key& key) {
  return snapshot.GroupID == key.GroupID && snapshot.Group == key.GroupName &&
         snapshot.Only == key.Only;
}

}  // namespace

namespace detail {

Models sortModels(const Models& models) {
  if (!models) return std::nullopt;
  std::vector<catalog::Model> sorted = *models;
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
  if (!models) return "null";
  json::Array list;
  list.reserve(models->size());
  for (const catalog::Model& m : *models) {
    // Records of texts, integers and flags always encode.
    list.push_back(agents::OrderedObject(agents::ModelMembers(m)).value_or(nullptr));
  }
  return json::Encode(json::Value(std::move(list))).value_or("null");
}

agents::ImportSnapshot importSnapshot(const account::Key& key, const catalog::Catalog* catalog) {
  agents::ImportSnapshot s{
      .KeyID = key.ID, .GroupID = key.GroupID, .Group = key.GroupName, .Only = key.Only};
  if (catalog) {
    s.HasCodex = !catalog->codex.empty();
    s.Models = sortModels(catalog->models);
    s.Plain = sortModels(catalog->plainModels);
  }
  s.ModelsHash = plan::Hash(modelsHashText(s.Models));
  return s;
}

std::string importBlocked(const agents::Agent& agent, const account::Key& key) {
  if (key.Status != "active" || key.Key.empty()) return std::string(kKeyUnavailable);
  if (!key.Only.empty() && key.Only != agent.Info().Client) return std::string(kGroupRefuses);
  return "";
}

void compareModels(ConfigUpdate& update, const Models& previous, const Models& current) {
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
      if (before.name != m.name || before.contextWindow != m.contextWindow ||
          before.image != m.image) {
        update.Changed.push_back(m.id);
      }
      index.erase(it);
    }
  }
  // The map keeps the ids in byte order.
  for (const auto& [id, model] : index) update.Removed.push_back(id);
}

std::pair<ConfigUpdate, bool> configDifference(const account::Key& key,
                                               const catalog::Catalog* catalog,
                                               const trackedImport& tracked) {
  const agents::ImportSnapshot& snapshot = tracked.record;
  ConfigUpdate update{
      .KeyID = key.ID,
      .GroupChanged = !SameGroup(snapshot, key),
      .PreviousGroup = snapshot.Group,
      .Group = key.GroupName,
      .PreviousOnly = snapshot.Only,
      .Only = key.Only,
      .Model = snapshot.SingleModel.empty() ? tracked.state.Model : snapshot.SingleModel};
  update.Reason = importBlocked(*tracked.agent, key);
  if (!update.Reason.empty()) return {std::move(update), false};
  if (!catalog || (snapshot.HasCodex && catalog->codexUnavailable)) {
    update.Reason = kCatalogMissing;
    return {std::move(update), true};
  }
  const agents::ImportSnapshot current = importSnapshot(key, catalog);
  const std::string& single = snapshot.SingleModel;
  const bool noChat = catalog->models.empty();
  if (noChat) {
    compareModels(update, Narrowed(snapshot.Models, single), std::vector<catalog::Model>());
  } else if (snapshot.HasCodex == current.HasCodex) {
    if (snapshot.ModelsHash != current.ModelsHash) {
      compareModels(update, Narrowed(snapshot.Models, single), Narrowed(current.Models, single));
    }
  } else {
    compareModels(update, Narrowed(snapshot.Plain, single), Narrowed(current.Plain, single));
  }
  if (noChat) {
    update.Reason = kNoChatModels;
  } else if (tracked.agent->Info().ID == "codex" && !current.HasCodex) {
    update.Reason = kNoCodexList;
  }
  return {std::move(update), false};
}

}  // namespace detail

detail::importCatalogs Agents::FetchImportCatalogs(const core::Context& ctx,
                                                   std::string_view keyValue,
                                                   std::string_view codexVersion, bool needMain,
                                                   bool needDesktop) const {
  detail::importCatalogs out;
  // The Claude desktop list comes beside the main one, on a task of its own.
  std::future<core::Result<catalog::Catalog>> desktop;
  if (needDesktop) {
    desktop =
        std::async(std::launch::async, [&] { return gateway_.FetchClaudeDesktop(ctx, keyValue); });
  }
  if (needMain) {
    catalog::Fetched fetched = gateway_.Fetch(ctx, keyValue, codexVersion);
    out.mainStatus = fetched.status;
    // A key without chat models still has its catalog: the comparisons read it.
    if (fetched.status || fetched.status.error().Is(catalog::ErrNoChatModel)) {
      out.main = std::make_shared<const catalog::Catalog>(std::move(fetched.catalog));
    }
  }
  if (needDesktop) {
    auto fetched = desktop.get();
    if (fetched) {
      out.desktop = std::make_shared<const catalog::Catalog>(std::move(*fetched));
    } else {
      out.desktopStatus = std::unexpected(fetched.error());
    }
  }
  return out;
}

std::pair<bool, std::optional<detail::trackedImport>> Agents::Tracked(
    const agents::AgentPtr& agent, const agents::Record& record) const {
  if (record.Reason != "import" || !record.Import) return {false, std::nullopt};
  const std::string& single = record.Import->SingleModel;
  detail::trackedImport tracked{
      .agent = agent,
      .state = single.empty() ? agent->Status() : agent->modelStatus(single, true),
      .record = *record.Import};
  const bool live = tracked.state.State == "ours" && !tracked.state.Key.empty() &&
                    agents::KeyHash(tracked.state.Key) == record.KeyHash;
  return {live, std::move(tracked)};
}

core::Result<detail::trackedImport> Agents::VerifyTrackedImport(std::string_view id,
                                                                const account::Key& key) const {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  const agents::RecordMap records = Records();
  const auto it = records.find(id);
  if (it != records.end()) {
    auto [live, tracked] = Tracked(*agent, it->second);
    if (live && tracked->record.KeyID == key.ID && tracked->state.Key == key.Key) return *tracked;
  }
  return std::unexpected(core::Error(std::string(kConfigChanged)));
}

ConfigUpdateCheck Agents::ConfigUpdates(const core::Context& ctx, std::string codexVersion) {
  const agents::RecordMap records = Records();
  // The tracked imports grouped by the key they were made with, in the fixed client order.
  std::map<std::int64_t, std::vector<detail::trackedImport>> byKey;
  for (const agents::AgentPtr& agent : All()) {
    const auto it = records.find(agent->Info().ID);
    if (it == records.end()) continue;
    auto [live, tracked] = Tracked(agent, it->second);
    if (live) byKey[tracked->record.KeyID].push_back(std::move(*tracked));
  }

  ConfigUpdateCheck result;
  std::mutex resultMu;
  std::vector<std::jthread> tasks;
  for (const OverviewKey& cached : account_.OverviewKeys()) {
    const auto group = byKey.find(cached.Key.ID);
    if (group == byKey.end()) continue;
    std::vector<detail::trackedImport> kept;
    for (const detail::trackedImport& t : group->second) {
      if (agents::KeyHash(t.state.Key) == cached.Hash) kept.push_back(t);
    }
    if (kept.empty()) continue;
    // The cache holds no values: the key is the one these clients are configured with.
    account::Key key = cached.Key;
    key.Key = kept.front().state.Key;
    bool needMain = false;
    bool needDesktop = false;
    for (const detail::trackedImport& t : kept) {
      if (!detail::importBlocked(*t.agent, key).empty()) continue;
      (t.agent->Info().ID == "claude-desktop" ? needDesktop : needMain) = true;
    }
    tasks.emplace_back([&, key = std::move(key), kept = std::move(kept), needMain, needDesktop] {
      const detail::importCatalogs catalogs =
          FetchImportCatalogs(ctx, key.Key, codexVersion, needMain, needDesktop);
      std::lock_guard lock(resultMu);
      for (const detail::trackedImport& t : kept) {
        const std::string id = t.agent->Info().ID;
        const catalog::Catalog* catalog =
            id == "claude-desktop" ? catalogs.desktop.get() : catalogs.main.get();
        auto [update, incomplete] = detail::configDifference(key, catalog, t);
        result.Incomplete = result.Incomplete || incomplete;
        if (update.HasChanges()) result.Updates.insert_or_assign(id, std::move(update));
      }
    });
  }
  tasks.clear();
  return result;
}

void Agents::RegisterConfigUpdates(Registry& r) {
  r.Bind("Agents", "ConfigUpdates", *this, &Agents::ConfigUpdates);
}

}  // namespace quorvex::services
