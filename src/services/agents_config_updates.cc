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

// The text returned when the client's record no longer tracks an import made with this key.
constexpr std::string_view kConfigChanged = "本机配置已变化，请关闭后重新检测。";

}  // namespace

detail::importCatalogs Agents::FetchImportCatalogs(const core::Context& ctx,
                                                   std::string_view keyValue,
                                                   std::string_view codexVersion, bool needMain,
                                                   bool needDesktop) const {
  // Each catalog stays null when it was not requested or failed to fetch; only a failure is
  // recorded in its status.
  detail::importCatalogs out;
  // The Claude desktop list comes beside the main one, on a task of its own.
  std::future<core::Result<catalog::Catalog>> desktop;
  if (needDesktop) {
    // The desktop fetch runs alongside the main one, and its by-reference captures stay valid
    // because desktop.get() below waits for it.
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
    // The import counts as verified only when the record is live and both the key id and the key
    // value match; a missing record gets the same refusal.
    if (live && tracked->record.KeyID == key.ID && tracked->state.Key == key.Key) return *tracked;
  }
  return std::unexpected(core::Error(std::string(kConfigChanged)));
}

ConfigUpdateCheck Agents::ConfigUpdates(const core::Context& ctx, std::string codexVersion) {
  std::vector<agents::KnownKey> keys;
  for (const OverviewKey& cached : account_.OverviewKeys())
    keys.push_back({cached.Key, cached.Hash});
  ConfigUpdateCheck result;
  std::mutex resultMu;
  std::vector<std::jthread> tasks;
  for (agents::KeyImports& group : agents::ImportsByKey(All(), Records(), keys)) {
    // The group is moved in because the threads can outlive its loop iteration, and with it the
    // vector ImportsByKey returned.
    tasks.emplace_back([&, group = std::move(group)] {
      const detail::importCatalogs catalogs =
          FetchImportCatalogs(ctx, group.key.Key, codexVersion, group.needMain, group.needDesktop);
      std::lock_guard lock(resultMu);
      agents::AddConfigUpdates(group, catalogs.main.get(), catalogs.desktop.get(), result);
    });
  }
  // Clearing joins every thread, which all refer to result, ctx and codexVersion, before result is
  // returned.
  tasks.clear();
  return result;
}

void Agents::RegisterConfigUpdates(Registry& r) {
  r.Bind("Agents", "ConfigUpdates", *this, &Agents::ConfigUpdates);
}

}  // namespace quorvex::services
