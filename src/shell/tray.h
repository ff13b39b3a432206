// The tray icon on a Linux desktop: a StatusNotifierItem on the session bus, with its menu over
// the D-Bus menu protocol, as KDE, GNOME's AppIndicator extension, Xfce and others show them. A
// plain click on the icon (and a middle click) opens the window, its tooltip names the program,
// and the menu opens the window or quits. The item registers with the desktop's tray host
// whenever one appears on the bus, also after the host restarts.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvex::shell {

struct TrayOptions {
  std::string id;             // the item's id ("quorvex-toolkit")
  std::string title;          // its title and tooltip
  GdkPixbuf* icon = nullptr;  // borrowed; drawn in the sizes trays use
  std::string openLabel, quitLabel;
  std::function<void()> open, quit;
};

class Tray {
 public:
  // On the session bus of this process; call on the main thread.
  explicit Tray(TrayOptions options);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::shell
