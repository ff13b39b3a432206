/*
 * Resolves the folders adapters write under: home() prefers the `Home` override over the user's
 * folder and refuses an empty result, absoluteHome() also refuses a relative one, and dataDir()
 * defers to appdata.
 */
#include "agents/adapter.h"

#include "agents/util.h"
#include "appdata/appdata.h"
#include "core/path.h"

namespace quorvex::agents {

Deps Deps::System() {
  return {.env = platform::SystemEnvironment(),
          .folders = platform::SystemFolders(),
          .tools = proc::CurrentTools(),
          .clock = core::SystemClock(),
          .fs = platform::Fs(),
          .relayOrigin = std::string(RelayAPIOrigin())};
}

core::Result<std::filesystem::path> Adapter::home() const {
  std::filesystem::path home = Home.empty() ? deps_.folders.Home() : core::PathFromUtf8(Home);
  if (home.empty()) return std::unexpected(detail::errNoHome);
  return home;
}

core::Result<std::filesystem::path> Adapter::absoluteHome() const {
  auto home = this->home();
  // An error from home() passes through as it is; only a found relative path becomes the same
  // error.
  if (home && !home->is_absolute()) return std::unexpected(detail::errNoHome);
  return home;
}

core::Result<std::filesystem::path> Adapter::dataDir() const {
  return appdata::Dir(deps_.env, deps_.folders);
}

}  // namespace quorvex::agents
