/*
 * Runs a Windows tray icon through a hidden window and a message loop on the thread that calls
 * Run. Run registers the window class, creates the window and stores this object in the window's
 * user data, so that Procedure hands messages to Handle. It then adds the icon and pumps messages
 * until WM_QUIT. Other threads reach the loop only through Post and Quit, which share window_,
 * options_, tasks_ and quit_ under mu_. Shell clicks and menu commands arrive as kTrayNotification
 * and WM_COMMAND, and end in the options' open callback or in the loop's end.
 */
#include "platform/tray.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <shellapi.h>
#include <windowsx.h>

#include <deque>
#include <mutex>
#include <utility>

#include "core/format.h"
#include "platform/icon.h"
#include "platform/windows/text.h"
#include "platform/windows/tray.h"

namespace quorvex::platform {
namespace {

using windows::kTrayNotification;
using windows::kTrayOpenCommand;
using windows::kTrayQuitCommand;
using windows::kTrayWindowClass;

// Runs the tasks posted from other threads.
constexpr UINT kRunTasks = WM_APP + 2;
// Pairs the icon with the window in every Shell_NotifyIconW call; the test helper IconShown uses
// the same id, 1.
constexpr UINT kIconID = 1;

class WindowsTray final : public Tray {
 public:
  core::Status Run(const TrayOptions& options, const std::function<void()>& started) override {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (auto registered = Register(module); !registered) return registered;
    HWND window = ::CreateWindowExW(0, kTrayWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                    nullptr, module, nullptr);
    if (!window) {
      return std::unexpected(
          core::Errorf("make the tray's window: %s", windows::SystemMessage(::GetLastError())));
    }
    {
      std::lock_guard lock(mu_);
      // A Quit that came while window_ was null had nothing to post to, so it is caught here; the
      // exchange also clears the flag so that a later Run starts afresh.
      if (std::exchange(quit_, false)) {
        ::DestroyWindow(window);
        return core::Ok();
      }
      window_ = window;
      options_ = &options;
    }
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // This is 0 when registration fails, and Handle checks for that so that message 0 is never
    // taken for it.
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // At the size the tray draws.
    icon_ = windows::ProgramIcon(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
    AddIcon();
    if (started) started();

    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    RemoveIcon();
    {
      std::lock_guard lock(mu_);
      window_ = nullptr;
      options_ = nullptr;
      // Tasks still queued are dropped unrun; with window_ null, later Post calls return false.
      tasks_.clear();
      quit_ = false;
    }
    ::DestroyWindow(window);
    return core::Ok();
  }

  bool Post(std::function<void()> task) override {
    std::lock_guard lock(mu_);
    if (!window_) return false;
    tasks_.push_back(std::move(task));
    // Each task posts its own kRunTasks, but RunTasks drains the whole queue, so later messages
    // may find it empty.
    return ::PostMessageW(window_, kRunTasks, 0, 0) != FALSE;
  }

  void Quit() override {
    std::lock_guard lock(mu_);
    quit_ = true;
    if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }

 private:
  static core::Status Register(HINSTANCE module) {
    // The function-local static runs RegisterClassExW at most once per process; a failed
    // registration is kept, and every later Run fails with it.
    static const ATOM atom = [module] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &WindowsTray::Procedure;
      wc.hInstance = module;
      wc.lpszClassName = kTrayWindowClass;
      return ::RegisterClassExW(&wc);
    }();
    if (atom) return core::Ok();
    return std::unexpected(core::Error("register the tray's window class"));
  }

  NOTIFYICONDATAW IconData() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconID;
    return data;
  }

  void AddIcon() {
    NOTIFYICONDATAW data = IconData();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayNotification;
    data.hIcon = icon_;
    const std::wstring tip = windows::Wide(options_->tooltip);
    // Copying at most one character fewer than the buffer holds keeps the zero from data{} at the
    // end, so a long tooltip is cut rather than left unterminated.
    tip.copy(data.szTip, std::size(data.szTip) - 1);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return;  // no tray yet: TaskbarCreated brings it
    data.uVersion = NOTIFYICON_VERSION_4;
    // Decides how Notified reads lParam; it stays false when the shell refuses version 4.
    modern_ = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  }

  void RemoveIcon() {
    NOTIFYICONDATAW data = IconData();
    (void)::Shell_NotifyIconW(NIM_DELETE, &data);  // gone with the process anyway
  }

  void ShowMenu(int x, int y) {
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenuW(menu, MF_STRING, kTrayOpenCommand, windows::Wide(options_->openLabel).c_str());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, kTrayQuitCommand, windows::Wide(options_->quitLabel).c_str());
    // Without the foreground the menu would stay open when the user clicks elsewhere.
    ::SetForegroundWindow(window_);
    ::TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, x, y, window_, nullptr);
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
  }

  void Open() const {
    if (options_->open) options_->open();
  }

  void RunTasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mu_);
      // Swapping under the lock and running the tasks outside it lets a task call Post without
      // deadlocking on mu_.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  // A click: the shell of NOTIFYICON_VERSION_4 sends NIN_SELECT after the button's own messages
  // (Wine too), an older one only the button's messages. Only one of them is the click.
  void Notified(WPARAM wParam, LPARAM lParam) {
    // Version 4 puts the event in the low word, so Notify's MAKELPARAM(NIN_SELECT, 1) yields
    // NIN_SELECT. An older shell sends the message itself and no position, so the cursor's
    // position is used instead.
    const UINT event = modern_ ? LOWORD(lParam) : static_cast<UINT>(lParam);
    POINT at{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)};
    if (!modern_) ::GetCursorPos(&at);
    switch (event) {
      case NIN_SELECT:
      case NIN_KEYSELECT:
        // Each case acts in only one mode, so a version-4 click's WM_LBUTTONUP is ignored and only
        // its NIN_SELECT opens, once.
        if (modern_) Open();
        break;
      case WM_LBUTTONUP:
        if (!modern_) Open();
        break;
      case WM_CONTEXTMENU:
        if (modern_) ShowMenu(at.x, at.y);
        break;
      case WM_RBUTTONUP:
        if (!modern_) ShowMenu(at.x, at.y);
        break;
      default:
        break;
    }
  }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Explorer broadcasts this message after it restarts, so the icon is added again.
    if (message == taskbarCreated_ && message != 0) {
      AddIcon();
      return 0;
    }
    switch (message) {
      case kTrayNotification:
        Notified(wParam, lParam);
        return 0;
      case kRunTasks:
        RunTasks();
        return 0;
      case WM_COMMAND:
        if (LOWORD(wParam) == kTrayOpenCommand) Open();
        // Ends the loop the same way Quit's WM_CLOSE does.
        if (LOWORD(wParam) == kTrayQuitCommand) ::PostQuitMessage(0);
        return 0;
      case WM_CLOSE:
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WindowsTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(window, message, wParam, lParam);
  }

  std::mutex mu_;
  HWND window_ = nullptr;
  const TrayOptions* options_ = nullptr;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  // Only the loop's thread uses these.
  UINT taskbarCreated_ = 0;
  HICON icon_ = nullptr;
  bool modern_ = false;
};

}  // namespace

Tray& SystemTray() {
  // Never deleted, so the tray outlives static destruction.
  static auto* tray = new WindowsTray();
  return *tray;
}

}  // namespace quorvex::platform
