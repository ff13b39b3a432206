// Upgrading the ChatGPT desktop application (the desktop side of "codex", a Windows package) to a
// target version: closed first, then upgraded through WinGet or by registering the package
// Windows has already staged, and confirmed only once Windows reports the target version.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/chatgpt_package.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "install/plans.h"
#include "proc/proc.h"

namespace quorvex::install {

// What the caller does while the upgrade runs.
struct ChatGPTCaller {
  // Closes the application (terminated with `force`); its failure is passed on as it is.
  std::function<core::Status(const core::Context&, bool force)> prepare;
  std::function<core::Status(const core::Context&, const std::vector<Step>&)> run;
  // Sends a progress line to the page.
  std::function<void(std::string)> line;
};

// What the upgrade asks of the machine, and of its caller.
struct ChatGPTDesktop {
  // The registered version; "" when none.
  std::function<std::string()> version;
  // The full name of the package of exactly `target` that Windows holds staged; "" when none.
  std::function<std::string(std::string_view target)> staged;
  // The upgrade's steps from the registered version; none without one.
  std::function<std::vector<Step>(std::string_view registered)> steps;
  // Registers the staged package of `target`.
  std::function<core::Status(const core::Context&, std::string_view target, bool force)>
      registerStaged;
  ChatGPTCaller caller;
  core::Clock& clock;
};

// The machine over the registered ChatGPT packages: their version, staged packages and
// registration, and WinGet's upgrade from the registered version, looked up in `tools` (which
// must outlive it).
ChatGPTDesktop ChatGPTMachine(agents::ChatGPTPackages packages, proc::Tools& tools,
                              core::Clock& clock, ChatGPTCaller caller);

// "无效的 ChatGPT 桌面版升级目标": the target is no desktop version of three or four numeric parts,
// or the client comes without the ChatGPT desktop application. Compared by identity.
extern const core::Error ErrInvalidChatGPTTarget;
// "chatgpt_registration_pending": the package registered, but Windows did not report the target
// within the wait. Compared by identity.
extern const core::Error errChatGPTRegistrationPending;
// "chatgpt_desktop_in_use": the application stayed open, so its package could not be registered.
extern const core::Error errChatGPTDesktopInUse;

// The steps an upgrade to `target` would try: the registration of a staged package of the target
// (shown only; the upgrade registers it itself), else the upgrade's steps from the registered
// version.
std::vector<Step> ChatGPTDesktopPlan(const ChatGPTDesktop& m, std::string_view target);

// The version Windows reports at the end. The target must be a desktop version of three or four
// numeric parts (else ErrInvalidChatGPTTarget); a target already reached runs nothing. A
// cancellation ends it with the context's error.
core::Result<std::string> UpgradeChatGPTDesktop(const core::Context& ctx, const ChatGPTDesktop& m,
                                                std::string_view target, bool force);

}  // namespace quorvex::install
