// Where clients keep their per-user folders on this system, where that differs from one
// Windows folder to the other.
//
// A desktop application that keeps its per-user folders in the local application data on
// Windows (%LOCALAPPDATA%, a packaged one in its "Packages" folder) keeps them on this system. The
// Linux builds of such applications keep them in the configuration folder ($XDG_CONFIG_HOME, by
// default ~/.config), where Electron puts an application's data on Linux.
#pragma once

#include <filesystem>

#include "platform/environment.h"

namespace quorvex::platform {

// That folder as the user's folders name it; empty (or relative) when they do not know it.
std::filesystem::path DesktopAppData(const Folders& folders);

// The same folder below a home folder laid out as a user's home ("AppData/Local" on Windows,
// ".config" here); relative when `home` is.
std::filesystem::path DesktopAppDataUnder(const std::filesystem::path& home);

// The folder Hermes Agent uses when HERMES_HOME is not set: "hermes" in the local application
// data on Windows, ".hermes" in the home folder here (the Linux build's own default). Empty when
// the folder it is built from is unknown or relative.
std::filesystem::path HermesDefaultHome(const Folders& folders);

}  // namespace quorvex::platform
