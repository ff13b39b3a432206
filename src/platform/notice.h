// A message for the user in a window of the system's own (Windows: a message box), for a
// program that has no window of its own to say it in. Linux has no implementation: the program
// there has its window.
#pragma once

#include <string_view>

namespace quorvex::platform {

// What a notice tells, which its icon shows.
enum class NoticeKind {
  kInformation,  // how things are (the page went to the browser)
  kError,        // what failed (the program cannot start, the browser cannot open)
};

class Notice {
 public:
  virtual ~Notice() = default;
  // Shows `text` under `title` until the user dismisses it or Close is called; returns at once
  // where there is no desktop to show it on. One notice at a time.
  virtual void Show(std::string_view title, std::string_view text, NoticeKind kind) = 0;
  // Brings the notice being shown to the front; nothing when none is. Callable from any thread.
  virtual void Raise() = 0;
  // Dismisses the notice being shown, as the user would; nothing when none is. Callable from any
  // thread.
  virtual void Close() = 0;
};

Notice& SystemNotice();

}  // namespace quorvex::platform
