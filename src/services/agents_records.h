// The records the Agents service sends to the user interface and receives from it, beside the
// agent manager's previews, the backup entries, the version statuses and the environment
// variables, which keep their own records; and the pending previews it keeps. codec.h encodes
// and decodes them (the member names are those of the fixtures in testdata/agents/); what is not
// serialised (identities, hashes, the previews themselves) never reaches the user interface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/agent.h"
#include "agents/import_update.h"
#include "catalog/catalog.h"
#include "envvars/envvars.h"
#include "history/preview.h"
#include "install/plans.h"
#include "platform/fs.h"
#include "uninstall/config_file.h"
#include "uninstall/uninstall.h"

namespace quorvex::services {

// What InstallPlan shows: the alternatives in order of preference ([] when none) and, for
// OpenClaw without its tool, why Node.js may not run it.
struct InstallPreview {
  std::vector<install::Step> Steps;
  std::optional<install::NodeWarning> NodeWarning;
};

// A client's configuration file as the uninstall preview saw it.
using UninstallConfig = uninstall::ConfigFile;

// The pending uninstall preview: "id", the removal's members, "cleanup" and "config" when
// offered.
struct UninstallPreview {
  std::string ID;
  uninstall::Removal Removal;
  std::optional<uninstall::HermesCleanup> Cleanup;
  std::optional<UninstallConfig> Config;
  // The client id; not serialised.
  std::string Agent;
};

// What Uninstall did beyond the removal: "cleanup" and "configStatus" when asked.
struct UninstallResult {
  std::optional<uninstall::CleanupResult> Cleanup;
  // "deleted", "changed" or "failed"; empty when no deletion was asked.
  std::string ConfigStatus;
};

// The pending history preview: "id" and the four counts at the top level.
struct HistoryPreview {
  std::string ID;
  history::Summary Summary;
  std::shared_ptr<const history::Preview> Preview;
};

// One client as the clients card lists it: its identity and what was found of it, then where it
// points and how the status light judges that.
struct AgentView {
  agents::Info Info;
  agents::Detection Detection;
  // "none", "ours" or "other".
  std::string State;
  // "gray", "green", "yellow" or "red", and why, when a note is due.
  std::string Light;
  std::string LightNote;
  std::string BaseURL;
  std::string Model;
  // The configured key's last 4 bytes; never the key.
  std::string KeyTail;
  // Install or upgrade steps exist for the client as detected.
  bool Upgrade = false;
  bool CanLaunchDesktop = false;
  // Masked; [] when none.
  std::vector<envvars::Var> Conflicts;
  // "records.json" holds a record of the client.
  bool Imported = false;
  // Why an OpenClaw that is there but tells no version may not run: the Node.js it finds.
  std::optional<install::NodeWarning> NodeWarning;
  // Why the client's configuration could not be read, naming the file; left out when empty.
  std::string ReadError;
};

// How an import made from a key would differ from the key's present state (the agents'
// comparison).
using ConfigUpdate = agents::ConfigUpdate;

using ConfigUpdateCheck = agents::ConfigUpdateCheck;

// A key's models, kept as the pending selection for the previews that follow.
struct KeyModels {
  // The selection's id; "" when none was made.
  std::string Selection;
  std::vector<catalog::Model> Models;
  // The client ids, in the fixed order, that the key may serve.
  std::vector<std::string> Agents;
  std::vector<catalog::Model> ClaudeDesktop;
  // Left out when false.
  bool ClaudeDesktopUnavailable = false;
  // In configuration-update mode only; an answer that cannot go on holds nothing else.
  std::optional<ConfigUpdate> Update;
};

// A client as a notice names it: "id", by which the page names it in the reader's language where
// it has a name of its own, and "name", the core's name for the others.
struct ClientName {
  std::string ID;
  std::string Name;
};

// Once after a start that put right an apply cut short: "agents", the clients whose import was
// undone, and "kept", the files left alone because they changed since. Or, when its journal was
// set aside unused, "setAside", where it went, and "unchecked", the clients it names that may be
// left as a cut apply left them. Members without content are left out ({} when nothing is told).
struct RecoveryNotice {
  std::vector<ClientName> Undone;
  std::vector<std::string> Kept;
  std::string SetAside;
  std::vector<ClientName> Unchecked;
};

// An apply's refusal while one cut short earlier cannot be put right yet, encoded before
// ": unfinished_apply" for the page to say in its own words: "clients", those that stopped it
// (none when the journal itself cannot be read); "folder", the data folder that holds the
// journal ("" when it cannot be found); "reason", in the platform's or the store's words;
// "failure", left out when none, the failed write this apply could not undo, told first.
struct UnfinishedApplyNotice {
  std::vector<ClientName> Clients;
  std::string Folder;
  std::string Reason;
  std::string Failure;
};

// One client the user chose to import into.
struct ImportChoice {
  std::string Agent;
  // "" means all models (WorkBuddy only); ignored for Claude desktop.
  std::string Model;
  std::string Version;
  // Revisions of model conflicts the user chose to overwrite.
  std::vector<std::string> ReplaceModels;
};

}  // namespace quorvex::services
