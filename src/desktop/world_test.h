// The fakes every desktop test runs over: an in-memory registry, packages, services, shell and
// shortcuts, and real files in a temporary folder that stands for the user's machine.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "core/path.h"
#include "desktop/facilities.h"
#include "desktop/lookups.h"
#include "platform/fake/apps_page.h"
#include "platform/fake/environment.h"
#include "platform/fake/installed_apps.h"
#include "platform/fake/known_folders.h"
#include "platform/fake/packages.h"
#include "platform/fake/registry.h"
#include "platform/fake/services.h"
#include "platform/fake/shell.h"
#include "platform/fake/shortcut.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"

namespace quorvex::desktop {

// Failures name the installation found, not its bytes.
inline void PrintTo(const DesktopInstallation& found, std::ostream* out) {
  *out << "{version \"" << found.version << "\", path \"" << found.path << "\", config \""
       << found.configHome << "\"}";
}

}  // namespace quorvex::desktop

namespace quorvex::desktop::testing {

// Folders whose local application data can be set, or left unknown ("").
class LocalFolders final : public platform::Folders {
 public:
  std::filesystem::path home, local;
  std::filesystem::path Home() const override { return home; }
  std::filesystem::path RoamingConfig() const override { return {}; }
  std::filesystem::path LocalData() const override { return local; }
  std::filesystem::path Temp() const override { return {}; }
};

inline constexpr auto kUser = platform::RegistryRoot::CurrentUser;
inline constexpr auto kMachine = platform::RegistryRoot::LocalMachine;
inline constexpr auto k64 = platform::RegistryView::Bits64;
inline constexpr auto k32 = platform::RegistryView::Bits32;

struct World {
  World() {
    clock.AdvanceOnSleep(std::chrono::milliseconds(250));
    folders.home = dir.path();
    folders.local = dir / "Local";
  }

  // Creates an (empty) executable file at `relative` below the machine's folder; its path.
  std::string Exe(const std::string& relative) const {
    testsupport::WriteFileOrDie(dir / relative, "MZ");
    return Path(relative);
  }
  // The path of `relative` below the machine's folder with the system's separators, as the
  // system names its files.
  std::string Path(const std::string& relative) const {
    return core::Utf8((dir / relative).make_preferred());
  }

  // One uninstall entry with string values.
  void Uninstall(platform::RegistryRoot root, platform::RegistryView view, const std::string& key,
                 std::initializer_list<std::pair<const char*, std::string>> values) {
    const std::string path = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
    registry.AddKey(root, view, path);
    for (const auto& [name, value] : values) {
      registry.SetValue(root, view, path, name, platform::RegistryValue::String(value));
    }
  }

  testsupport::TempDir dir;
  platform::fake::FakeRegistry registry;
  platform::fake::FakePackages packages;
  platform::fake::FakeEnvironment env;
  LocalFolders folders;
  platform::fake::FakeKnownFolders known;
  platform::fake::FakeShortcutShells shortcuts;
  testsupport::FakeClock clock;
  platform::fake::FakeServiceManager services{clock};
  platform::fake::FakeShell shell;
  platform::fake::FakeAppsPage appsPage;
  platform::fake::FakeInstalledApps installed;
  // The facilities of these fakes, waiting on `waits`, with the installed applications of
  // `apps` when given.
  Facilities On(core::Clock& waits, const platform::InstalledApps* apps = nullptr) {
    return Facilities{.registry = registry,
                      .packages = packages,
                      .env = env,
                      .folders = folders,
                      .knownFolders = known,
                      .shortcuts = shortcuts,
                      .services = services,
                      .shell = shell,
                      .appsPage = appsPage,
                      .installedApps = apps ? *apps : installed,
                      .fs = platform::SystemFileSystem(),
                      .clock = waits};
  }
  Facilities f = On(clock);
};

}  // namespace quorvex::desktop::testing
