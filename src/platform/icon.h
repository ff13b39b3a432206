// The program's own icon, as the executable's resources carry it (icon group 3), for the
// windows and the tray icon that show the program. Windows only.
#pragma once

#include <windows.h>

namespace quorvex::platform::windows {

// The icon drawn for `width` x `height` pixels from the group's image of the nearest size; the
// system's application icon for a program without one. The caller destroys neither: the
// program keeps its icons while it runs.
HICON ProgramIcon(int width, int height);

}  // namespace quorvex::platform::windows
