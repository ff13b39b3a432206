// The environment a Windows child is started with, in the form CreateProcessW takes.
#pragma once

#include <string>
#include <vector>

namespace quorvex::platform::windows {

// The block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT from "NAME=value" entries: each
// variable once, as it was given last, its name compared without letter case as the system
// compares it, in the sorted order the system keeps a block in; each entry ends with a NUL, and
// one more NUL ends the block. An entry that has no "=" after its name, or holds a NUL, is no
// variable and is left out.
std::wstring EnvironmentBlock(const std::vector<std::string>& env);

}  // namespace quorvex::platform::windows
