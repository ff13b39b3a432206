#include "platform/userenv.h"

namespace quorvex::platform {

UserEnvironmentStore SystemUserEnvironmentStore() {
  return UserEnvironmentStore::EnvironmentDirectory;
}

// A login session reads environment.d when it starts; running programs are not told.
void AnnounceEnvironmentChange() {}

}  // namespace quorvex::platform
