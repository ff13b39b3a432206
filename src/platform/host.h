// Facts about the computer itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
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

// The system's own folder of programs (Windows: System32, which holds its PowerShell); empty on
// a system without one.
std::filesystem::path SystemFolder();

// The Windows version that runs, from the kernel's version query (which no compatibility setting
// of the program changes); none on another system.
struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};
std::optional<WindowsVersion> RunningWindowsVersion();

// Whether the computer's own processor is ARM64, as the system tells the machine a process runs
// natively on; false when it cannot tell.
bool NativeMachineIsArm64();

}  // namespace quorvex::platform
