// The update client of this build: the download area and the release-verification key are
// fixed when a release is built (QUORVEX_UPDATE_BASE, QUORVEX_UPDATE_KEY); nothing at run time
// changes them. A build without a key is not enabled and never checks.
#pragma once

#include <string>

#include "update/client.h"

namespace quorvex::update {

Client ReleaseClient(std::string version);

}  // namespace quorvex::update
