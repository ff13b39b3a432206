// What the tray's hidden window answers to, named here so that a test can send it what the
// desktop's shell would: the icon's notifications and the menu's commands.
#pragma once

#include <windows.h>

namespace quorvex::platform::windows {

// The hidden window's class; the window itself has no title.
inline constexpr wchar_t kTrayWindowClass[] = L"QuorvexToolkitTray";
// The icon's notifications: with NOTIFYICON_VERSION_4 the low word of lParam is the event
// (NIN_SELECT, WM_CONTEXTMENU, the mouse's messages), the high word the icon's id.
inline constexpr UINT kTrayNotification = WM_APP + 1;
// The menu's commands, as WM_COMMAND sends them.
inline constexpr UINT kTrayOpenCommand = 1;
inline constexpr UINT kTrayQuitCommand = 2;

}  // namespace quorvex::platform::windows
