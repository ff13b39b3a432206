// Shortcut files through the system's shell object, which is created for one call and lent to
// it: shell links (".lnk") on Windows, desktop launchers (".desktop") on Linux.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"

namespace quorvex::platform {

// Where a shortcut points: "" for what it leaves unset.
struct ShortcutLink {
  std::string target;
  std::string arguments;
  std::string workingDirectory;
  std::string description;
};

// A live shell object; valid only inside the call it was lent to.
class ShortcutShell {
 public:
  virtual ~ShortcutShell() = default;
  virtual core::Result<ShortcutLink> Read(const std::filesystem::path& shortcut) = 0;
  // Writes a new shortcut file with exactly these properties, replacing a file of that name.
  virtual core::Status Save(const std::filesystem::path& shortcut, const ShortcutLink& link) = 0;
};

class ShortcutShells {
 public:
  virtual ~ShortcutShells() = default;
  // Runs `fn` with a live shell object and returns its error, or the error of setting one up.
  virtual core::Status With(const std::function<core::Status(ShortcutShell&)>& fn) = 0;
};

// The answer of a platform that has no shortcut files.
extern const core::Error ErrShortcutsNotSupported;

ShortcutShells& SystemShortcutShells();

}  // namespace quorvex::platform
