#include "platform/services.h"

namespace quorvex::platform {

namespace {

// Linux has no service manager of the Windows kind: every service asked for does not exist,
// which callers take as "nothing to stop".
class AbsentControl final : public ServiceControl {
 public:
  core::Result<std::unique_ptr<Service>> Open(const std::string& name, ServiceAccess) override {
    return std::unexpected(MakeServiceError("open service " + name, ServiceFailure::kNotFound, 0));
  }
};

class AbsentServiceManager final : public ServiceManager {
 public:
  core::Result<std::unique_ptr<ServiceControl>> Connect() override {
    return std::make_unique<AbsentControl>();
  }
};

}  // namespace

ServiceManager& SystemServiceManager() {
  static auto* manager = new AbsentServiceManager();
  return *manager;
}

}  // namespace quorvex::platform
