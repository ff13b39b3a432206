// The shell's known folders by their identifiers.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <filesystem>

#include "platform/environment.h"

namespace quorvex::platform::windows {

// The folder's path, or an empty path when the shell cannot name it.
std::filesystem::path KnownFolder(const KNOWNFOLDERID& id);

// The system's temporary folder, without its final backslash.
std::filesystem::path TempFolder();

// The folder a variable names when it holds an absolute path (as the other programs of the
// session read it), else the known folder.
std::filesystem::path VariableOrKnownFolder(const Environment& env, const char* name,
                                            const KNOWNFOLDERID& id);

}  // namespace quorvex::platform::windows
