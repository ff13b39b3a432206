// The desktop shell of the Windows build, which has no web view yet: Run keeps the one instance
// of the session, confirms the start as the page would once it showed its first screen, and
// shows the notice in place of the window (shell/windowless.h). There is no page to ask the
// services for anything, so what the services ask of the window fails or does nothing.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "json/decode.h"
#include "platform/notice.h"
#include "platform/single_instance.h"
#include "shell/desktop_shell.h"
#include "shell/windowless.h"

namespace quorvex::shell {
namespace {

const core::Error kNoWindow("this build of the program has no window");

// Whether the Updates service says this start follows a failed update.
bool RolledBack(const services::Registry& registry) {
  auto status =
      registry.Call(core::Context::Background(), services::CallName("Updates", "Status"), "[]");
  if (!status) return false;
  auto decoded = json::Decode(*status);
  return decoded && decoded->BoolOr("rolledBack");
}

}  // namespace

struct DesktopShell::Impl {
  DesktopOptions options;
  std::mutex mu;
  Windowless* running = nullptr;  // while Run shows its notice
  bool quit = false;              // Quit came before Run
};

DesktopShell::DesktopShell(DesktopOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

DesktopShell::~DesktopShell() = default;

// Nothing of the process depends on the environment here: there is no web view to draw.
void DesktopShell::PrepareProcess() {}

int DesktopShell::Run(const services::Registry& registry, int argc, char** argv) {
  Impl& d = *impl_;
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  Windowless windowless(d.options.appID, d.options.title, platform::SystemSingleInstance(),
                        platform::SystemNotice());
  {
    std::lock_guard lock(d.mu);
    if (d.quit) return 0;
    d.running = &windowless;
  }
  alive_ = true;
  const WindowlessStart start{
      // The helper of an update waits for this; what went wrong here is the helper's to judge
      // (it starts the old version again when no confirmation comes).
      .confirm =
          [&registry] {
            (void)registry.Call(core::Context::Background(), services::CallName("Updates", "Ready"),
                                "[]");
          },
      .rolledBack = RolledBack(registry),
  };
  const int status = windowless.Run(args, start);
  alive_ = false;
  std::lock_guard lock(d.mu);
  d.running = nullptr;
  return status;
}

core::Status DesktopShell::OpenURL(std::string_view) { return std::unexpected(kNoWindow); }

core::Status DesktopShell::WriteClipboard(std::string_view) { return std::unexpected(kNoWindow); }

void DesktopShell::SetWindowTitle(std::string_view) {}

void DesktopShell::Emit(std::string_view, std::string_view) {}

core::Result<std::string> DesktopShell::ChooseFolder(std::string_view, std::string_view) {
  return std::unexpected(kNoWindow);
}

void DesktopShell::Quit() {
  std::lock_guard lock(impl_->mu);
  impl_->quit = true;
  if (impl_->running) impl_->running->Quit();
}

}  // namespace quorvex::shell
