// Small operations most client adapters share: finding a client's command-line tool with its
// version and install method, telling from a base address whether a client points at the relay,
// reading one value of a baseline backup, and resolving locations given by environment
// variables. They keep no state and write nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/agent.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "platform/fs.h"

namespace quorvex::agents::detail {

// How long a tool's "--version" run may take before the tool counts as installed without a
// version, so that one hanging tool cannot stall a client listing.
inline constexpr core::Duration kVersionLimit = std::chrono::seconds(5);

// How long a run that passed its caller's limit may go on alone: a Node.js tool that the
// machine's load makes take several times its usual second still gets its answer remembered,
// and one that hangs is ended.
inline constexpr core::Duration kLateVersionLimit = std::chrono::seconds(120);

// What the tool at `executable` prints for "--version", trimmed, with `env` added to its
// environment: its standard output, or its standard error when a run that succeeded printed
// nothing else. With the deps' version memory: remembered while the file stays the same, else
// run and waited for `limit` (waiting for a turn included); a run that takes longer gives
// ErrVersionPending and goes on alone to kLateVersionLimit, its answer remembered for the next
// call. Without a memory it runs under `limit` counted from the run's start. Version runs wait
// for their turn: no more run at once than the machine has cores, since each start of Node.js
// or Python is busy with the processor and more of them side by side only make every one pass
// its limit.
core::Result<std::string> versionOutput(const core::Context& ctx, const Deps& deps,
                                        const std::string& executable, core::Duration limit,
                                        const std::vector<std::string>& env = {});

// The tool looked up in the search folders and probed with detectCLIPath; not found, only the
// configuration path is set.
Detection detectCLI(const core::Context& ctx, const Deps& deps, std::string_view tool,
                    const std::string& configPath, core::Duration limit = kVersionLimit);

// An installed tool: its "--version" run (at most `limit`) gives the version, "" when the run
// fails, and VersionPending while it goes on; the install method comes from its path.
Detection detectCLIPath(const core::Context& ctx, const Deps& deps, const std::string& executable,
                        const std::string& configPath, core::Duration limit = kVersionLimit);

// installMethod of the path's link target when that resolves to another path and names a
// method, else of the path itself.
std::string resolvedInstallMethod(platform::FileSystem& fs, const std::string& executable);

// "brew", "npm", "bun", "pnpm" or "native" from the folders the path goes through, "" when none
// tells.
std::string installMethod(std::string_view path);

// "none" for an empty address, "ours" when its host (without port) is the host of the relay
// origin in any letter case, else "other".
std::string stateOf(std::string_view baseURL, std::string_view relayOrigin);

// A baseline file (JSON with comments allowed) as plain JSON, read as the editors read it: a
// byte-order mark dropped, comments and trailing commas blanked with offsets kept.
std::string baselinePlainJSON(std::string_view bytes);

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

// The Error of an adapter that needs the user's home folder and has none.
extern const core::Error errNoHome;

// The text at `path` of plain JSON, a string unquoted; "" when the path is absent.
std::string jsonTextAt(std::string_view plainJSON, std::string_view path);

// The baseline backup's bytes of the file at `path`; "" when it has none.
std::string baselineOf(const Baselines& baselines, const std::filesystem::path& path);

}  // namespace quorvex::agents::detail
