// What putting the program on the user's desktop needs of the system: the desktop folder, the
// program's own executable, and a move that never replaces what is already there.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "platform/environment.h"

namespace quorvex::platform {

// The move found a file at the destination (Windows: ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS).
// Compared by identity.
extern const core::Error ErrDestinationExists;

// The current user's desktop folder (Linux: XDG_DESKTOP_DIR of the user's folder settings, else
// "Desktop" in the home folder).
core::Result<std::filesystem::path> DesktopFolder(const Environment& env = SystemEnvironment(),
                                                  const Folders& folders = SystemFolders());

// The running program's executable as the system reports it, links not resolved beyond that.
core::Result<std::filesystem::path> ExecutablePath();

// Whether two paths name the same file as the system spells paths: cleaned of redundant
// separators and dots, and without letter case where the file system ignores it (Windows).
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b);

// The file name ending of a shortcut (".lnk" on Windows, ".desktop" on Linux).
std::string_view ShortcutExtension();

// Moves `from` to `to` unless `to` exists, atomically: ErrDestinationExists then, `from` kept.
core::Status MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quorvex::platform
