// The work of a start that must come before the page's first call: what a killed or crashed
// earlier run left half done is put right or removed, so that no listing, preview or apply sees it.
#include <set>
#include <utility>

#include "plan/stage.h"
#include "platform/dirhandle.h"
#include "services/agents.h"
#include "uninstall/uninstall.h"

namespace quorvex::services {

void Agents::Start() {
  // An apply cut short is rolled back before anything reads the clients' files, or its journal
  // set aside when it cannot ever be. A recovery that fails keeps its journal: every apply tries
  // it again first and refuses while it still fails (its error tells the page then), and so does
  // the next start.
  if (auto recovered = mgr_->Recover(); recovered && *recovered) {
    std::lock_guard lock(mu_);
    recovered_ = std::move(**recovered);
  }
  backups_->Sweep();
  plan::RemoveStaleScratchFolders();
  Uninstaller().SweepStaged();
}

RecoveryNotice Agents::RecoveredImports() {
  std::optional<agents::Recovery> recovered;
  {
    std::lock_guard lock(mu_);
    recovered = std::exchange(recovered_, std::nullopt);
  }
  if (!recovered) return {};
  RecoveryNotice notice{.Kept = std::move(recovered->Kept), .SetAside = recovered->SetAside};
  for (const std::string& id : recovered->Undone) notice.Undone.push_back(NameOf(id));
  // A set-aside journal vouches for nothing it names: only the clients there are, each once, in
  // the listing's order, however many names it holds.
  const std::set<std::string, std::less<>> unchecked(recovered->Unchecked.begin(),
                                                     recovered->Unchecked.end());
  for (const agents::AgentPtr& agent : All()) {
    const agents::Info& info = agent->Info();
    if (unchecked.contains(info.ID)) notice.Unchecked.push_back({.ID = info.ID, .Name = info.Name});
  }
  return notice;
}

void Agents::RegisterStart(Registry& registry) {
  registry.Bind("Agents", "RecoveredImports", *this, &Agents::RecoveredImports);
}

}  // namespace quorvex::services
