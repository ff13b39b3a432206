/*
 * Checks that the shell's application exists before asking it to open an address.
 */
#include "services/shell.h"

#include "services/errors.h"

namespace quorvex::services {

core::Status OpenBrowser(Shell& shell, std::string_view url) {
  if (!shell.Exists()) return std::unexpected(ErrAppNotRunning);
  return shell.OpenURL(url);
}

}  // namespace quorvex::services
