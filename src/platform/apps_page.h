// The system's page of installed applications, where the user removes a desktop application the
// toolkit did not install: Windows' installed-apps settings; on Linux the desktop's software
// centre (GNOME Software, KDE Discover), or, when none is installed, a text naming the package
// manager that removes it instead.
#pragma once

#include "core/context.h"
#include "core/error.h"

namespace quorvex::platform {

class AppsPage {
 public:
  virtual ~AppsPage() = default;
  // Returns once the page was handed over; nothing waits for it.
  virtual core::Status Open(const core::Context& ctx) = 0;
};

AppsPage& SystemAppsPage();

}  // namespace quorvex::platform
