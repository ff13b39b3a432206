/*
 * Builds a fake machine's files below root through WriteFileOrDie, and Roots points every folder
 * of the listing there, so tests create scripts, desktop entries and dpkg records and then list
 * them.
 */
#include "testsupport/linux_apps.h"

#include <sys/stat.h>

#include "core/path.h"
#include "testsupport/temp_dir.h"

namespace quorvex::testsupport {

platform::InstalledAppRoots LinuxLayout::Roots() const {
  // The dpkg-query program path is absolute and not below root; only dpkg's admin folder is.
  return {.home = home,
          .entryFolders = {home / ".local/share/applications", root / "usr/share/applications",
                           home / ".local/share/flatpak/exports/share/applications",
                           root / "var/lib/flatpak/exports/share/applications",
                           root / "var/lib/snapd/desktop/applications", home / "Desktop"},
          .appImageFolders = {home / "Applications", home / ".local/bin", home / "Downloads",
                              root / "opt"},
          .programFolders = {root / "usr/bin"},
          .flatpakRoots = {home / ".local/share/flatpak", root / "var/lib/flatpak"},
          .snapRoot = root / "snap",
          .dpkgAdminDir = root / "var/lib/dpkg",
          .dpkgQuery = "/usr/bin/dpkg-query"};
}

std::string LinuxLayout::Program(const std::string& relative) const {
  WriteFileOrDie(root / core::PathFromUtf8(relative), "#!/bin/sh\n");
  ::chmod((root / core::PathFromUtf8(relative)).c_str(), 0755);
  return (root / core::PathFromUtf8(relative)).string();
}

std::filesystem::path LinuxLayout::Entry(const std::string& relative,
                                         const std::string& keys) const {
  WriteFileOrDie(root / core::PathFromUtf8(relative),
                 "[Desktop Entry]\nType=Application\n" + keys +
                     "\n\n[Desktop Action new]\nName=Not the name\nExec=/x\n");
  return root / core::PathFromUtf8(relative);
}

void LinuxLayout::Dpkg(const std::string& package, const std::string& version,
                       const std::filesystem::path& file) const {
  // Each call rewrites the whole status file with one stanza for this package.
  WriteFileOrDie(root / "var/lib/dpkg/status",
                 "Package: " + package +
                     "\nStatus: install ok installed\nPriority: optional\nSection: misc\n"
                     "Maintainer: M <m@example.org>\nArchitecture: amd64\nVersion: " +
                     version + "\nDescription: d\n\n");
  // The package's .list file names the owned file, one path per line.
  WriteFileOrDie(root / "var/lib/dpkg/info" / core::PathFromUtf8(package + ".list"),
                 file.string() + "\n");
  WriteFileOrDie(root / "var/lib/dpkg/available", "");
}

}  // namespace quorvex::testsupport
