#include "platform/shortcut.h"

namespace quorvex::platform {

const core::Error ErrShortcutsNotSupported("shortcut files are not supported on this platform");

namespace {

class NoShortcutShells final : public ShortcutShells {
 public:
  core::Status With(const std::function<core::Status(ShortcutShell&)>&) override {
    return std::unexpected(ErrShortcutsNotSupported);
  }
};

}  // namespace

ShortcutShells& SystemShortcutShells() {
  static auto* shells = new NoShortcutShells();
  return *shells;
}

}  // namespace quorvex::platform
