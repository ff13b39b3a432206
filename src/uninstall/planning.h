// The planner's working state, shared by the planning frame and the installation layouts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "uninstall/uninstall.h"

namespace quorvex::uninstall {

struct Uninstaller::Planning {
  const Uninstaller& u;
  Removal& r;
  std::string clientID;
  std::string configPath;

  // Stamps each path in order, keeping the stamps that could be taken.
  void Watch(const std::vector<std::string>& paths);
  // A global npm package; claims the installation, possibly with a reason of its own.
  bool Npm();
  // The native Hermes installation; claims every Hermes installation.
  bool Hermes();
  // The native launcher files of Grok Build, Codex, OpenCode and Claude Code.
  void Native();

  // The program file suffix of this host's launchers: ".exe" on Windows.
  std::string Exe() const;
  bool Windows() const { return u.host_ == install::Host::kWindows; }
};

}  // namespace quorvex::uninstall
