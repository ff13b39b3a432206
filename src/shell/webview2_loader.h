// The WebView2 loader (WebView2Loader.dll) that the program carries inside itself: the program is
// one executable, which the self-update replaces as a whole, so the loader of each version comes
// with it. It is put into a folder of the user's own and loaded from there, checked first.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace quorvex::shell {

// The carried loader's bytes and their SHA-256 in lowercase hexadecimal, both from the build.
std::string_view CarriedLoader();
std::string_view CarriedLoaderSha256();

// Puts `loader` (whose SHA-256 is `sha256`) into a folder named after its hash below `folder`
// (absolute: the program's private folder of this computer), unless that file holds it already,
// and loads it; the path it was loaded from. The file is held open against writers and deleters
// from before its bytes are checked until the system has loaded it, so the module is what was
// checked; a file there that differs (cut short, changed, a link) is replaced first, and the
// loaders earlier versions left are removed. A file there that another program holds (writing
// it, or sharing it with nobody) and that cannot be replaced for it is an error carrying
// FileInUse (shell/page_window.h). The module stays loaded, and loading the same path (through
// platform::windows::SystemPath) again gets this module.
core::Result<std::filesystem::path> LoadLoader(const std::filesystem::path& folder,
                                               std::string_view loader, std::string_view sha256);

}  // namespace quorvex::shell
