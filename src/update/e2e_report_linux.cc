/*
 * Writes each open descriptor from /proc/self/fd as number and link target, then whether this
 * process leads its own session, to path.
 */
#include <unistd.h>

#include <fstream>
#include <string>

#include "update/e2e_report.h"

namespace quorvex::update::testing {

void ReportHelper(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::string report;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    // The listing's own descriptor is a folder under /proc.
    if (target.string().starts_with("/proc/")) continue;
    report += e.path().filename().string() + " " + target.string() + "\n";
  }
  // A session leader's session id equals its own pid.
  report += ::getsid(0) == ::getpid() ? "own session\n" : "shared session\n";
  std::ofstream(path) << report;
}

}  // namespace quorvex::update::testing
