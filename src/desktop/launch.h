// Starting a client's desktop application through the shell, and sending the user to the
// system's page of installed applications to remove one. A launch target is an absolute
// executable path or a packaged application's shell entry, "shell:AppsFolder\" and its
// application user model id.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "desktop/facilities.h"
#include "desktop/lookups.h"

namespace quorvex::desktop {

// What to start for a client id; "" when there is nothing.
std::string DesktopLaunchTarget(const Facilities& f, std::string_view clientId);

// Whether a launch button makes sense for the client whose application the detection found as
// `found`: found by its executable, or found (its version known or not) where a launch target is
// found for the client.
bool CanLaunchDesktop(const Facilities& f, std::string_view clientId,
                      const DesktopInstallation& found);

// Hands the target to the shell; the shell's error.
core::Status OpenDesktop(const Facilities& f, const core::Context& ctx, std::string_view target);

// Starts the client's desktop application; returns once the shell took the request.
core::Status LaunchDesktop(const Facilities& f, const core::Context& ctx,
                           std::string_view clientId);

// Opens the installed-applications page for a desktop client; `option` must be empty. An
// AppImage, which no software centre removes, is answered with how to remove it instead, and a
// Flatpak or Snap build with its own removal command when no software centre can be opened.
core::Status OpenDesktopUninstall(const Facilities& f, const core::Context& ctx,
                                  std::string_view clientId, std::string_view option);

// The packaged shell entry of an application user model id.
std::string AppsFolderTarget(std::string_view appUserModelId);

}  // namespace quorvex::desktop
