// A Linux machine below one folder for the listing of installed applications: the user's home in
// "home", the system's folders ("usr", "opt", "var", "snap") beside it, and the listing's roots
// pointing there, so that no test reads the real machine's folders.
#pragma once

#include <filesystem>
#include <string>

#include "platform/installed_apps.h"

namespace quorvex::testsupport {

struct LinuxLayout {
  explicit LinuxLayout(std::filesystem::path root) : root(std::move(root)) {}

  // The entry folders of the user's data, the system's data, the Flatpak and Snap exports and the
  // desktop; the AppImage folders; "usr/bin" for bare program names; dpkg's database in "var".
  platform::InstalledAppRoots Roots() const;
  // An executable script at `relative`; its path.
  std::string Program(const std::string& relative) const;
  // A ".desktop" application entry with `keys` (lines of "Key=value"), followed by an action
  // group whose keys must not count.
  std::filesystem::path Entry(const std::string& relative, const std::string& keys) const;
  // dpkg's database knows `package` at `version` as the owner of `file`.
  void Dpkg(const std::string& package, const std::string& version,
            const std::filesystem::path& file) const;

  std::filesystem::path root;
  std::filesystem::path home = root / "home";
};

}  // namespace quorvex::testsupport
