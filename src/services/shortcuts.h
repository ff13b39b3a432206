// The Shortcuts service: puts a shortcut to the program on the user's desktop on request. It
// never replaces a file: a shortcut of that name that already starts this program without
// arguments counts as success; anything else of that name is "desktop_shortcut_exists".
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/random.h"
#include "platform/fs.h"
#include "platform/shortcut.h"
#include "services/registry.h"

namespace quorvex::services {

struct ShortcutsOptions {
  std::function<core::Result<std::filesystem::path>()> desktop;     // the system's when unset
  std::function<core::Result<std::filesystem::path>()> executable;  // the system's when unset
  platform::ShortcutShells* shells = nullptr;                       // the system's when unset
  platform::FileSystem* fs = nullptr;                               // the system's when unset
  core::Random* random = nullptr;                                   // the system's when unset
};

class Shortcuts {
 public:
  explicit Shortcuts(std::string name, ShortcutsOptions options = {});

  core::Status CreateDesktopShortcut();

  void Register(Registry& registry);

 private:
  core::Status Write(platform::ShortcutShell& shell, const std::filesystem::path& desktop,
                     const std::filesystem::path& shortcut, const std::filesystem::path& exe);

  std::string name_;
  ShortcutsOptions options_;
};

// Whether the file at `shortcut` is a shortcut that starts `executable` without arguments:
// nothing when it is, "desktop_shortcut_exists" when it is anything else.
core::Status CheckDesktopShortcut(platform::ShortcutShell& shell, platform::FileSystem& fs,
                                  const std::filesystem::path& shortcut,
                                  const std::filesystem::path& executable);

}  // namespace quorvex::services
