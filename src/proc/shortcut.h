// Shortcut files (".lnk"): the system's shell object lent to a call, and the target a shortcut
// points at.
#pragma once

#include <filesystem>
#include <functional>

#include "core/error.h"
#include "platform/shortcut.h"

namespace quorvex::proc {

// Runs `fn` with a live shell object; its error, or the error of setting the object up.
core::Status WithShortcutShell(const std::function<core::Status(platform::ShortcutShell&)>& fn);

// The target and arguments of a shortcut file; "" for what the shortcut leaves unset.
core::Result<platform::ShortcutLink> ShortcutTarget(platform::ShortcutShell& shell,
                                                    const std::filesystem::path& shortcut);

// Puts `shells` in place of the system's shell objects for the lifetime of this object.
class ScopedShortcutShells {
 public:
  explicit ScopedShortcutShells(platform::ShortcutShells& shells);
  ~ScopedShortcutShells();
  ScopedShortcutShells(const ScopedShortcutShells&) = delete;
  ScopedShortcutShells& operator=(const ScopedShortcutShells&) = delete;

 private:
  platform::ShortcutShells* previous_;
};

}  // namespace quorvex::proc
