// The desktop shell of the Windows build: the tray's shell of shell/tray_shell.h, whose window
// hosts the page in WebView2 (shell/webview2_window.h) where the system has the runtime, and
// whose page the user's default browser shows where it has not. What the services ask of the
// window is carried out by the system (the browser, the clipboard, the folder picker), by the
// window, or in the browser by the page itself.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "core/context.h"
#include "json/decode.h"
#include "platform/clipboard.h"
#include "platform/folder_dialog.h"
#include "platform/loopback.h"
#include "platform/notice.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "shell/desktop_shell.h"
#include "shell/tray_shell.h"
#include "shell/webview2_window.h"

namespace quorvex::shell {

struct DesktopShell::Impl {
  explicit Impl(DesktopOptions o)
      : options(std::move(o)),
        tray(options.appID, options.title,
             {.instances = platform::SystemSingleInstance(),
              .tray = platform::SystemTray(),
              .opener = platform::SystemShell(),
              .notice = platform::SystemNotice(),
              .loopback = platform::SystemLoopback()}) {}

  DesktopOptions options;
  TrayShell tray;
  // The program's window while it is made, for the dialogs it owns; its handle outlives it
  // harmlessly, since the system answers for a destroyed window as for none.
  std::atomic<HWND> window{nullptr};
};

DesktopShell::DesktopShell(DesktopOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

DesktopShell::~DesktopShell() = default;

// Nothing of the process depends on the environment here: the web view's runtime is a process
// of its own.
void DesktopShell::PrepareProcess() {}

void DesktopShell::ShowStartFailure(std::string_view title, std::string_view message) {
  platform::SystemNotice().Show(title, message, platform::NoticeKind::kError);
}

int DesktopShell::Run(const services::Registry& registry, int argc, char** argv) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  alive_ = true;
  const DesktopOptions& options = impl_->options;
  const int status = impl_->tray.Run({
      .args = args,
      .registry = &registry,
      .services = this,
      .page = {.tree = options.tree, .settingsFile = options.storage / "page-settings.json"},
      .window = [&](PageWindowEvents events) -> core::Result<std::unique_ptr<PageWindow>> {
        auto made = OpenProgramWindow(options, registry, *this, std::move(events));
        if (!made) return std::unexpected(made.error());
        impl_->window = (*made)->Handle();
        return std::unique_ptr<PageWindow>(*std::move(made));
      },
      .toldFile = options.storage / "browser-instead-of-window",
      // The helper of an update waits for this on the browser's road (the window's page asks
      // for it itself); what went wrong here is the helper's to judge (it starts the old version
      // again when no confirmation comes).
      .confirm =
          [&registry] {
            (void)registry.Call(core::Context::Background(), services::CallName("Updates", "Ready"),
                                "[]");
          },
      .release = [] { platform::windows::CloseFolderDialogs(); },
  });
  alive_ = false;
  impl_->window = nullptr;
  return status;
}

core::Status DesktopShell::OpenURL(std::string_view url) {
  // Only web addresses: the services open the relay's pages, never files or other programs.
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return std::unexpected(core::Errorf("open %q: not a web address", url));
  }
  return platform::SystemShell().Execute(core::Context::Background(), url);
}

core::Status DesktopShell::WriteClipboard(std::string_view text) {
  if (!Exists()) return std::unexpected(core::Error("application not running"));
  return platform::SystemClipboard().Write(text);
}

// In the browser, the page shows its own title.
void DesktopShell::SetWindowTitle(std::string_view title) { impl_->tray.SetTitle(title); }

void DesktopShell::Emit(std::string_view name, std::string_view dataJSON) {
  impl_->tray.Emit(name, dataJSON);
}

// Over the program's window while it shows; on the browser's road (or with the window hidden)
// a dialog of its own, since a browser's tab cannot own one.
core::Result<std::string> DesktopShell::ChooseFolder(std::string_view initial,
                                                     std::string_view title) {
  if (!Exists()) return std::unexpected(core::Error("no app"));
  return platform::windows::ChooseFolder(impl_->window.load(), initial, title);
}

void DesktopShell::Quit() { impl_->tray.Quit(); }

}  // namespace quorvex::shell
