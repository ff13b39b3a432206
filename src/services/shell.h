// What the services ask of the desktop shell. The services hold this façade from start-up on,
// before the shell's application exists; every operation but Exists fails (or does nothing)
// until it does. The desktop shell implements it; tests use FakeShell.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::services {

// The events the services send, as contract.json lists them ("events"): an install's and an
// uninstall's step records, and "versions" once a version a listing gave up waiting for is read.
inline constexpr std::string_view kInstallEvent = "install";
inline constexpr std::string_view kUninstallEvent = "uninstall";
inline constexpr std::string_view kVersionsEvent = "versions";
inline constexpr std::string_view kEvents[] = {kInstallEvent, kUninstallEvent, kVersionsEvent};

class Shell {
 public:
  virtual ~Shell() = default;
  // Whether the shell's application has been created and not yet ended.
  virtual bool Exists() const = 0;
  // Opens an address in the system browser.
  virtual core::Status OpenURL(std::string_view url) = 0;
  // Puts text on the clipboard.
  virtual core::Status WriteClipboard(std::string_view text) = 0;
  virtual void SetWindowTitle(std::string_view title) = 0;
  // Sends a named event (one of kEvents) with its data (JSON text) to the user interface.
  virtual void Emit(std::string_view name, std::string_view dataJSON) = 0;
  // The folder the user picked; "" when the dialog was dismissed.
  virtual core::Result<std::string> ChooseFolder(std::string_view initial,
                                                 std::string_view title) = 0;
  // Ends the shell's run; callable from any thread.
  virtual void Quit() = 0;
};

// Opens the address through the shell, or fails with "application not running" while the
// shell's application does not exist.
core::Status OpenBrowser(Shell& shell, std::string_view url);

}  // namespace quorvex::services
