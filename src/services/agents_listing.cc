// Listing, status light and versions: what the clients card shows of each client, and the
// actions on one client that change none of its configuration files.
#include <thread>
#include <utility>

#include "agents/status_light.h"
#include "desktop/launch.h"
#include "install/plans.h"
#include "services/agents.h"
#include "services/errors.h"

namespace quorvex::services {

// Each client's row is built, and then the clients whose version can be checked are cached in
// detected_. CheckVersion and CheckChatGPTDesktopVersion read only that cache, so they answer an
// empty status until a listing has run.
std::vector<AgentView> Agents::List(const core::Context& ctx) {
  const agents::RecordMap records = Records();
  const std::vector<agents::AgentPtr> all = All();
  // Each client on a thread of its own: a hanging tool or an unanswering gateway delays only
  // its own row, and the listing takes as long as the slowest client.
  std::vector<AgentView> views(all.size());
  {
    // The jthreads join when this block closes, so every slot of views is filled once it ends.
    // Each thread writes only its own index and reads records without changing it, so views needs
    // no lock.
    std::vector<std::jthread> tasks;
    tasks.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      tasks.emplace_back([&, i] { views[i] = View(ctx, all[i], records); });
    }
  }
  // The whole map replaces the previous listing's under mu_, so a client that is no longer
  // checkable drops out of later version checks.
  std::map<std::string, detail::detectedClient, std::less<>> detected;
  for (const AgentView& view : views) {
    if (agents::VersionCheckable(view.Info, view.Detection, view.Upgrade))
      detected.emplace(view.Info.ID, detail::detectedClient{view.Info, view.Detection});
  }
  {
    std::lock_guard lock(mu_);
    detected_ = std::move(detected);
  }
  return views;
}

AgentView Agents::View(const core::Context& ctx, const agents::AgentPtr& agent,
                       const agents::RecordMap& records) const {
  // Detection runs first because the upgrade flag, the desktop launch check and the Node.js
  // warning below are all derived from it.
  AgentView view{.Detection = agent->Detect(ctx)};
  const agents::Status status = agent->Status();
  view.Info = agent->Info();
  const std::string& id = view.Info.ID;
  view.State = status.State;
  view.BaseURL = status.BaseURL;
  view.Model = status.Model;
  view.KeyTail = KeyTail(status.Key);
  view.ReadError = status.ReadError;
  view.Conflicts = vars_.Conflicts(id);
  view.Imported = records.contains(id);
  const agents::Detection& d = view.Detection;
  const install::Installed installed = AsInstalled(d);
  // A client counts as upgradable whenever the install plan for it, as detected, has at least one
  // step; an empty plan means no upgrade.
  view.Upgrade = !install::Plan(id, installed).empty();
  view.CanLaunchDesktop =
      desktop::CanLaunchDesktop(desktop_, id, {.version = d.Desktop, .path = d.DesktopPath});
  view.NodeWarning =
      install::NodeWarningFor(ctx, deps_.tools, view.Info.NodeRuntime, installed, nullptr);

  // The gateway check is called back from inside StatusLight with this call's ctx, so it runs
  // before View returns.
  agents::Light light = agents::StatusLight(
      view.Info, status, [&](const std::string& key) { return gateway_.Check(ctx, key); });
  view.Light = std::move(light.Color);
  view.LightNote = std::move(light.Note);
  return view;
}

versions::VersionStatus Agents::CheckVersion(const core::Context& ctx, std::string id,
                                             std::string version) {
  // The entry is copied under the lock, so the possibly slow version lookup below runs without
  // holding mu_.
  std::optional<detail::detectedClient> found;
  {
    std::lock_guard lock(mu_);
    if (auto it = detected_.find(id); it != detected_.end()) found = it->second;
  }
  if (!found) return {};
  const agents::Detection& d = found->detection;
  // The desktop release is tried first, but only for clients that have one. Otherwise the asked
  // version must equal the version the last listing detected, so a request about an older
  // listing's version answers an empty status.
  if (found->info.DesktopVersion && d.Desktop == version) {
    return versions_.CheckClaudeDesktop(ctx, d.Method, d.Desktop);
  }
  if (d.Version == version) {
    return versions_.Check(ctx, id, d.Method, d.Path, d.Version, d.Config);
  }
  return {};
}

versions::VersionStatus Agents::CheckChatGPTDesktopVersion(const core::Context& ctx,
                                                           std::string version) {
  agents::Detection d;
  {
    std::lock_guard lock(mu_);
    // If more than one cached client is a ChatGPT desktop target, the last in id order is used.
    for (const auto& [id, client] : detected_) {
      if (client.info.ChatGPTDesktop) d = client.detection;
    }
  }
  if (d.Desktop != version) return {};
  return versions_.CheckChatGPTDesktop(ctx, version);
}

core::Status Agents::OpenDownload(std::string id, std::int64_t index) {
  auto agent = Find(id);
  if (!agent) return std::unexpected(agent.error());
  const std::vector<agents::Download> links = (*agent)->Info().Downloads;
  // With two download links, only 0 and 1 are accepted; -1 or 2 gets the not-found error.
  if (index < 0 || index >= static_cast<std::int64_t>(links.size())) {
    return std::unexpected(core::Error("找不到该客户端的下载页"));
  }
  return OpenBrowser(shell_, links[static_cast<std::size_t>(index)].URL);
}

// The removal backs the variables up first (reason "env"), so the backups dialog can put them
// back.
core::Status Agents::ClearConflicts(std::string id) {
  // Holding the lifecycle lock keeps this from overlapping an install, uninstall or apply. If the
  // lock is busy, the lock's own error is returned.
  auto hold = lifecycle_.TryLock(Operation::kClearConflicts);
  if (!hold) return std::unexpected(hold.error());
  const std::vector<envvars::Var> conflicts = vars_.Conflicts(id);
  if (conflicts.empty()) return core::Ok();
  return vars_.Remove(id, conflicts);
}

std::vector<std::string> Agents::RestartOptions(const core::Context& ctx, std::string id) {
  return control_.RestartOptions(ctx, id);
}

core::Status Agents::Restart(const core::Context& ctx, std::string id, std::string action) {
  return control_.Restart(ctx, id, action);
}

core::Result<std::vector<backup::Entry>> Agents::Backups(std::string id) {
  auto entries = backups_->List(id);
  if (!entries) return std::unexpected(entries.error());
  // Internal files are removed and the remaining files lose their contents, so the page receives
  // only the entries' metadata.
  for (backup::Entry& entry : *entries) {
    std::erase_if(entry.Files, [](const backup::File& file) { return file.Internal; });
    for (backup::File& file : entry.Files) file.Blob.clear();
  }
  return entries;
}

void Agents::RegisterListing(Registry& r) {
  constexpr std::string_view s = "Agents";
  r.Bind(s, "List", *this, &Agents::List);
  r.Bind(s, "CheckVersion", *this, &Agents::CheckVersion);
  r.Bind(s, "CheckChatGPTDesktopVersion", *this, &Agents::CheckChatGPTDesktopVersion);
  r.Bind(s, "OpenDownload", *this, &Agents::OpenDownload);
  r.Bind(s, "ClearConflicts", *this, &Agents::ClearConflicts);
  r.Bind(s, "RestartOptions", *this, &Agents::RestartOptions);
  r.Bind(s, "Restart", *this, &Agents::Restart);
  r.Bind(s, "Backups", *this, &Agents::Backups);
}

}  // namespace quorvex::services
