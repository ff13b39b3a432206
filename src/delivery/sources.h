// Where the toolkit gets each client it can install: the npm package, the Homebrew name, the
// vendor's installer and the client's own upgrade command. The install plans build their steps
// from it and the version checks ask the same package's feed, so it sits below both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::delivery {

// How the toolkit delivers one client.
struct Source {
  // The full npm package name ("@scope/name" or "name"); empty when not on npm.
  std::string npm;
  // The Homebrew formula or cask; empty when none.
  std::string brew;
  // An npm install must allow the package's own lifecycle scripts.
  bool scripts = false;
  // An npm install must refuse a Node.js version the package does not declare.
  bool strictNode = false;
  // The vendor's official installer on Windows (a PowerShell command); empty when none.
  std::string nativeWin;
  // The same installer's Linux form (a shell command); empty when none.
  std::string nativeLinux;
  // The arguments of the client's own upgrade command, separated by spaces; empty when none.
  std::string update;
};

// The client's row of the delivery table, with OpenCode's older packages for a "1." version.
std::optional<Source> SourceFor(std::string_view clientID, std::string_view version);

// The Homebrew name and option ("--formula", "--cask" or "") that installed the client at
// `path`, told by the "Cellar" or "Caskroom" folder in its resolved path; without one, the
// row's name and no option. Nothing when the row has no Homebrew name.
struct BrewChoice {
  std::string name;
  std::string option;
  bool operator==(const BrewChoice&) const = default;
};
std::optional<BrewChoice> BrewPackage(std::string_view clientID, std::string_view path,
                                      const Source& row);

}  // namespace quorvex::delivery
