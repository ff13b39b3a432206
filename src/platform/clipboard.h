// The desktop's clipboard, for the page in the user's browser, which reaches it only through the
// program. Windows: the clipboard's Unicode text. Linux has no implementation: the GTK shell uses
// its own clipboard.
#pragma once

#include <string_view>

#include "core/error.h"

namespace quorvex::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces what the clipboard holds with `text` (UTF-8).
  virtual core::Status Write(std::string_view text) = 0;
};

Clipboard& SystemClipboard();

}  // namespace quorvex::platform
