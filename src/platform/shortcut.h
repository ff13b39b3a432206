// Reading shortcut files (".lnk") through the system's shell object, which is created for one
// call and lent to it.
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
};

// A live shell object; valid only inside the call it was lent to.
class ShortcutShell {
 public:
  virtual ~ShortcutShell() = default;
  virtual core::Result<ShortcutLink> Read(const std::filesystem::path& shortcut) = 0;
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
