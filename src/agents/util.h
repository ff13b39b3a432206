// Small operations most client adapters share: finding a client's command-line tool with its
// version and install method, telling from a base address whether a client points at the relay,
// reading one value of a baseline backup, and resolving locations given by environment
// variables. They keep no state and write nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "agents/agent.h"
#include "core/context.h"
#include "core/error.h"

namespace quorvex::agents {

// The tool looked up in the search folders and probed with detectCLIPath; not found, only the
// configuration path is set.
Detection detectCLI(const core::Context& ctx, std::string_view tool, const std::string& configPath);

// An installed tool: its "--version" run (at most 5 s) gives the version, "" when the run fails;
// the install method comes from its path.
Detection detectCLIPath(const core::Context& ctx, const std::string& executable,
                        const std::string& configPath);

// installMethod of the path's link target when that resolves to another path and names a
// method, else of the path itself.
std::string resolvedInstallMethod(const std::string& executable);

// "brew", "npm", "bun", "pnpm" or "native" from the folders the path goes through, "" when none
// tells.
std::string installMethod(std::string_view path);

// "none" for an empty address, "ours" when its host (without port) is the relay API host in any
// letter case, else "other".
std::string stateOf(std::string_view baseURL);

// The raw JSON text at `path` in a baseline file (JSON with comments allowed): a string with its
// quotes, an explicit null as "null"; "" when the bytes are empty or the path is absent.
std::string baselineJSON(std::string_view bytes, std::string_view path);

// The location named by the environment variable `variable` with the (trimmed) `value`: "~"
// alone is the home folder, "~/" or "~\" begins a path under it, anything else is cleaned
// lexically. A result that is not absolute would resolve against this program's working folder,
// so it is refused with "<variable> 必须是绝对路径".
core::Result<std::filesystem::path> resolveConfigPath(const std::filesystem::path& home,
                                                      std::string_view variable,
                                                      std::string_view value);

// A name that stays inside its parent folder: not empty, not "." or "..", and without "/", "\"
// or ":".
bool validPathComponent(std::string_view name);

}  // namespace quorvex::agents
