// Configuration updates: whether the keys that tracked imports were made with have changed
// since, as the agents' comparison of each import's snapshot judges it.
#include <future>
#include <thread>
#include <utility>

#include "agents/import_update.h"
#include "agents/list.h"
#include "services/agents.h"
#include "services/errors.h"

namespace quorvex::services {
namespace {

constexpr std::string_view kConfigChanged = "本机配置已变化，请关闭后重新检测。";

}  // namespace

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

core::Result<agents::TrackedImport> Agents::VerifyTrackedImport(std::string_view id,
                                                                const account::Key& key) const {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  const agents::RecordMap records = Records();
  const auto it = records.find(id);
  if (it != records.end()) {
    auto [live, tracked] = agents::Track(*agent, it->second);
    if (live && tracked->record.KeyID == key.ID && tracked->state.Key == key.Key) return *tracked;
  }
  return std::unexpected(core::Error(std::string(kConfigChanged)));
}

ConfigUpdateCheck Agents::ConfigUpdates(const core::Context& ctx, std::string codexVersion) {
  const agents::RecordMap records = Records();
  // The tracked imports grouped by the key they were made with, in the fixed client order.
  std::map<std::int64_t, std::vector<agents::TrackedImport>> byKey;
  for (const agents::AgentPtr& agent : All()) {
    const auto it = records.find(agent->Info().ID);
    if (it == records.end()) continue;
    auto [live, tracked] = agents::Track(agent, it->second);
    if (live) byKey[tracked->record.KeyID].push_back(std::move(*tracked));
  }

  ConfigUpdateCheck result;
  std::mutex resultMu;
  std::vector<std::jthread> tasks;
  for (const OverviewKey& cached : account_.OverviewKeys()) {
    const auto group = byKey.find(cached.Key.ID);
    if (group == byKey.end()) continue;
    std::vector<agents::TrackedImport> kept;
    for (const agents::TrackedImport& t : group->second) {
      if (agents::KeyHash(t.state.Key) == cached.Hash) kept.push_back(t);
    }
    if (kept.empty()) continue;
    // The cache holds no values: the key is the one these clients are configured with.
    account::Key key = cached.Key;
    key.Key = kept.front().state.Key;
    bool needMain = false;
    bool needDesktop = false;
    for (const agents::TrackedImport& t : kept) {
      if (!agents::ImportRefusal(*t.agent, key).empty()) continue;
      (t.agent->Info().DesktopModels ? needDesktop : needMain) = true;
    }
    tasks.emplace_back([&, key = std::move(key), kept = std::move(kept), needMain, needDesktop] {
      const detail::importCatalogs catalogs =
          FetchImportCatalogs(ctx, key.Key, codexVersion, needMain, needDesktop);
      std::lock_guard lock(resultMu);
      for (const agents::TrackedImport& t : kept) {
        const agents::Info info = t.agent->Info();
        const catalog::Catalog* catalog =
            info.DesktopModels ? catalogs.desktop.get() : catalogs.main.get();
        auto [update, incomplete] = agents::ConfigDifference(key, catalog, t);
        result.Incomplete = result.Incomplete || incomplete;
        if (update.HasChanges()) result.Updates.insert_or_assign(info.ID, std::move(update));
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
