/*
 * Builds the bundle of desktop facilities for the real machine, filling each field of Facilities
 * from the matching platform accessor and the system clock.
 */
#include "desktop/facilities.h"

#include "platform/host.h"

namespace quorvex::desktop {

Facilities SystemFacilities() {
  // Every field except systemFolder is a reference bound to what its accessor returns, so those
  // objects must outlive the returned bundle.
  return Facilities{.registry = platform::SystemRegistry(),
                    .packages = platform::SystemPackages(),
                    .systemFolder = platform::SystemFolder(),
                    .env = platform::SystemEnvironment(),
                    .folders = platform::SystemFolders(),
                    .knownFolders = platform::SystemKnownFolders(),
                    .shortcuts = platform::SystemShortcutShells(),
                    .services = platform::SystemServiceManager(),
                    .shell = platform::SystemShell(),
                    .appsPage = platform::SystemAppsPage(),
                    .installedApps = platform::SystemInstalledApps(),
                    .fs = platform::SystemFileSystem(),
                    .clock = core::SystemClock()};
}

}  // namespace quorvex::desktop
