// Restarting, stopping and preparing the upgrade of the two desktop applications that read
// their settings only at start: ChatGPT ("codex") and Claude desktop ("claude-desktop"), and
// restarting the Codex app-server daemon through the Codex command-line tool.
//
// Only the genuine application counts: a process is verified by its executable name and its
// package identity (or, for an unpackaged Claude, its install folder) in the current user's
// session, and verified again through a handle before anything is sent to it, so that a reused
// process id never closes a stranger. A polite stop is never forced. Restart and upgrade
// preparation run one at a time: a second one fails at once instead of waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "desktop/facilities.h"
#include "desktop/lookups.h"
#include "platform/process_table.h"
#include "proc/proc.h"

namespace quorvex::desktop {

// One verified process of a desktop application.
struct DesktopProcess {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;
  std::string image;
  // The application user model id it was verified under; "" for an unpackaged Claude.
  std::string appId;

  bool operator==(const DesktopProcess&) const = default;
};

// What a process was verified as; an empty image when it is not the application.
struct VerifiedProcess {
  std::string image;
  std::string appId;

  bool operator==(const VerifiedProcess&) const = default;
};

// The executable file name of a client's desktop application; "" without desktop control.
std::string DesktopExecutable(std::string_view clientId);

class DesktopControl {
 public:
  // `codexHome` gives the Codex home folder, where the daemon keeps "app-server-daemon".
  DesktopControl(const Facilities& f, platform::ProcessTable& processes, proc::Tools& tools,
                 std::function<std::string()> codexHome);

  // The restart actions available now: "desktop" while the application runs, then for "codex"
  // "daemon" while the daemon runs and the codex tool is found. Never fails.
  std::vector<std::string> RestartOptions(const core::Context& ctx, std::string_view clientId);
  core::Status Restart(const core::Context& ctx, std::string_view clientId,
                       std::string_view action);
  // Closes the application (by force when asked) and its companion service so that it can be
  // replaced; errDesktopStillRunning when it would not close in time.
  core::Status PrepareDesktopUpgrade(const core::Context& ctx, std::string_view clientId,
                                     bool force);

  bool DesktopRunning(const core::Context& ctx, std::string_view clientId);
  core::Result<std::vector<DesktopProcess>> DesktopProcesses(std::string_view clientId);
  // In upgrade mode every process running from the ChatGPT package's folder counts.
  core::Result<std::vector<DesktopProcess>> FindDesktopProcesses(std::string_view clientId,
                                                                 bool upgrade);
  // The genuine application: by its executable's name and package identity (or, unpackaged,
  // its install folder), or, where the system lists installed applications (Linux, which has
  // no package identity), by being the very program of the installation the discovery found.
  VerifiedProcess VerifiedDesktopProcess(platform::OpenProcess& process, std::string_view clientId);
  VerifiedProcess VerifiedChatGPTUpgradeProcess(platform::OpenProcess& process,
                                                const std::string& packageFolder);
  DesktopProbe DesktopProcessProbe(std::string_view clientId);
  DesktopProbe UpgradeProcessProbe(std::string_view clientId);

  // Asks the application's single root process to close and waits up to 8 s; the process that
  // was closed, or an empty one when nothing ran.
  core::Result<DesktopProcess> StopDesktop(const core::Context& ctx, std::string_view clientId);
  core::Status ForceCloseDesktop(const core::Context& ctx, std::string_view clientId);
  core::Status RestartDesktop(const core::Context& ctx, std::string_view clientId);

  // How "daemon.pid" tells its process apart from a later one of the same id: Codex on Windows
  // writes the creation time as a decimal file time in "processStartTime"; on Linux it writes
  // that member as a date for people and "processIdentity" with the boot and the start ticks.
  struct DaemonStart {
    std::optional<std::uint64_t> fileTime;
    std::optional<platform::ProcessStart> identity;
  };

  bool DaemonRunning(const core::Context& ctx);
  // Whether `pid` is still the daemon that recorded `start`: its boot and start ticks when the
  // record has them, else its creation time; a record with neither names no daemon.
  bool CodexDaemonProcess(const core::Context& ctx, std::uint32_t pid, const DaemonStart& start);
  core::Status RestartDaemon(const core::Context& ctx);

 private:
  // The program of the client's installation among the installed applications, links resolved
  // (Claude desktop; ChatGPT has no Linux build); "" when none is found.
  std::filesystem::path InstalledDesktopProgram(std::string_view clientId);

  const Facilities& f_;
  platform::ProcessTable& processes_;
  proc::Tools& tools_;
  std::function<std::string()> codexHome_;
};

}  // namespace quorvex::desktop
