// The ChatGPT desktop application is a packaged (MSIX) application registered per user. These
// lookups find the newest registered package, its version and install folder, and complete an
// upgrade by registering a staged (downloaded but not yet registered) newer version. Lookups
// never fail: where the system cannot tell, the answer is empty. The registration runs the
// system's own PowerShell by its full path, never one found on PATH, with a package full name
// that has been checked to be exactly a ChatGPT package name, so no name can change the command.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"

namespace quorvex::proc {
class Tools;
}

namespace quorvex::agents {

// "Windows 未能注册 ChatGPT 暂存包（0x80070005）": Windows refused the registration; the services
// try once more without force.
extern const core::Error errChatGPTRegisterDenied;

// The four numbers of an MSIX version ("1.2.10.0"), compared from the left.
using MSIXVersion = std::array<std::uint16_t, 4>;

// A valid MSIX version: exactly four parts separated by ".", each the canonical decimal form of
// a number from 0 to 65535 (digits only, no leading zero except "0" itself).
std::optional<MSIXVersion> msixVersion(std::string_view text);

struct ChatGPTPackage {
  std::string fullName;
  std::string version;
  std::string architecture;
  bool operator==(const ChatGPTPackage&) const = default;
};

// The newest ChatGPT package among registered package full names (name, version, architecture,
// resource id and publisher id joined by "_"): the family "OpenAI.Codex_2p2nqsd0c76g0" in any
// letter case, no resource id, the architecture "x64" or "arm64", a valid MSIX version. On equal
// versions the earlier name wins; an empty record when none qualifies.
ChatGPTPackage newestChatGPTPackage(const std::vector<std::string>& fullNames);

// The full name of the staged package of `version` for the registered package's architecture:
// "OpenAI.Codex_<version>_<architecture>__2p2nqsd0c76g0"; "" when the version is not valid or
// no package is registered.
std::string chatGPTStagedName(std::string_view version, const ChatGPTPackage& registered);

// The PowerShell command that registers the staged package `fullName`, shutting the running
// application down when `force` is set. The name must be exactly a ChatGPT package full name
// as Windows writes it (name "OpenAI.Codex", a valid MSIX version, "x64" or "arm64", no resource
// id, publisher id "2p2nqsd0c76g0"); anything else is refused, never quoted into the command.
core::Result<std::string> chatGPTRegisterCommand(std::string_view fullName, bool force);

// What a failed registration means, from its combined output, in this order: the context ended
// (its error); the package is in use, code 0x80073D02 in any letter case
// (errDesktopStillRunning); the first code "0x" + eight hexadecimal digits is 0x80070005
// (errChatGPTRegisterDenied) or another code ("Windows 未能注册 ChatGPT 暂存包（<code>）");
// else "无法执行 ChatGPT 暂存包注册（<run error>）".
core::Error chatGPTRegisterFailure(const core::Context& ctx, std::string_view output,
                                   const core::Error& runError);

// What the package rules ask of the system's packaged applications.
struct PackageSystem {
  // The current user's registered package full names, in the order the system lists them.
  std::function<std::vector<std::string>()> registeredPackages;
  // The install folder Windows knows for a package full name, "" when none.
  std::function<std::string(std::string_view fullName)> stagedPackagePath;
  // The Windows system folder.
  std::function<core::Result<std::filesystem::path>()> systemFolder;
};

// A system without packaged applications (every system but Windows): nothing registered, no
// install folder, no system folder.
PackageSystem NoPackageSystem();

class ChatGPTPackages {
 public:
  ChatGPTPackages(PackageSystem system, proc::Tools& tools, core::Clock& clock);

  // The newest registered ChatGPT package of the current user.
  ChatGPTPackage RegisteredPackage() const;
  // Its version, "" when none is registered.
  std::string CodexDesktopVersion() const;
  // Its install folder, "" when not known.
  std::string RegisteredPackageRoot() const;
  // The install folder of a package full name, "" for an empty name or when not known.
  std::string appxPackagePath(std::string_view fullName) const;
  // The full name of a staged package of `version` that Windows knows an install folder for,
  // else "".
  std::string StagedPackage(std::string_view version) const;
  // Registers the staged package of `version` (nothing to do when there is none) through the
  // system PowerShell, for at most 120 s; exit code 0 is success whatever the output says.
  core::Status RegisterStagedPackage(const core::Context& ctx, std::string_view version,
                                     bool force) const;

 private:
  PackageSystem system_;
  proc::Tools* tools_;
  core::Clock* clock_;
};

// The ChatGPT packages of this machine, over the process-wide tools and the system clock.
const ChatGPTPackages& SystemChatGPTPackages();

}  // namespace quorvex::agents
