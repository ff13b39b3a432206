/*
 * Builds a terminal launch from the folder, command and title, and hands it to the terminals. A
 * Node.js tool also gets the process environment as NAME=value entries, filtered by
 * InteractiveNodeEnv, plus a named tab; other commands leave env and namedTab unset.
 */
#include "launch/launch.h"

#include <algorithm>

#include "core/strings.h"

namespace quorvex::launch {

namespace detail {

namespace {

std::string NameOf(const std::string& entry) {
  // The name is everything before the first '='; an entry without one, such as "CI", is a name in
  // full. Upper-casing makes "ci" match "CI".
  return core::AsciiUpper(std::string_view(entry).substr(0, entry.find('=')));
}

}  // namespace

std::vector<std::string> InteractiveNodeEnv(const std::vector<std::string>& entries) {
  // FORCE_COLOR is found first across all entries, because NO_COLOR may come before it. Its value
  // is ignored, so "Force_Color=0" still counts.
  const bool forceColor = std::any_of(entries.begin(), entries.end(), [](const std::string& e) {
    return NameOf(e) == "FORCE_COLOR";
  });
  std::vector<std::string> out;
  for (const std::string& entry : entries) {
    const std::string name = NameOf(entry);
    // Whole names are compared, so "CIRCLE" stays.
    if (name == "CI" || (forceColor && name == "NO_COLOR")) continue;
    out.push_back(entry);
  }
  return out;
}

}  // namespace detail

core::Status Terminal(platform::Terminals& terminals, const platform::Environment& env,
                      const std::filesystem::path& dir, const std::string& command,
                      const std::string& title, bool nodeTool) {
  platform::TerminalLaunch launch{.dir = dir, .command = command, .title = title};
  if (nodeTool) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : env.All()) entries.push_back(name + "=" + value);
    launch.env = detail::InteractiveNodeEnv(entries);
    launch.namedTab = true;
  }
  // Open's status is returned unchanged, including its error.
  return terminals.Open(launch);
}

}  // namespace quorvex::launch
