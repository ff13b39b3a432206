/*
 * Windows places desktop application data in the local application data folder, or in
 * AppData\Local under a given home.
 */
#include "platform/app_data.h"

namespace quorvex::platform {

std::filesystem::path DesktopAppData(const Folders& folders) { return folders.LocalData(); }

std::filesystem::path DesktopAppDataUnder(const std::filesystem::path& home) {
  return home / "AppData" / "Local";
}

std::filesystem::path HermesDefaultHome(const Folders& folders) {
  const std::filesystem::path local = folders.LocalData();
  // A relative or empty local folder yields an empty path rather than a relative "hermes".
  return local.is_absolute() ? local / "hermes" : std::filesystem::path();
}

}  // namespace quorvex::platform
