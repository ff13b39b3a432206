/*
 * Opens the program's top-level window and hosts the web view inside it. Create registers the
 * window class once and makes the profile folder private. It then creates the window with its Impl
 * as the creation parameter, so the procedure can find it, and sizes the window for its monitor's
 * dpi. Last it builds the Bridge and starts the WebViewHost, whose events call back into that
 * Impl. Work from other threads goes through Post: jobs queue under a mutex and run on the
 * window's thread when kRunJobs arrives. The bridge's wake-ups fold into one queued Drain that
 * forwards its messages to the host. OpenProgramWindow first puts the carried loader in place and
 * loads it, then hands that path to Create.
 */
#include "shell/webview2_window.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "appdata/appdata.h"
#include "platform/icon.h"
#include "platform/utf16.h"
#include "shell/bridge.h"
#include "shell/scheme.h"
#include "shell/webview2_loader.h"

namespace quorvex::shell {
namespace {

// Shared by OuterSize and CreateWindowExW, so the computed outer size matches the frame the window
// really has.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// Runs the jobs handed to Post.
constexpr UINT kRunJobs = WM_APP + 1;
// The page's context menu and developer tools, only in a build with assertions.
#ifdef NDEBUG
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;
#endif

// The outer size of a window whose client area is `width` x `height` at 96 dpi, at `dpi`.
SIZE OuterSize(int width, int height, UINT dpi) {
  // For example, 1240 x 800 at 144 dpi becomes a 1860 x 1200 client area, which
  // AdjustWindowRectExForDpi then widens by the frame at that dpi, with no menu and no extended
  // style as in CreateWindowExW.
  RECT r{0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&r, kStyle, FALSE, 0, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

// State shared by the window procedure, the public methods and the host's event callbacks, which
// hold a reference to it; it lives as long as its WebViewWindow.
struct WebViewWindow::Impl {
  WebViewWindowOptions options;
  HWND window = nullptr;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<WebViewHost> host;
  // The mutex guards only the job queue; the flag is atomic so that Wake may run on any thread
  // without the lock.
  std::mutex mu;
  std::deque<std::function<void()>> jobs;
  std::atomic<bool> drainQueued{false};

  // Callable from any thread. The job is queued before the message is posted, so the handler finds
  // it; one kRunJobs may run several jobs, and later messages then find the queue empty.
  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(mu);
      jobs.push_back(std::move(job));
    }
    ::PostMessageW(window, kRunJobs, 0, 0);
  }

  // Swapping the queue out under the lock and running it without the lock lets a job Post more
  // jobs without deadlock; those run at the next kRunJobs.
  void RunJobs() {
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard lock(mu);
      taken.swap(jobs);
    }
    for (auto& job : taken) job();
  }

  // The flag is cleared before draining, so a Wake that arrives during the drain queues another
  // Drain and its messages are not left behind.
  void Drain() {
    drainQueued = false;
    if (!bridge || !host) return;
    for (const std::string& message : bridge->Drain()) host->Post(message);
  }

  // exchange returns the earlier value, so only the first Wake since the last Drain queues a job:
  // ten answers finishing together cost one Drain.
  void Wake() {
    if (drainQueued.exchange(true)) return;
    Post([this] { Drain(); });
  }

  void FitView() {
    if (!host) return;
    RECT client{};
    ::GetClientRect(window, &client);
    host->SetBounds(client);
  }

  LRESULT Handle(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
      case kRunJobs:
        RunJobs();
        return 0;
      // Minimizing hides the view and keeps its old bounds; any other size shows it and fits it to
      // the client area.
      case WM_SIZE:
        if (host) host->SetVisible(wp != SIZE_MINIMIZED);
        if (wp != SIZE_MINIMIZED) FitView();
        return 0;
      case WM_SHOWWINDOW:
        // A window shown while minimized keeps its view hidden.
        if (host) host->SetVisible(wp != FALSE && !::IsIconic(window));
        break;
      case WM_MOVE:
        if (host) host->ParentMoved();
        break;
      // The options' least client size turned into an outer size at the window's current dpi.
      case WM_GETMINMAXINFO: {
        const SIZE least =
            OuterSize(options.minWidth, options.minHeight, ::GetDpiForWindow(window));
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = {least.cx, least.cy};
        return 0;
      }
      // Taking the suggested rectangle rescales the window for its new monitor; the WM_SIZE this
      // causes refits the view.
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lp);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_CLOSE:
        // Closing only hides: the program keeps running in the tray.
        ::ShowWindow(window, SW_HIDE);
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(window, message, wp, lp);
  }

  // WM_NCCREATE carries the Impl that Create passed. Messages before it, and any after the
  // destructor clears the slot, find no Impl and get the default handling.
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
      self->window = hwnd;
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->Handle(message, wp, lp) : ::DefWindowProcW(hwnd, message, wp, lp);
  }
};

WebViewWindow::WebViewWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebViewWindow::~WebViewWindow() {
  Impl& d = *impl_;
  // The bridge first: it waits for the page's calls, whose answers would go to the view.
  d.bridge.reset();
  // The host goes before the window it lives in. Clearing the slot keeps the messages sent during
  // DestroyWindow away from Handle.
  d.host.reset();
  ::SetWindowLongPtrW(d.window, GWLP_USERDATA, 0);
  ::DestroyWindow(d.window);
}

core::Result<std::unique_ptr<WebViewWindow>> WebViewWindow::Create(
    WebViewWindowOptions options, const services::Registry& registry, services::Shell& shell) {
  // Sharp on every monitor: the window is told when its monitor's scale changes. A process that
  // chose its awareness already keeps it.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  // Registered once per process with the first call's module; the atom, or its failure, is kept
  // for every later call.
  static const ATOM registered = [module] {
    WNDCLASSEXW kind{.cbSize = sizeof(WNDCLASSEXW)};
    kind.lpfnWndProc = Impl::Procedure;
    kind.hInstance = module;
    kind.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The program's mark, big for the taskbar and Alt+Tab, small for the title bar.
    kind.hIcon = platform::windows::ProgramIcon(::GetSystemMetrics(SM_CXICON),
                                                ::GetSystemMetrics(SM_CYICON));
    kind.hIconSm = platform::windows::ProgramIcon(::GetSystemMetrics(SM_CXSMICON),
                                                  ::GetSystemMetrics(SM_CYSMICON));
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    kind.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&kind);
  }();
  if (!registered) {
    return std::unexpected(core::Errorf("register the window class: %s",
                                        platform::windows::SystemMessage(::GetLastError())));
  }

  // The runtime's profile is the user's private data like the rest of the data folder.
  if (auto made = appdata::MakePrivateDir(options.host.userData); !made) {
    return std::unexpected(made.error());
  }
  auto impl = std::make_unique<Impl>();
  Impl& d = *impl;
  d.options = std::move(options);
  // The origin and script are always set here, whatever the caller passed.
  d.options.host.origin = std::string(kWebOrigin);
  d.options.host.script = kBridgeScript;
  const std::wstring title = platform::windows::Wide(d.options.title);
  if (!::CreateWindowExW(0, kWindowClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module, &d)) {
    return std::unexpected(
        core::Errorf("create the window: %s", platform::windows::SystemMessage(::GetLastError())));
  }
  // From here `made` owns the Impl, so an early return below destroys the window through the
  // destructor.
  std::unique_ptr<WebViewWindow> made(new WebViewWindow(std::move(impl)));
  const SIZE size = OuterSize(d.options.width, d.options.height, ::GetDpiForWindow(d.window));
  ::SetWindowPos(d.window, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // The bridge's wake-up goes to Wake, so answers finished on other threads reach the page through
  // Drain on the window's thread.
  d.bridge = std::make_unique<Bridge>(
      registry, shell, [&d] { d.Wake(); }, core::SystemRandom(), d.options.host.origin);
  // Each callback holds `d` by reference; the host that calls them is reset in the destructor
  // before the Impl goes.
  WebViewHostEvents events{
      .ready =
          [&d] {
            if (d.options.events.ready) d.options.events.ready();
          },
      .failed =
          [&d](const core::Error& error) {
            if (d.options.events.failed) d.options.events.failed(error);
          },
      .title =
          [&d](std::string_view text) {
            ::SetWindowTextW(d.window, platform::windows::Wide(text).c_str());
          },
      .newWindow =
          [&d](std::string_view uri) {
            if (d.options.openExternal) d.options.openExternal(uri);
          },
      .loading = [&d] { d.bridge->Reset(); },
      // Refusals are the page's own fault; the bridge tells the page when it can.
      .message = [&d](std::string_view source,
                      std::string_view text) { (void)d.bridge->Receive(source, text); },
  };
  // The host did not exist yet when SetWindowPos sent WM_SIZE, so its first bounds are set by hand
  // once it starts.
  RECT client{};
  ::GetClientRect(d.window, &client);
  auto host = WebViewHost::Start(d.window, d.options.host, std::move(events));
  if (!host) return std::unexpected(host.error());
  d.host = std::move(*host);
  d.host->SetBounds(client);
  return made;
}

HWND WebViewWindow::Handle() const { return impl_->window; }

void WebViewWindow::Show() {
  HWND window = impl_->window;
  // SW_SHOW alone leaves a minimized window minimized, so it is restored first.
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
}

void WebViewWindow::SetTitle(std::string_view title) {
  ::SetWindowTextW(impl_->window, platform::windows::Wide(title).c_str());
}

void WebViewWindow::Post(std::function<void()> job) { impl_->Post(std::move(job)); }

void WebViewWindow::Emit(std::string_view name, std::string_view dataJSON) {
  if (impl_->bridge) impl_->bridge->Emit(name, dataJSON);
}

core::Result<std::unique_ptr<WebViewWindow>> OpenProgramWindow(const DesktopOptions& desktop,
                                                               const services::Registry& registry,
                                                               services::Shell& shell,
                                                               PageWindowEvents events) {
  // The loader the program carries, in the program's private folder of this computer beside the
  // profile; loaded there once checked, so the host's load of that path gets that module.
  auto loader = LoadLoader(desktop.local, CarriedLoader(), CarriedLoaderSha256());
  // The loader's error is passed on unchanged, so a caller can still find a FileInUse in it.
  if (!loader) return std::unexpected(loader.error());
  WebViewWindowOptions options{
      .title = desktop.title,
      .width = desktop.width,
      .height = desktop.height,
      .minWidth = desktop.minWidth,
      .minHeight = desktop.minHeight,
      .host = {.loader = *loader,
               .userData = desktop.local / "webview",
               .tree = desktop.tree,
               .developerTools = kDeveloperTools},
      .openExternal = [&shell](std::string_view uri) { (void)services::OpenBrowser(shell, uri); },
      .events = std::move(events),
  };
  return WebViewWindow::Create(std::move(options), registry, shell);
}

}  // namespace quorvex::shell
