/*
 * Chooses the relay's API and web origins from two environment variables, falling back to built-in
 * origins when a variable is unset or blank.
 */
#include "account/config.h"

namespace quorvex::account {
namespace {

std::string Origin(const platform::Environment& env, const std::string& variable,
                   std::string_view fallback) {
  std::string value = env.Get(variable).value_or("");
  const auto first = value.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return std::string(fallback);
  value = value.substr(first, value.find_last_not_of(" \t\r\n\v\f") - first + 1);
  while (value.ends_with('/')) value.pop_back();
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

Endpoints DefaultEndpoints(const platform::Environment& env) {
  return {Origin(env, "QUORVEX_TOOLKIT_API", QUORVEX_API_ORIGIN),
          Origin(env, "QUORVEX_TOOLKIT_WEB", QUORVEX_WEB_ORIGIN)};
}

Endpoints DefaultEndpoints() { return DefaultEndpoints(platform::SystemEnvironment()); }

}  // namespace quorvex::account
