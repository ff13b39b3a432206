// Opens a visible terminal in a folder the user chose and runs a client's command-line tool in
// it, leaving the terminal open when the tool ends. The terminal is started directly with this
// process's environment, not through the tool runner.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/environment.h"
#include "platform/terminal.h"

namespace quorvex::launch {

// `nodeTool`: the command is a Node.js tool that must run interactively (OpenClaw); it gets a
// tab with `title` and an environment without the variables that make it non-interactive.
core::Status Terminal(platform::Terminals& terminals, const platform::Environment& env,
                      const std::filesystem::path& dir, const std::string& command,
                      const std::string& title, bool nodeTool);

namespace detail {
// The entries ("NAME=value") without CI, and without NO_COLOR when FORCE_COLOR is set; names
// compared without regard to case.
std::vector<std::string> InteractiveNodeEnv(const std::vector<std::string>& entries);
}  // namespace detail

}  // namespace quorvex::launch
