/*
 * Gives the Linux places for desktop application data: the roaming config folder unchanged,
 * ".config" under a given home, and ".hermes" under the home only when that home is absolute.
 */
#include "platform/app_data.h"

namespace quorvex::platform {

std::filesystem::path DesktopAppData(const Folders& folders) { return folders.RoamingConfig(); }

std::filesystem::path DesktopAppDataUnder(const std::filesystem::path& home) {
  return home / ".config";
}

std::filesystem::path HermesDefaultHome(const Folders& folders) {
  const std::filesystem::path home = folders.Home();
  return home.is_absolute() ? home / ".hermes" : std::filesystem::path();
}

}  // namespace quorvex::platform
