/*
 * Linux forms of the desktop helpers: the desktop folder, the running executable's path, a purely
 * lexical path comparison, the ".desktop" shortcut extension, and a move that never replaces its
 * destination. ErrDestinationExists is the one error callers can test for by identity; every other
 * failure is a formatted message.
 */
#include "platform/desktop.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/format.h"
#include "platform/linux/user_dirs.h"

namespace quorvex::platform {

const core::Error ErrDestinationExists("destination exists");

core::Result<std::filesystem::path> DesktopFolder(const Environment&, const Folders& folders) {
  const std::filesystem::path home = folders.Home();
  if (home.empty()) return std::unexpected(core::Error("desktop folder: home folder unknown"));
  // A non-empty answer from the user-dirs lookup, given the roaming config and the home, wins over
  // home/Desktop.
  if (auto configured = linux_xdg::UserDirsDesktop(folders.RoamingConfig(), home);
      !configured.empty()) {
    return configured;
  }
  return home / "Desktop";
}

core::Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(core::Errorf("executable path: %s", ec.message()));
  return path;
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Only the text is normalised: no link is resolved and nothing is read from disk, so "a/x/../b"
  // equals "a/b" even when "a/x" is a link elsewhere.
  return a.lexically_normal() == b.lexically_normal();
}

std::string_view ShortcutExtension() { return ".desktop"; }

core::Status MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return core::Ok();
  }
  int err = errno;
  // A file system without the flag: a hard link never replaces either.
  if (err == EINVAL || err == ENOSYS) {
    if (link(from.c_str(), to.c_str()) == 0) {
      (void)unlink(from.c_str());  // the file is in place; a leftover source is the caller's
      return core::Ok();
    }
    err = errno;
  }
  // EEXIST can come from renameat2 or from link, and either way the destination was left as it
  // was.
  if (err == EEXIST) return std::unexpected(ErrDestinationExists);
  return std::unexpected(core::Errorf("move %s to %s: %s", from, to, std::strerror(err)));
}

}  // namespace quorvex::platform
