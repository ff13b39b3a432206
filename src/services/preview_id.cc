/*
 * Makes preview ids as 26 Base32 characters drawn from the given random source.
 */
#include "services/preview_id.h"

namespace quorvex::services {

std::string NewPreviewID(core::Random& random) { return random.Base32(26); }

}  // namespace quorvex::services
