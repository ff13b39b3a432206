// The ChatGPT desktop application is a packaged (MSIX) application registered per user. These
// lookups find the newest registered package, its version and install folder, and complete an
// upgrade by registering a staged (downloaded but not yet registered) newer version. Lookups
// never fail: where the system cannot tell, the answer is empty. The registration runs the
// system's own PowerShell by its full path, never one found on PATH, with a package full name
// that has been checked to be exactly a ChatGPT package name, so no name can change the command.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "platform/packages.h"

namespace quorvex::proc {
class Tools;
}

namespace quorvex::agents {

// "Windows 未能注册 ChatGPT 暂存包（0x80070005）": Windows refused the registration; the services
// try once more without force.
extern const core::Error errChatGPTRegisterDenied;

// The ChatGPT package family and the architectures it ships for.
inline constexpr std::string_view kChatGPTFamily = "OpenAI.Codex_2p2nqsd0c76g0";

class ChatGPTPackages {
 public:
  // `systemFolder` is the Windows system folder, empty where there is none.
  ChatGPTPackages(const platform::Packages& packages, std::filesystem::path systemFolder,
                  proc::Tools& tools, core::Clock& clock);

  // The newest registered ChatGPT package of the current user.
  std::optional<platform::RegisteredPackage> chatGPTRegisteredPackage() const;
  // Its version, "" when none is registered.
  std::string CodexDesktopVersion() const;
  // Its install folder, "" when not known.
  std::string chatGPTRegisteredPackageRoot() const;
  // The install folder of a package full name, "" for an empty name or when not known.
  std::string appxPackagePath(std::string_view fullName) const;
  // The full name of a staged package of `version` that Windows knows an install folder for,
  // else "".
  std::string ChatGPTStagedPackage(std::string_view version) const;
  // Registers the staged package of `version` (nothing to do when there is none) through the
  // system PowerShell, for at most 120 s; exit code 0 is success whatever the output says.
  core::Status RegisterChatGPTStagedPackage(const core::Context& ctx, std::string_view version,
                                            bool force) const;

 private:
  const platform::Packages* packages_;
  std::filesystem::path systemFolder_;
  proc::Tools* tools_;
  core::Clock* clock_;
};

namespace detail {

// The PowerShell command that registers the staged package `fullName`, shutting the running
// application down when `force` is set. The name must be exactly a ChatGPT package full name
// as Windows writes it (name "OpenAI.Codex", a valid MSIX version, "x64" or "arm64", no resource
// id, publisher id "2p2nqsd0c76g0"); anything else is refused before any command text is built.
// The accepted name is still written as a PowerShell single-quoted string.
core::Result<std::string> chatGPTRegisterCommand(std::string_view fullName, bool force);

// What a failed registration means, from its combined output, in this order: the context ended
// (its error); the package is in use, code 0x80073D02 in any letter case
// (errDesktopStillRunning); the first code "0x" + eight hexadecimal digits is 0x80070005
// (errChatGPTRegisterDenied) or another code ("Windows 未能注册 ChatGPT 暂存包（<code>）");
// else "无法执行 ChatGPT 暂存包注册（<run error>）".
core::Error chatGPTRegisterFailure(const core::Context& ctx, std::string_view output,
                                   const core::Error& runError);

}  // namespace detail
}  // namespace quorvex::agents
