// The desktop applications installed for the user, as this system lists them. On Linux an
// installed application is a ".desktop" entry (in $XDG_DATA_HOME/applications, in each
// $XDG_DATA_DIRS/applications, in the Flatpak export folders and on the desktop), or an
// AppImage in one of the folders users keep them in (~/Applications, ~/.local/bin, ~/Downloads,
// /opt), found by its file name. Windows finds its applications through the uninstall registry,
// the program folders and shortcuts instead, and lists none here.
//
// Listing never fails: what cannot be read is not there. Nothing is matched here: which entry is
// which client is the client's own rule (desktop discovery).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"

namespace quorvex::platform {

struct InstalledApp {
  enum class Packaging {
    kEntry,     // a ".desktop" entry of a system package (".deb") or of a hand-made launcher
    kAppImage,  // an AppImage, found by its file name or started by an entry
    kFlatpak,   // an entry Flatpak exports ("X-Flatpak")
    kSnap,      // an entry snapd writes ("X-SnapInstanceName")
  };
  Packaging packaging = Packaging::kEntry;
  // The ".desktop" file; "" for an AppImage found by its file name.
  std::filesystem::path entry;
  // The entry's untranslated "Name" and its "StartupWMClass"; an AppImage found by its file
  // name has that file name as its name.
  std::string name;
  std::string wmClass;
  // What starts it: the program of the entry's "Exec" line (a bare name found in the program
  // folders), the AppImage, the launcher Flatpak exports for the application, or the snap's
  // command in /snap/bin. "" when that is not an existing file.
  std::filesystem::path program;
  // The Flatpak application id or the snap's name; "" otherwise.
  std::string packageId;
  // The version its package tells (Flatpak's or the snap's metadata) or its AppImage's file
  // name carries; "" when unknown (an entry of a system package: see PackageVersion).
  std::string version;
  // Where a sandboxed build keeps what other builds keep in ~/.config: ~/.var/app/<id>/config
  // (Flatpak), ~/snap/<name>/current/.config (Snap); "" otherwise.
  std::filesystem::path configHome;

  bool operator==(const InstalledApp&) const = default;
};

class InstalledApps {
 public:
  virtual ~InstalledApps() = default;
  // Every application found, entries (in the order of their folders, an entry id shadowing the
  // same id in a later folder) before AppImages found by their file names.
  virtual std::vector<InstalledApp> List() const = 0;
  // The version the system's package manager holds for the package that installed the entry
  // (dpkg for a ".deb" under /opt or /usr/lib); "" when no package is known for it.
  virtual std::string PackageVersion(const InstalledApp& app) const = 0;
};

// Where the Linux listing looks; a test points each at a fixture tree. The roots and the listing
// over them are Linux's own: the Windows build has neither.
struct InstalledAppRoots {
  std::filesystem::path home;
  // The folders of ".desktop" entries, in order of precedence.
  std::vector<std::filesystem::path> entryFolders;
  std::vector<std::filesystem::path> appImageFolders;
  // Where a bare program name of an "Exec" line is found.
  std::vector<std::filesystem::path> programFolders;
  // Flatpak installations (per user first), each with "exports" and "app" below it.
  std::vector<std::filesystem::path> flatpakRoots;
  // The folder of mounted snaps: "<name>/current/meta/snap.yaml" and "bin/<name>".
  std::filesystem::path snapRoot;
  // dpkg's database and the program that reads it.
  std::filesystem::path dpkgAdminDir;
  std::filesystem::path dpkgQuery;
};

// The folders of the user that `env` and `folders` describe: $XDG_DATA_HOME (else
// ~/.local/share) and each of $XDG_DATA_DIRS (else /usr/local/share, /usr/share), the Flatpak
// export folders, the desktop folder; the AppImage folders; /usr/local/bin, /usr/bin, /bin;
// ~/.local/share/flatpak and /var/lib/flatpak; /snap; /var/lib/dpkg and /usr/bin/dpkg-query.
InstalledAppRoots SystemInstalledAppRoots(const Environment& env, const Folders& folders);

// The listing over `roots`; `processes` runs dpkg-query.
std::unique_ptr<InstalledApps> MakeInstalledApps(InstalledAppRoots roots, Processes& processes);

// The listing of this process's user.
InstalledApps& SystemInstalledApps();

}  // namespace quorvex::platform
