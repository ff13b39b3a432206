// What the tests do to the tray as the desktop's shell and its user would: the notifications of a
// click and of the menu's key, the menu's entries and a choice among them, and the shell's own
// answer to whether the icon is there. The tray may be another process's.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/text.h"
#include "platform/windows/tray.h"

namespace quorvex::platform::windows::testing {

// The first top-level window of `className` within a generous while; null when none came.
inline HWND WaitForWindow(const wchar_t* className) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND found = ::FindWindowW(className, nullptr)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// Whether the shell holds the tray's icon: changing nothing of it succeeds only then.
inline bool IconShown(HWND tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray;
  data.uID = 1;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Whether the icon comes to the tray within a generous while (the desktop's tray may start
// after the program).
inline bool WaitForIcon(HWND tray) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!IconShown(tray)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A notification as the shell of NOTIFYICON_VERSION_4 sends it: the event in the low word.
inline bool Notify(HWND tray, UINT event) {
  return ::PostMessageW(tray, kTrayNotification, 0, MAKELPARAM(event, 1)) != FALSE;
}

// One click on the icon: Wine, as Windows, sends the button's messages and then NIN_SELECT.
inline bool Click(HWND tray) {
  return Notify(tray, WM_LBUTTONDOWN) && Notify(tray, WM_LBUTTONUP) && Notify(tray, NIN_SELECT);
}

// Opens the tray's menu as a right click does; its window once it is up, or null.
inline HWND OpenMenu(HWND tray) {
  if (!Notify(tray, WM_CONTEXTMENU)) return nullptr;
  return WaitForWindow(L"#32768");
}

// The entries of an open menu, a separator as "".
inline std::vector<std::string> MenuEntries(HWND menuWindow) {
  auto* menu = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
  std::vector<std::string> entries;
  for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    if (!(::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)) {
      ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    }
    entries.push_back(Utf8(text));
  }
  return entries;
}

// Takes the menu's last entry with the keyboard, as the user would.
inline bool ChooseLast(HWND menuWindow) {
  return ::PostMessageW(menuWindow, WM_KEYDOWN, VK_UP, 0) &&
         ::PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
}

}  // namespace quorvex::platform::windows::testing
