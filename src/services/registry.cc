/*
 * Maps call names to methods and dispatches calls whose arguments arrive as JSON. Add registers or
 * replaces a method. The text form of Call decodes the arguments and then delegates to the array
 * form, which looks up the method.
 */
#include "services/registry.h"

#include "json/decode.h"

namespace quorvex::services {

const std::string_view kModulePath = QUORVEX_MODULE_PATH;

// With module path M, CallName("S", "m") gives "M/services.S.m".
std::string CallName(std::string_view service, std::string_view method) {
  return core::Sprintf("%s/services.%s.%s", kModulePath, service, method);
}

// Registering a name a second time replaces the earlier method.
void Registry::Add(std::string name, Method method) {
  methods_.insert_or_assign(std::move(name), std::move(method));
}

core::Result<std::string> Registry::Call(const core::Context& ctx, std::string_view name,
                                         std::string_view argsJSON) const {
  // Arguments that fail to decode and valid JSON that is not an array both produce the same error.
  auto args = json::Decode(argsJSON);
  if (!args || !args->AsArray()) {
    return std::unexpected(core::Errorf("%q: arguments must be a JSON array", name));
  }
  return Call(ctx, name, *args->AsArray());
}

core::Result<std::string> Registry::Call(const core::Context& ctx, std::string_view name,
                                         const json::Array& args) const {
  // An unknown name fails before the method sees any arguments.
  auto it = methods_.find(name);
  if (it == methods_.end()) return std::unexpected(core::Errorf("unknown method %q", name));
  return it->second(ctx, args);
}

// Names come out in the container's iteration order.
std::vector<std::string> Registry::Names() const {
  std::vector<std::string> names;
  names.reserve(methods_.size());
  for (const auto& [name, method] : methods_) names.push_back(name);
  return names;
}

}  // namespace quorvex::services
