// Facts about the computer itself.
#pragma once

#include <string>

namespace quorvex::platform {

// The computer's network name; "" when the system cannot tell it.
std::string HostName();

}  // namespace quorvex::platform
