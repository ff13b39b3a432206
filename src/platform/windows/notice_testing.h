// What the tests do to the program's message boxes and dialogs as its user would: find one by
// its title, read a box and answer it. The window may be another process's.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/text.h"

namespace quorvex::platform::windows::testing {

// The dialog window (a message box is one) titled `title`; null while none is up.
inline HWND FindDialog(std::string_view title) {
  struct Search {
    std::wstring title;
    HWND found = nullptr;
  } search{Wide(title)};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        wchar_t text[128] = {}, kind[32] = {};
        ::GetWindowTextW(window, text, 128);
        ::GetClassNameW(window, kind, 32);
        if (s.title == text && std::wstring_view(kind) == L"#32770") s.found = window;
        return s.found ? FALSE : TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The icon a message box shows: Windows gives its icon control the identifier 0x14, Wine 0x440.
inline HICON MessageBoxIcon(HWND box) {
  for (int id : {0x14, 0x440}) {
    if (auto icon = reinterpret_cast<HICON>(::SendDlgItemMessageW(box, id, STM_GETICON, 0, 0))) {
      return icon;
    }
  }
  return nullptr;
}

// The text of a message box titled `title`, which is then dismissed as the user would; nothing
// while none is up. No other program of the tests' shows a box of the program's title.
inline std::optional<std::string> AnswerMessageBox(std::string_view title) {
  HWND box = FindDialog(title);
  if (!box) return std::nullopt;
  wchar_t text[1024] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the box's text
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  return Utf8(text);
}

}  // namespace quorvex::platform::windows::testing
