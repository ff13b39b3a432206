#include "platform/registry.h"

namespace quorvex::platform {

namespace {

// Linux has no registry, so every lookup finds nothing and callers fall back to their defaults.
class AbsentRegistry final : public Registry {
 public:
  core::Result<std::unique_ptr<RegistryKey>> Open(RegistryRoot, const std::string&, RegistryView,
                                                  RegistryAccess) const override {
    return std::unexpected(ErrRegistryNotFound);
  }
};

}  // namespace

Registry& SystemRegistry() {
  static auto* registry = new AbsentRegistry();
  return *registry;
}

}  // namespace quorvex::platform
