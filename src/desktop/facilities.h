// The operating-system facilities that desktop discovery, launch and control stand on, handed in
// as one bundle so that tests replace every one of them with a fake.
#pragma once

#include <filesystem>

#include "core/clock.h"
#include "platform/apps_page.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/installed_apps.h"
#include "platform/known_folders.h"
#include "platform/packages.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/shortcut.h"

namespace quorvex::desktop {

struct Facilities {
  const platform::Registry& registry;
  const platform::Packages& packages;
  // The system's own folder of programs, whose PowerShell registers a staged package; empty
  // where there is none.
  std::filesystem::path systemFolder;
  // For the environment references in registry values.
  const platform::Environment& env;
  // The local application data folder.
  const platform::Folders& folders;
  const platform::KnownFolders& knownFolders;
  platform::ShortcutShells& shortcuts;
  platform::ServiceManager& services;
  platform::Shell& shell;
  // Where the user removes a desktop application.
  platform::AppsPage& appsPage;
  // The applications the system lists as installed (Linux: ".desktop" entries and AppImages).
  const platform::InstalledApps& installedApps;
  platform::FileSystem& fs;
  core::Clock& clock;
};

// The machine's own facilities.
Facilities SystemFacilities();

}  // namespace quorvex::desktop
