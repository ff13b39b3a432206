#include "platform/packages.h"

namespace quorvex::platform {

namespace {

// Linux has no packaged applications: nothing is registered or staged.
class AbsentPackages final : public Packages {
 public:
  std::vector<std::string> RegisteredPackages() const override { return {}; }
  std::string PackageRootFolder(const std::string&) const override { return ""; }
  std::string StagedPackagePath(const std::string&) const override { return ""; }
};

}  // namespace

Packages& SystemPackages() {
  static auto* packages = new AbsentPackages();
  return *packages;
}

}  // namespace quorvex::platform
