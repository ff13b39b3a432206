/*
 * Defines the shared pieces of the adapter frame: errors compared by identity, the relay origin
 * fixed at build time, the upgrade and version-check rules, and reading a version out of tool
 * output.
 */
#include "agents/agent.h"

#include "desktop/lookups.h"
#include "lazyre/lazyre.h"
#include "versions/semver.h"

#ifndef QUORVEX_API_ORIGIN
#error "QUORVEX_API_ORIGIN must name the relay's API origin"
#endif

namespace quorvex::agents {

const core::Error& errDesktopStillRunning = desktop::errDesktopStillRunning;
const core::Error errNoImportWindow("no import window");

std::string_view RelayAPIOrigin() {
  static const std::string origin = [] {
    std::string o = QUORVEX_API_ORIGIN;
    while (!o.empty() && o.back() == '/') o.pop_back();
    return o;
  }();
  return origin;
}

bool ClosedBeforeUpgrade(const Info& info, const Detection& found) {
  return info.DesktopVersion && found.Installed && found.Method == "desktop";
}

bool VersionCheckable(const Info& info, const Detection& found, bool upgradable) {
  if (!found.Installed) return false;
  if (upgradable && !found.Version.empty()) return true;
  return info.DesktopVersion || (info.ChatGPTDesktop && versions::KnownVersion(found.Desktop));
}

namespace detail {

std::string firstVersion(std::string_view text) {
  // From "tool v2.10.0-rc.1 (build)" this returns "2.10.0-rc.1"; a lone "2" does not match, since
  // a dot and a second number are required.
  static const lazyre::RE kVersion = lazyre::New(R"(\d+\.\d+(?:\.\d+)?(?:[-+][0-9A-Za-z.]+)?)");
  auto match = kVersion.FindStringSubmatch(text);
  return match.empty() ? std::string() : match[0];
}

}  // namespace detail
}  // namespace quorvex::agents
