// Facts about the computer itself.
#pragma once

#include <ctime>
#include <string>

namespace quorvex::platform {

// The systems a component may keep forms of its own for (installers, uninstall layouts).
enum class System { kWindows, kLinux };

// The system this program runs on.
System ThisSystem();

// The computer's network name; "" when the system cannot tell it.
std::string HostName();

// `when` in the computer's time zone.
std::tm LocalTime(std::time_t when);

}  // namespace quorvex::platform
