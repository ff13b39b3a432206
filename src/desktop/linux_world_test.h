// A Linux machine for the desktop tests that need the system's own listing of installed
// applications over real Linux layouts (".desktop" entries, AppImages, Flatpak and Snap builds).
#pragma once

#include <memory>

#include "desktop/world_test.h"
#include "platform/installed_apps.h"
#include "platform/process.h"
#include "testsupport/linux_apps.h"

namespace quorvex::desktop::testing {

// A Linux machine in the temporary folder: the user's home in "home", the system's folders
// beside it, listed by the system's own listing of installed applications.
struct LinuxMachine : World, testsupport::LinuxLayout {
  LinuxMachine() : LinuxLayout(dir.path()) {}

  // Where the listing looks; a test that changes it lists again with a listing of its own.
  platform::InstalledAppRoots roots = Roots();
  std::unique_ptr<platform::InstalledApps> apps =
      platform::MakeInstalledApps(roots, platform::SystemProcesses());
  Facilities linux = On(clock, apps.get());
};

}  // namespace quorvex::desktop::testing
