// The program's presence on a desktop where it shows no window of its own: a tray icon with its
// tooltip and menu, and a hidden window behind it whose thread runs the program's user
// interface loop. A click on the icon, the menu's open entry and the tasks posted from other
// threads (a later start's hand-over) reach the program on that thread.
//
// Windows: the icon through Shell_NotifyIconW, its image the executable's icon resource, added
// again whenever Explorer restarts; the hidden window is a top-level window that is never shown
// (a message-only window would miss Explorer's restart). A click acts once, however many of the
// click's notifications the shell sends. Linux has no implementation: the GTK shell has its own
// tray (shell/tray.h).
#pragma once

#include <functional>
#include <string>

#include "core/error.h"

namespace quorvex::platform {

struct TrayOptions {
  std::string tooltip;
  std::string openLabel, quitLabel;  // the menu: open, a separator, quit
  // A click on the icon and the menu's open entry, on the loop's thread.
  std::function<void()> open;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon and runs the loop on the calling thread until Quit or the menu's quit entry;
  // `started` runs on that thread first. Fails only when the hidden window cannot be made: an
  // icon the desktop refuses now comes back when its tray starts.
  virtual core::Status Run(const TrayOptions& options, const std::function<void()>& started) = 0;
  // Runs `task` on the loop's thread, after what was posted before; false (and `task` dropped)
  // when no loop runs.
  virtual bool Post(std::function<void()> task) = 0;
  // Ends Run, the icon going with it; callable from any thread. Before Run, the next Run ends at
  // once.
  virtual void Quit() = 0;
};

Tray& SystemTray();

}  // namespace quorvex::platform
