// Facts about the computer itself.
#pragma once

#include <ctime>
#include <string>

namespace quorvex::platform {

// The computer's network name; "" when the system cannot tell it.
std::string HostName();

// `when` in the computer's time zone.
std::tm LocalTime(std::time_t when);

}  // namespace quorvex::platform
