// What the end-to-end program's helper reports of itself for the test, written to `path`: on
// Linux each descriptor it holds with its target, and whether it leads its own session; on
// Windows nothing (the hand-over's own test checks what a helper inherits there).
#pragma once

#include <filesystem>

namespace quorvex::update::testing {

void ReportHelper(const std::filesystem::path& path);

}  // namespace quorvex::update::testing
