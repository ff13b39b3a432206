// The ids of the services' pending previews: 26 characters, each drawn uniformly from the RFC 4648
// Base32 alphabet (upper-case letters and the digits 2 to 7) by a cryptographically secure source.
#pragma once

#include <string>

#include "core/random.h"

namespace quorvex::services {

std::string NewPreviewID(core::Random& random = core::SystemRandom());

}  // namespace quorvex::services
