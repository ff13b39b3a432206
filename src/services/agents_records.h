// The records the Agents service's install, uninstall and history methods answer with, and the
// pending previews it keeps. What is not serialised (identities, hashes, the previews
// themselves) never reaches the user interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/preview.h"
#include "install/plans.h"
#include "platform/fs.h"
#include "uninstall/uninstall.h"

namespace quorvex::services {

// What InstallPlan shows: the alternatives in order of preference ([] when none) and, for
// OpenClaw without its tool, why Node.js may not run it.
struct InstallPreview {
  std::vector<install::Step> Steps;
  std::optional<install::NodeWarning> NodeWarning;
};

// A client's configuration file as the uninstall preview saw it.
struct UninstallConfig {
  // Cleaned; the only member the user interface sees ("path").
  std::string Path;
  platform::FileIdentity File;
  platform::FileIdentity Parent;
  // The lowercase hexadecimal SHA-256 of its content.
  std::string Hash;
};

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

}  // namespace quorvex::services
