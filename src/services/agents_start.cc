// The work of a start that must come before the page's first call: what a killed or crashed
// earlier run left half done is put right or removed, so that no listing, preview or apply sees it.
#include <utility>

#include "plan/stage.h"
#include "platform/dirhandle.h"
#include "services/agents.h"
#include "uninstall/uninstall.h"

namespace quorvex::services {

void Agents::Start() {
  // An apply cut short is rolled back before anything reads the clients' files. A recovery that
  // fails keeps its journal: every apply tries it again first and refuses while it still fails
  // (its error tells the page then), and so does the next start.
  if (auto recovered = mgr_->Recover(); recovered && *recovered) {
    std::lock_guard lock(mu_);
    recovered_ = std::move(**recovered);
  }
  backups_->Sweep();
  plan::RemoveStaleScratchFolders();
  Uninstaller().SweepStaged();
}

std::map<std::string, std::vector<std::string>> Agents::RecoveredImports() {
  std::optional<agents::Recovery> recovered;
  {
    std::lock_guard lock(mu_);
    recovered = std::exchange(recovered_, std::nullopt);
  }
  if (!recovered) return {};
  std::vector<std::string> names;
  for (const std::string& id : recovered->Undone) {
    auto agent = Find(id);
    names.push_back(agent ? (*agent)->Info().Name : id);
  }
  return {{"agents", std::move(names)}, {"kept", std::move(recovered->Kept)}};
}

void Agents::RegisterStart(Registry& registry) {
  registry.Bind("Agents", "RecoveredImports", *this, &Agents::RecoveredImports);
}

}  // namespace quorvex::services
