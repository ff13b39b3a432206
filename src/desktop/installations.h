// Finding the desktop applications that ordinary installers put anywhere on the machine: for a
// list of descriptions, whether each is installed, its version and its executable. The cheap
// sources come first and the search stops once every description has an executable: the
// uninstall entries (current user before machine, 64-bit view before 32-bit), then the program
// folders, then the applications the system lists as installed (on Linux, where the first two
// hold nothing: ".desktop" entries, AppImages, Flatpak and Snap builds), then shortcuts on the
// desktops and in the Start menu. One executable is never given to two descriptions. Discovery
// never fails; what cannot be read counts as not found.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/lookups.h"

namespace quorvex::desktop {

// The descriptions the desktop clients are looked for by.
std::vector<DesktopSpec> WorkBuddyDesktopSpecs();
std::vector<DesktopSpec> CodeBuddyDesktopSpecs();
DesktopSpec CherryStudioDesktopSpec();
DesktopSpec ClineDesktopSpec();
// Claude desktop's and DeepSeek Harness's, for the installed applications beside their own
// lookups.
DesktopSpec ClaudeDesktopSpec();
DesktopSpec DeepSeekDesktopSpec();

// One result per spec, in the specs' order.
std::vector<DesktopInstallation> DesktopInstallations(const Facilities& f,
                                                      std::span<const DesktopSpec> specs);

// The first spec whose display name equals `name` without surrounding white space, or equals it
// followed by " (User)", without regard to letter case; -1 when none does.
int DesktopSpecIndex(std::span<const DesktopSpec> specs, std::string_view name);

// Reads one value of an uninstall entry as text; "" when missing or unreadable.
using UninstallValueReader = std::function<std::string(const std::string& name)>;

// The described application's executable beside what one uninstall entry names: its
// "InstallLocation", else the folder of the program in its "DisplayIcon", else in its
// "UninstallString". The program named there is never taken itself, so an uninstaller leads to the
// application beside it.
std::string RegisteredDesktopExe(const Facilities& f, const DesktopSpec& spec,
                                 const UninstallValueReader& value);

struct DesktopShortcutFolder {
  std::filesystem::path path;
  // Its subfolders are searched too.
  bool nested = false;
};

// `results` with the entries that have no executable yet filled in from shortcuts in `folders`.
std::vector<DesktopInstallation> FindDesktopShortcuts(
    const Facilities& f, std::span<const DesktopSpec> specs,
    std::vector<DesktopInstallation> results, std::span<const DesktopShortcutFolder> folders);

// The first result with an executable, else the first with a version, else the empty result;
// with its index (-1 for the empty result).
std::pair<DesktopInstallation, int> PreferredDesktopInstallation(
    std::span<const DesktopInstallation> results);

// `results` with the entries that have no executable yet filled in from the applications the
// system lists. Linux names follow no "<Display Name>.exe" rule, so each description is matched
// by its own names (DesktopSpec), the strongest answer first: an entry's Name equal to the
// display name, then its window class, then its program's file name, then an AppImage file
// name that begins with one of the names (the longest first). The version is the one the
// package tells, else the package manager's, else "?".
std::vector<DesktopInstallation> FindInstalledApps(const Facilities& f,
                                                   std::span<const DesktopSpec> specs,
                                                   std::vector<DesktopInstallation> results);

// The one described application among the installed ones (FindInstalledApps).
DesktopInstallation FindInstalledApp(const Facilities& f, const DesktopSpec& spec);

// The CodeBuddy desktop application: the preferred of its two descriptions.
DesktopInstallation CodeBuddyDesktop(const Facilities& f);

// `text` with every %NAME% reference to a set variable replaced by its value, as the registry's
// expandable strings are read; unknown references stay as written.
std::string ExpandEnvironmentReferences(const platform::Environment& env, std::string_view text);

}  // namespace quorvex::desktop
