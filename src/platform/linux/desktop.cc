#include "platform/desktop.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "core/format.h"
#include "core/strings.h"

namespace quorvex::platform {

const core::Error ErrDestinationExists("destination exists");

namespace {

// XDG_DESKTOP_DIR="$HOME/Desktop" from user-dirs.dirs; "" when it is not set there.
std::string UserDirsDesktop(const std::filesystem::path& config,
                            const std::filesystem::path& home) {
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view v = core::TrimSpace(line);
    if (!v.starts_with("XDG_DESKTOP_DIR=")) continue;
    v.remove_prefix(std::string_view("XDG_DESKTOP_DIR=").size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    std::string out(v);
    if (out.starts_with("$HOME")) out = home.string() + out.substr(5);
    return out;
  }
  return "";
}

}  // namespace

core::Result<std::filesystem::path> DesktopFolder(const Environment&, const Folders& folders) {
  const std::filesystem::path home = folders.Home();
  if (home.empty()) return std::unexpected(core::Error("desktop folder: home folder unknown"));
  const std::string configured = UserDirsDesktop(folders.RoamingConfig(), home);
  if (!configured.empty() && std::filesystem::path(configured).is_absolute()) return configured;
  return home / "Desktop";
}

core::Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(core::Errorf("executable path: %s", ec.message()));
  return path;
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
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
  if (err == EEXIST) return std::unexpected(ErrDestinationExists);
  return std::unexpected(core::Errorf("move %s to %s: %s", from, to, std::strerror(err)));
}

}  // namespace quorvex::platform
