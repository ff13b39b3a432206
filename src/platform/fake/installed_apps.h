// Installed applications that tests list, with the versions their package manager would tell.
#pragma once

#include <map>
#include <mutex>

#include "platform/installed_apps.h"

namespace quorvex::platform::fake {

class FakeInstalledApps final : public InstalledApps {
 public:
  void Add(InstalledApp app, std::string packageVersion = "") {
    std::lock_guard lock(mu_);
    // An empty packageVersion records none; a later Add with a version for the same entry replaces
    // the earlier version.
    if (!packageVersion.empty()) versions_[app.entry] = std::move(packageVersion);
    apps_.push_back(std::move(app));
  }
  std::vector<InstalledApp> List() const override {
    std::lock_guard lock(mu_);
    return apps_;
  }
  std::string PackageVersion(const InstalledApp& app) const override {
    std::lock_guard lock(mu_);
    auto it = versions_.find(app.entry);
    // Answers "" unless the app's packaging is kEntry and a version was added for its entry; an
    // app with the same entry but another packaging also gets "".
    return it == versions_.end() || app.packaging != InstalledApp::Packaging::kEntry ? ""
                                                                                     : it->second;
  }

 private:
  mutable std::mutex mu_;
  std::vector<InstalledApp> apps_;
  // Keyed by entry path only, so apps sharing an entry share one version.
  std::map<std::filesystem::path, std::string> versions_;
};

}  // namespace quorvex::platform::fake
