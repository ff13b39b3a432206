#include "platform/app_data.h"

namespace quorvex::platform {

std::filesystem::path DesktopAppData(const Folders& folders) { return folders.RoamingConfig(); }

std::filesystem::path DesktopAppDataUnder(const std::filesystem::path& home) {
  return home / ".config";
}

}  // namespace quorvex::platform
