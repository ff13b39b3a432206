// The benchmarks' view of their own memory: fields of /proc/self/status and the reset of the
// resident peak, so that a benchmark measures the peak of one step from what is resident before.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace quorvex::bench {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long StatusKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::atol(line.c_str() + field.size() + 1);
    }
  }
  return 0;
}

// Starts the peak of the resident memory afresh from what is resident now.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace quorvex::bench
