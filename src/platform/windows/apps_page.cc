#include "platform/apps_page.h"

#include "platform/shell.h"

namespace quorvex::platform {

namespace {

// The Settings page of installed applications, where Windows removes them.
class SettingsAppsPage final : public AppsPage {
 public:
  core::Status Open(const core::Context& ctx) override {
    return SystemShell().Execute(ctx, "ms-settings:appsfeatures");
  }
};

}  // namespace

AppsPage& SystemAppsPage() {
  static auto* page = new SettingsAppsPage();
  return *page;
}

}  // namespace quorvex::platform
