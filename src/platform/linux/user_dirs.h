// The XDG desktop folder as the user's "user-dirs.dirs" names it, shared by the known folders
// and the desktop shortcut's folder, so that both read the one file alike.
#pragma once

#include <filesystem>

namespace quorvex::platform::linux_xdg {

// XDG_DESKTOP_DIR from `configHome`/user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Desktop",
// where only a leading $HOME is expanded and anything else must be an absolute path; "" when
// the file does not set one, cannot be read or is not a regular file (a FIFO there is never
// opened for reading, which would wait for a writer for ever).
std::filesystem::path UserDirsDesktop(const std::filesystem::path& configHome,
                                      const std::filesystem::path& home);

}  // namespace quorvex::platform::linux_xdg
