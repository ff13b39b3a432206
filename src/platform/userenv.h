// Where this system keeps the signed-in user's persistent environment variables, the ones that
// programs started later from the desktop receive, and how a change is announced.
#pragma once

namespace quorvex::platform {

enum class UserEnvironmentStore {
  // The values of HKCU\Environment (Windows).
  Registry,
  // The "*.conf" files of the systemd user environment, ~/.config/environment.d (Linux).
  EnvironmentDirectory,
};

UserEnvironmentStore SystemUserEnvironmentStore();

// Tells running programs that the user's environment changed (Windows broadcasts a settings
// change to every top-level window); nothing where the system has no such announcement. Its
// outcome is not observed.
void AnnounceEnvironmentChange();

}  // namespace quorvex::platform
