// Packaged applications held in memory: tests register packages (in the order the system would
// list them) and stage packages that are downloaded but not registered.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "core/strings.h"
#include "platform/packages.h"

namespace quorvex::platform::fake {

class FakePackages final : public Packages {
 public:
  // Registers `fullName` for the current user, installed in `rootFolder`.
  void Register(const std::string& fullName, const std::string& rootFolder) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(registered_.begin(), registered_.end(),
                           [&](const auto& p) { return p.first == fullName; });
    if (it != registered_.end()) {
      it->second = rootFolder;
    } else {
      registered_.emplace_back(fullName, rootFolder);
    }
    staged_[fullName] = rootFolder;
  }
  // Stages `fullName` in `folder` without registering it.
  void Stage(const std::string& fullName, const std::string& folder) {
    std::lock_guard lock(mu_);
    staged_[fullName] = folder;
  }

  std::vector<std::string> RegisteredPackages() const override {
    std::lock_guard lock(mu_);
    std::vector<std::string> names;
    for (const auto& [name, root] : registered_) names.push_back(name);
    return names;
  }
  std::string PackageRootFolder(const std::string& fullName) const override {
    std::lock_guard lock(mu_);
    // The system keeps registrations under case-insensitive names.
    for (const auto& [name, root] : registered_) {
      if (core::EqualFold(name, fullName)) return root;
    }
    return "";
  }
  std::string StagedPackagePath(const std::string& fullName) const override {
    std::lock_guard lock(mu_);
    auto it = staged_.find(fullName);
    return it == staged_.end() ? "" : it->second;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> registered_;
  std::map<std::string, std::string> staged_;
};

}  // namespace quorvex::platform::fake
