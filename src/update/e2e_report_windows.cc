/*
 * Leaves path untouched: the helper reports nothing of itself on Windows.
 */
#include "update/e2e_report.h"

namespace quorvex::update::testing {

void ReportHelper(const std::filesystem::path&) {}

}  // namespace quorvex::update::testing
