#include "platform/installed_apps.h"

namespace quorvex::platform {

namespace {

// Windows applications are found through the uninstall registry, the program folders and
// shortcuts (desktop discovery), not through a listing of the system's own.
class NoListing final : public InstalledApps {
 public:
  std::vector<InstalledApp> List() const override { return {}; }
  std::string PackageVersion(const InstalledApp&) const override { return ""; }
};

}  // namespace

InstalledApps& SystemInstalledApps() {
  static auto* apps = new NoListing();
  return *apps;
}

}  // namespace quorvex::platform
