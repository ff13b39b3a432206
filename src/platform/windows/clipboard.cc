/*
 * Puts text on the Windows clipboard as UTF-16. The text is copied into movable global memory, the
 * clipboard is opened with retries, and its contents are replaced. The memory is freed on every
 * failure path; once SetClipboardData succeeds, the clipboard owns it.
 */
#include "platform/clipboard.h"

#include <windows.h>

#include <cstring>

#include "core/format.h"
#include "platform/windows/text.h"

namespace quorvex::platform {
namespace {

core::Error Failed(std::string_view op) {
  return core::Errorf("clipboard: %s: %s", op, windows::SystemMessage(::GetLastError()));
}

class WindowsClipboard final : public Clipboard {
 public:
  core::Status Write(std::string_view text) override {
    const std::wstring wide = windows::Wide(text);
    // One extra unit holds the terminating NUL, so "ab" takes 3 units, which is 6 bytes.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return std::unexpected(Failed("allocate"));
    std::memcpy(::GlobalLock(memory), wide.c_str(), bytes);
    ::GlobalUnlock(memory);
    // Another program may hold the clipboard for a moment.
    bool opened = false;
    // At most 10 tries with 20 ms sleeps between them, about 200 ms in all.
    for (int attempt = 0; attempt < 10 && !(opened = ::OpenClipboard(nullptr)); ++attempt) {
      ::Sleep(20);
    }
    if (!opened) {
      ::GlobalFree(memory);
      return std::unexpected(Failed("open"));
    }
    ::EmptyClipboard();
    const bool set = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    // The error is built before CloseClipboard, which could change the last error code.
    const core::Error failure = Failed("set");
    ::CloseClipboard();
    if (set) return core::Ok();  // the clipboard owns the memory now
    ::GlobalFree(memory);
    return std::unexpected(failure);
  }
};

}  // namespace

Clipboard& SystemClipboard() {
  static auto* clipboard = new WindowsClipboard();
  return *clipboard;
}

}  // namespace quorvex::platform
