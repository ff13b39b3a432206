/*
 * Drives a ChatGPT desktop upgrade through the callbacks of a ChatGPTDesktop. It validates the
 * target, closes the application via caller.prepare, and then either runs the upgrade steps or
 * registers a staged package. It then polls the registered version until it reaches the target.
 * The version is reread after each action because closing, running or registering may already have
 * reached the target, and a reached version outweighs that action's error. ChatGPTMachine binds
 * the callbacks to the real packages and tools.
 */
#include "install/chatgpt_upgrade.h"

#include <chrono>
#include <utility>

#include "agents/agent.h"
#include "agents/chatgpt_package.h"
#include "versions/checker.h"

namespace quorvex::install {

const core::Error errChatGPTRegistrationPending("chatgpt_registration_pending");
const core::Error errChatGPTDesktopInUse("chatgpt_desktop_in_use");
const core::Error ErrInvalidChatGPTTarget("无效的 ChatGPT 桌面版升级目标");

namespace {

using namespace std::chrono_literals;

// An empty version, meaning nothing is registered, never counts as reached.
bool Reached(std::string_view version, std::string_view target) {
  return !version.empty() && versions::DesktopVersionAtLeast(version, target);
}

// Polls every 250 ms for at most 15 s until Windows reports the target; the version read last
// decides.
core::Result<std::string> Verify(const core::Context& ctx, const ChatGPTDesktop& m,
                                 std::string_view target) {
  m.caller.line("正在核对 Windows 注册的 ChatGPT 桌面版版本…");
  // The 15 s bound is a child context, and the caller's ctx is checked separately after the loop.
  // A timeout therefore yields errChatGPTRegistrationPending, while a cancellation yields ctx's
  // error. At 250 ms per step, the loop makes about 60 rereads.
  auto [wait, stop] = core::Context::WithTimeout(ctx, m.clock, 15s);
  std::string last = m.version();
  while (!Reached(last, target) && !wait.Done()) {
    (void)core::Sleep(wait, m.clock, 250ms);  // ends early only when the wait does
    last = m.version();
  }
  // Releases the child context's timer.
  stop();
  if (auto err = ctx.Err()) return std::unexpected(*err);
  if (Reached(last, target)) return last;
  return std::unexpected(errChatGPTRegistrationPending);
}

// One registration: the version reached, "" when it registered without reaching it yet.
core::Result<std::string> Register(const core::Context& ctx, const ChatGPTDesktop& m,
                                   std::string_view target, bool force) {
  // The version is read even when registration failed, so a registration that reports an error but
  // leaves the target registered still succeeds.
  auto registered = m.registerStaged(ctx, target, force);
  if (std::string version = m.version(); Reached(version, target)) return version;
  // "" tells CompleteRegistration to wait for the version in Verify.
  if (!registered) return std::unexpected(registered.error());
  return std::string();
}

// Registers the staged package; Windows' access-denied answer is tried once more, unforced.
core::Result<std::string> CompleteRegistration(const core::Context& ctx, const ChatGPTDesktop& m,
                                               std::string_view target, bool force) {
  m.caller.line("正在注册 Windows 已暂存的 ChatGPT 更新…");
  auto done = Register(ctx, m, target, force);
  // Only errChatGPTRegisterDenied earns a retry, and the retry is always unforced: a forced
  // attempt denied once is repeated as registerStaged(target, false).
  if (!done && done.error().Is(agents::errChatGPTRegisterDenied)) {
    // If the context was canceled by now, its error replaces the denial and no retry is made.
    if (auto err = ctx.Err()) {
      done = std::unexpected(*err);
    } else {
      m.caller.line("Windows 返回 0x80070005，正在重新注册已暂存的 ChatGPT 更新…");
      done = Register(ctx, m, target, false);
    }
  }
  if (done && !done->empty()) return done;
  if (!done) {
    // errDesktopStillRunning from either attempt is reported as errChatGPTDesktopInUse.
    if (done.error().Is(agents::errDesktopStillRunning)) {
      return std::unexpected(errChatGPTDesktopInUse);
    }
    return std::unexpected(done.error());
  }
  return Verify(ctx, m, target);
}

}  // namespace

ChatGPTDesktop ChatGPTMachine(agents::ChatGPTPackages packages, proc::Tools& tools,
                              core::Clock& clock, ChatGPTCaller caller) {
  // Each lambda gets its own copy of `packages`, while `tools` is captured by reference, which is
  // why it must outlive the machine.
  return {.version = [packages] { return packages.CodexDesktopVersion(); },
          .staged = [packages](std::string_view v) { return packages.ChatGPTStagedPackage(v); },
          .steps = [&tools](std::string_view v) { return ChatGPTDesktopUpgradePlan(v, tools); },
          .registerStaged =
              [packages](const core::Context& ctx, std::string_view v, bool force) {
                return packages.RegisterChatGPTStagedPackage(ctx, v, force);
              },
          .caller = std::move(caller),
          .clock = clock};
}

std::vector<Step> ChatGPTDesktopPlan(const ChatGPTDesktop& m, std::string_view target) {
  if (const std::string staged = m.staged(target); !staged.empty()) {
    // Program and Args are empty, so this step only displays the command. The upgrade registers
    // through registerStaged instead of running it.
    return {{.Label = "注册 Windows 已暂存的 ChatGPT 更新",
             .Display = "Add-AppxPackage -Register -MainPackage " + staged,
             .Program = {},
             .Args = {}}};
  }
  return m.steps(m.version());
}

core::Result<std::string> UpgradeChatGPTDesktop(const core::Context& ctx, const ChatGPTDesktop& m,
                                                std::string_view target, bool force) {
  // Only a version of three or four numeric parts is at least itself.
  if (!versions::DesktopVersionAtLeast(target, target)) {
    return std::unexpected(ErrInvalidChatGPTTarget);
  }
  std::string registered = m.version();
  if (Reached(registered, target)) return registered;
  const std::vector<Step> steps = m.steps(registered);
  // Decided before closing, so with neither route the application is left open.
  if (steps.empty() && m.staged(target).empty()) {
    return std::unexpected(core::Error("找不到可用的 ChatGPT 桌面版升级方式"));
  }
  if (auto closed = m.caller.prepare(ctx, force); !closed) return std::unexpected(closed.error());
  // Reread after closing. If the target is reached by now, the upgrade returns without running or
  // registering anything.
  if (registered = m.version(); Reached(registered, target)) return registered;
  // The staged package is checked again after closing; one for the target skips the steps
  // entirely.
  if (m.staged(target).empty()) {
    // The run's error is held until the context, the version and the staged package have been
    // checked again.
    auto ran = m.caller.run(ctx, steps);
    if (auto err = ctx.Err()) return std::unexpected(*err);
    if (registered = m.version(); Reached(registered, target)) return registered;
    // The steps may leave a staged package behind. Registration then continues even if the run
    // reported an error.
    if (m.staged(target).empty()) {
      if (!ran) return std::unexpected(ran.error());
      // The run finished without error, but Windows does not report the target yet, so the version
      // is polled.
      return Verify(ctx, m, target);
    }
  }
  return CompleteRegistration(ctx, m, target, force);
}

}  // namespace quorvex::install
