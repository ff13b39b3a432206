// The Windows program's shell: its tray icon with the hidden window behind it, one instance per
// sign-in session, and its page in a window of its own (shell/page_window.h) or, where none can
// be had, in the user's default browser (shell/browser_page.h).
//
// With the window, a click on the tray icon, the tray's "打开工具箱" and a later start show it
// and give it the focus; closing it hides it. Without one (no web view on this system, or it
// failed to start, also after the window was made) the page is served on 127.0.0.1 and the
// browser opens it at start and again on each of those (a browser tab cannot be brought
// forward from outside, so the browser gets a new address, whose page says so when the first
// one is still open); the user is told why, once (a file of the window's that another program
// holds at every start that finds it so). "退出工具箱" ends the program.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/loopback.h"
#include "platform/notice.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "services/registry.h"
#include "services/shell.h"
#include "shell/browser_page.h"
#include "shell/page_window.h"

namespace quorvex::shell {

// What the tray's shell runs on; each must outlive the shell.
struct TrayParts {
  platform::SingleInstance& instances;
  platform::Tray& tray;
  platform::Shell& opener;   // hands the page's address to the default browser
  platform::Notice& notice;  // what cannot start, and why the page is in the browser
  platform::Loopback& loopback;
};

// Makes the program's window on the calling thread, which then runs the tray; an error means
// no window.
using MakePageWindow =
    std::function<core::Result<std::unique_ptr<PageWindow>>(PageWindowEvents events)>;

struct TrayStart {
  std::span<const std::string> args;  // without the program name, for a running instance
  const services::Registry* registry = nullptr;
  services::Shell* services = nullptr;  // what the page's clipboard requests go to
  BrowserPageOptions page;
  // The window, tried first; empty for the browser alone.
  MakePageWindow window;
  // Where the program keeps that it told the user why its page is in the browser, so that it
  // says so once rather than at every start; gone again once a window showed the page.
  std::filesystem::path toldFile;
  // Confirms this start to an update helper waiting for it, on the browser's road only, once the
  // page the browser was given has connected (called on a thread of the page's server). The
  // window's page confirms by itself once it has shown its first screen, through the services.
  std::function<void()> confirm;
  // Lets go of what holds the page's calls outside the page (the dialogs they opened), on the
  // tray's thread before the window or the browser's page goes, since either waits for its calls.
  std::function<void()> release;
};

class TrayShell {
 public:
  TrayShell(std::string appID, std::string title, TrayParts parts);

  // The shell, until Quit or the tray's quit: the process's exit status. A later start hands
  // `start.args` to the running instance and returns 0. What keeps the first start from
  // running (the lock refused, no loopback port for the browser's page) is shown in the notice,
  // status 1.
  int Run(const TrayStart& start);
  // Shows the window, or opens the page in the browser (again), on the tray's thread; a failure
  // is shown in the notice.
  void Open();
  // Queues an event for the page; nothing while no page is shown.
  void Emit(std::string_view name, std::string_view dataJSON);
  // Sets the window's title (the browser shows the page's own); callable from any thread.
  void SetTitle(std::string_view title);
  // Ends Run; callable from any thread, before Run too.
  void Quit();

 private:
  int Fail(std::string_view detail);
  void OpenWindow();
  // The browser's road from now on; the user is told `why` there is no window, if there was to
  // be one.
  void UseBrowser(const std::optional<core::Error>& why);
  void Tell(const core::Error& why);
  void Release();
  void OpenPage();

  std::string appID_;
  std::string title_;
  TrayParts parts_;
  const TrayStart* start_ = nullptr;  // while Run runs
  bool failed_ = false;               // the browser's page could not be served
  std::mutex mu_;
  std::unique_ptr<PageWindow> window_;
  std::unique_ptr<BrowserPage> page_;
};

// The tray's texts.
inline constexpr std::string_view kOpenLabel = "打开工具箱";
inline constexpr std::string_view kQuitLabel = "退出工具箱";

}  // namespace quorvex::shell
