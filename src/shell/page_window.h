// The program's own window around its page, as the tray's shell (shell/tray_shell.h) drives
// it where the system can show one: made, shown and retitled on the tray's thread, which pumps
// its messages; events for the page may come from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::shell {

class PageWindow {
 public:
  virtual ~PageWindow() = default;
  // Restores the window when it is minimised, shows it and gives it the focus.
  virtual void Show() = 0;
  virtual void SetTitle(std::string_view title) = 0;
  // A named event (JSON data) for the page; callable from any thread.
  virtual void Emit(std::string_view name, std::string_view dataJSON) = 0;
};

// The payload (core::Error::As) of the error of a window that cannot be made because another
// program holds a file it loads: no repair helps, that program letting go does.
struct FileInUse {
  std::string name;  // the file's name, as the user sees it in the folder
};

// What becomes of a window once it was made, told on its thread from within its own calls (so
// neither may destroy the window; post that for later).
struct PageWindowEvents {
  std::function<void()> ready;                     // the page is asked for
  std::function<void(const core::Error&)> failed;  // the window cannot show the page after all
};

}  // namespace quorvex::shell
