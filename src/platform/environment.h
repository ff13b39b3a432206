// The process environment and the user's standard folders, read through one interface so that
// components can be tested with any environment and home folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nothing when it is not set (an empty value is set).
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
  // Every variable, for building a child process's environment.
  virtual std::map<std::string, std::string> All() const = 0;
};

// The standard folders of the signed-in user.
class Folders {
 public:
  virtual ~Folders() = default;
  // The home folder; empty when it cannot be found.
  virtual std::filesystem::path Home() const = 0;
  // The roaming configuration folder (Windows: %APPDATA%; Linux: $XDG_CONFIG_HOME or
  // ~/.config); empty when unknown.
  virtual std::filesystem::path RoamingConfig() const = 0;
  // The local application data folder (Windows: %LOCALAPPDATA%; Linux: $XDG_DATA_HOME or
  // ~/.local/share); empty when unknown.
  virtual std::filesystem::path LocalData() const = 0;
  // The system's temporary folder.
  virtual std::filesystem::path Temp() const = 0;
  // The folders that tool installers put programs in and that a program started from the
  // desktop often lacks on its PATH, in the order they are searched (Windows: ~\.local\bin,
  // %APPDATA%\npm, the Codex installer's folder, ~\.bun\bin, %LOCALAPPDATA%\pnpm,
  // %ProgramFiles%\nodejs; Linux: ~/.local/bin, ~/.bun/bin, pnpm's folder under the local data
  // folder). A folder whose base folder is unknown is left out.
  virtual std::vector<std::filesystem::path> ToolFolders() const { return {}; }
};

// The real process environment, read at each call.
Environment& SystemEnvironment();
// The real folders, found from SystemEnvironment().
Folders& SystemFolders();

}  // namespace quorvex::platform
