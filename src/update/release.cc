/*
 * Builds this build's update client from the compile-time base and key, the given version, and the
 * running build's OS and architecture.
 */
#include "update/release.h"

#include "platform/handover.h"

namespace quorvex::update {

Client ReleaseClient(std::string version) {
  const platform::BuildTarget build = platform::ThisBuild();
  return Client{.Base = QUORVEX_UPDATE_BASE,
                .Key = QUORVEX_UPDATE_KEY,
                .Version = std::move(version),
                .OS = std::string(build.os),
                .Arch = std::string(build.arch)};
}

}  // namespace quorvex::update
