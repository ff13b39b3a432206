// Plays the desktop's shell and its user for the Windows program's tray, from another process:
//   tray_poke shown   exit status 0 once the program's icon is in the tray (within a generous
//                     while)
//   tray_poke click   one click on the icon
//   tray_poke quit    the menu, then its last entry taken with the keyboard (the entries are the
//                     tray test's: Wine keeps a menu's items in the process that made it)
// Exit status 1 when the tray's window or its menu never came.
#include <string_view>

#include "platform/windows/tray_testing.h"

namespace tray = quorvex::platform::windows::testing;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view what = argv[1];
  HWND window = tray::WaitForWindow(quorvex::platform::windows::kTrayWindowClass);
  if (!window) return 1;
  if (what == "shown") return tray::WaitForIcon(window) ? 0 : 1;
  if (what == "click") return tray::Click(window) ? 0 : 1;
  if (what != "quit") return 2;
  HWND menu = tray::OpenMenu(window);
  if (!menu) return 1;
  return tray::ChooseLast(menu) ? 0 : 1;
}
