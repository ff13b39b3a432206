/*
 * Answers the host queries for Linux: the host name and local time come from the C library, and
 * every Windows-only query answers empty, none or false.
 */
#include "platform/host.h"

#include <unistd.h>

#include <array>

namespace quorvex::platform {

System ThisSystem() { return System::kLinux; }

std::string HostName() {
  std::array<char, 256> name{};
  // The last byte is never written, so the zeroed array stays terminated even when a long name is
  // cut short.
  if (gethostname(name.data(), name.size() - 1) != 0) return "";
  return name.data();
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::filesystem::path SystemFolder() { return {}; }

std::optional<WindowsVersion> RunningWindowsVersion() { return std::nullopt; }

bool NativeMachineIsArm64() { return false; }

}  // namespace quorvex::platform
