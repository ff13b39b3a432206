#include "platform/notice.h"

#include <windows.h>

#include <atomic>

#include "platform/windows/text.h"

namespace quorvex::platform {
namespace {

class MessageBoxNotice final : public Notice {
 public:
  void Show(std::string_view title, std::string_view text, NoticeKind kind) override {
    shownOn_ = ::GetCurrentThreadId();
    const UINT icon = kind == NoticeKind::kError ? MB_ICONERROR : MB_ICONINFORMATION;
    (void)::MessageBoxW(nullptr, windows::Wide(text).c_str(), windows::Wide(title).c_str(),
                        MB_OK | icon | MB_SETFOREGROUND);  // only OK to answer
    shownOn_ = 0;
  }

  // A later start allowed us the foreground before it handed over.
  void Raise() override {
    EachShownWindow(+[](HWND window) { ::SetForegroundWindow(window); });
  }

  void Close() override {
    EachShownWindow(+[](HWND window) { ::PostMessageW(window, WM_CLOSE, 0, 0); });
  }

 private:
  // The message box is the one visible top-level window of the thread that shows it.
  void EachShownWindow(void (*action)(HWND)) {
    const DWORD thread = shownOn_;
    if (thread == 0) return;
    ::EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
          if (::IsWindowVisible(window)) reinterpret_cast<void (*)(HWND)>(param)(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(action));
  }

  std::atomic<DWORD> shownOn_{0};
};

}  // namespace

Notice& SystemNotice() {
  static auto* notice = new MessageBoxNotice();
  return *notice;
}

}  // namespace quorvex::platform
