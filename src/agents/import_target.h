// What one client is configured with in an import: the user's pick for it, checked against the
// client's rules and the key's catalogs the models were read from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/records.h"
#include "agents/agent.h"
#include "catalog/catalog.h"
#include "core/error.h"

namespace quorvex::agents {

// The user's pick for one client.
struct ImportPick {
  // "" means all models (WorkBuddy only); ignored for Claude desktop.
  std::string Model;
  std::string Version;
  // Revisions of model conflicts the user chose to overwrite.
  std::vector<std::string> ReplaceModels;
};

// The key's catalogs a model choice was read from (each null when absent), and the snapshot an
// import from the main one records.
struct ChosenCatalogs {
  std::shared_ptr<const catalog::Catalog> main;
  std::shared_ptr<const catalog::Catalog> desktop;
  ImportSnapshot snapshot;
};

// Which of a key's lists a model choice reads.
struct CatalogChoice {
  // The target takes the Claude desktop list instead of the main one.
  bool desktopTarget = false;
  bool needMain = false;
  bool needDesktop = false;
};
// For a choice for one client, the list it takes; for a choice without a client (null), the main
// list and, unless the key serves Codex only, the Claude desktop list.
CatalogChoice ChooseCatalogs(const Agent* target, const account::Key& key);

// The import of the key into the client with the pick; an error, for the user, when the key is
// refused to the client, the client imports in its own window, a Claude desktop target lacks its
// list, or the model is not in the key's list. `update` marks a re-import of a tracked import.
core::Result<ImportTarget> TargetFor(const AgentPtr& agent, const account::Key& key,
                                     ImportPick pick, const ChosenCatalogs& catalogs, bool update);

}  // namespace quorvex::agents
