// Where a desktop application that keeps its per-user folders in the local application data on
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

}  // namespace quorvex::platform
