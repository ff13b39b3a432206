// Small lookups that the desktop clients share: whether an executable exists, the uninstall
// entries and program folders an installer leaves, the packages the current user registered,
// the Claude desktop package and version, the DeepSeek Harness installation, and stopping a
// packaged application's companion service before the application is upgraded. Lookups never
// fail: what cannot be read counts as not found. Only the service preparation reports errors.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "desktop/facilities.h"

namespace quorvex::desktop {

// "应用仍在运行，请从系统托盘完全退出应用后再试": a desktop application or its companion service
// still runs when it must be stopped.
extern const core::Error errDesktopStillRunning;

// One desktop application to look for.
struct DesktopSpec {
  // Matched against uninstall entries and shortcut names; the folder name under the program
  // folders.
  std::string displayName;
  // Reverse-domain identifier; carried along, read by no lookup.
  std::string appId;
  // Executable base names without ".exe", in order of preference.
  std::vector<std::string> exeNames;
  // The names its Linux builds go by (a window class, a program's or an AppImage's file name)
  // when they are not the display name and the executable names in lower case, with hyphens
  // or nothing for spaces; compared without letter case.
  std::vector<std::string> linuxNames;
};

// What was found of one application.
struct DesktopInstallation {
  // "" when not found, "?" when found without a version.
  std::string version;
  // The executable's absolute path; may be "" when only a version was found.
  std::string path;
  // Where a sandboxed build (Flatpak, Snap) keeps what others keep in the roaming configuration
  // folder; "" for any other installation.
  std::string configHome;

  bool operator==(const DesktopInstallation&) const = default;
};

inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// True when `path` names an existing regular file, links followed.
bool DesktopExeExists(const Facilities& f, const std::filesystem::path& path);

// The first of the described application's executables (base name and ".exe") in `folder`, as
// a clean path with the system's separators; "" unless the folder is absolute and one of them
// exists.
std::string DesktopExeIn(const Facilities& f, const DesktopSpec& spec,
                         const std::filesystem::path& folder);

// Visits the uninstall entries under `root` in `view`, in the registry's order, until `visit`
// answers false. Entries that cannot be opened are skipped.
void WalkDesktopUninstallEntries(const Facilities& f, platform::RegistryRoot root,
                                 platform::RegistryView view,
                                 const std::function<bool(const platform::RegistryKey&)>& visit);

// The "DisplayVersion" ("?" when empty) of the first entry whose trimmed "DisplayName" equals
// `displayName` without regard to letter case; "" when none does.
std::string BuddyInstalledVersion(const Facilities& f, platform::RegistryRoot root,
                                  platform::RegistryView view, std::string_view displayName);

// The version of the described application's uninstall entry (current user before machine, 64-bit
// view before 32-bit), else "?" when its executable is in a program folder, else "".
std::string BuddyDesktop(const Facilities& f, const DesktopSpec& spec);

// The first executable of the specs in a program folder: the program folder, the 32-bit program
// folder and "Programs" in the local application data, each with every spec's display name.
std::string BuddyDesktopExe(const Facilities& f, std::span<const DesktopSpec> specs);

// The full names of the packages registered for the current user, in the system's order.
std::vector<std::string> CurrentUserDesktopPackages(const Facilities& f);

struct PackageFamilyVersion {
  std::string family;
  std::string version;
};

// The registered Claude desktop package: the vendor's own package wins over the Store package
// wherever it is listed; both empty when neither is registered.
PackageFamilyVersion ClaudeDesktopRegisteredPackage(const Facilities& f);

// The newest registered ChatGPT desktop package (x64 or arm64), and its install folder ("" when
// no package is registered or its folder is not known).
std::optional<platform::RegisteredPackage> ChatGPTRegisteredPackage(const Facilities& f);
std::string ChatGPTRegisteredPackageRoot(const Facilities& f);

// The installed Claude desktop version: "" when not installed, "?" when installed with a
// version that is not known.
std::string ClaudeDesktopVersion(const Facilities& f);

// Where DeepSeek Harness is installed.
DesktopInstallation DeepSeekDesktopInstallation(const Facilities& f);

// Whether the service command line runs the Cowork service of the Claude package registered
// for the current user (not another user's or an older package's).
bool CurrentClaudeCoworkService(const Facilities& f, std::string_view commandLine);

// The program of a command line split by the Windows rules: a quoted first element up to the
// next quote, else up to the first space or tab; none for an empty line.
std::optional<std::string> CommandLineProgram(std::string_view commandLine);

// Reports whether the watched thing runs, or fails.
using DesktopProbe = std::function<core::Result<bool>(const core::Context&)>;

// Asks `probe` at once and then every 250 ms on the facilities' clock until it reports
// `running`; the probe's error, or the context's when it ends first.
core::Status WaitDesktop(const Facilities& f, const core::Context& ctx, const DesktopProbe& probe,
                         bool running);

// Stops a packaged application's companion service before an upgrade. A missing service, one
// whose command line `belongs` rejects, or one already stopped needs nothing. Without `force` a
// service that runs is left alone and errDesktopStillRunning returned; one already stopping is
// waited for (at most 15 s) without a stop request. `label` names the service in messages.
core::Status PreparePackagedDesktopService(const Facilities& f, const core::Context& ctx,
                                           bool force, const std::string& serviceName,
                                           std::string_view label,
                                           const std::function<bool(std::string_view)>& belongs);

}  // namespace quorvex::desktop
