#include "platform/userenv.h"

#include <windows.h>

namespace quorvex::platform {

UserEnvironmentStore SystemUserEnvironmentStore() { return UserEnvironmentStore::Registry; }

// Every top-level window hears of the change, as the system's own environment editor announces
// it; a window that hangs is given up on after two seconds.
void AnnounceEnvironmentChange() {
  DWORD_PTR result = 0;
  (void)::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                              reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 2000,
                              &result);
}

}  // namespace quorvex::platform
