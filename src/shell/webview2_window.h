// The program's window on Windows: a top-level window that the WebView2 host fills, with the
// page's bridge to the services. It opens at 1240 x 800 and never gets smaller than 880 x 600
// (both in pixels at 96 dpi, scaled to the monitor's), takes its title from the page, and hides
// when closed (the program goes on in the tray). Made, used and destroyed on one thread, which
// pumps its messages; Post and Emit may be called from any thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "services/registry.h"
#include "services/shell.h"
#include "shell/desktop_shell.h"
#include "shell/page_window.h"
#include "shell/webview2_host.h"

namespace quorvex::shell {

// The window's class, by which a test finds it.
inline constexpr wchar_t kWindowClass[] = L"QuorvexToolkitWindow";

struct WebViewWindowOptions {
  std::string title;
  int width = 1240, height = 800;
  int minWidth = 880, minHeight = 600;
  WebViewHostOptions host;  // its origin and script are set here: the bridge's
  // Where the page's new windows go (the default browser).
  std::function<void(std::string_view uri)> openExternal;
  // The web view came (ready), or creating it failed after the window was made (failed: the
  // caller falls back).
  PageWindowEvents events;
};

class WebViewWindow final : public PageWindow {
 public:
  // Makes the window, hidden, and starts the web view in it. Fails when the web view cannot be
  // had (no loader, no runtime): the window is gone again then.
  static core::Result<std::unique_ptr<WebViewWindow>> Create(WebViewWindowOptions options,
                                                             const services::Registry& registry,
                                                             services::Shell& shell);
  ~WebViewWindow() override;
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  HWND Handle() const;
  void Show() override;
  void SetTitle(std::string_view title) override;
  // Runs `job` on the window's thread, from its message loop.
  void Post(std::function<void()> job);
  void Emit(std::string_view name, std::string_view dataJSON) override;

  struct Impl;

 private:
  explicit WebViewWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The program's window from the shell's options: the loader the program carries, the profile
// in the folder "webview" of `desktop.local` (its caches are large and of this computer only,
// never for a roaming profile), new windows opened through `shell`, developer
// tools only in a build with assertions. An error means no web view: the shell takes the
// browser instead, and so it does when `events.failed` is called later (from the window's
// thread; the window is to be destroyed after that call has returned).
core::Result<std::unique_ptr<WebViewWindow>> OpenProgramWindow(const DesktopOptions& desktop,
                                                               const services::Registry& registry,
                                                               services::Shell& shell,
                                                               PageWindowEvents events);

}  // namespace quorvex::shell
