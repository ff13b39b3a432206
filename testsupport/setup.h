// For the tests that need what scripts/setup installs (npm, the pinned clients, sqlite3, zstd,
// systemd's generator, the conformance suites). scripts/test runs the setup first and says so
// through QUORVEX_TEST_REQUIRE_SETUP, so there a missing piece is a fault of the setup and fails
// the test; on a developer's partial machine the test is skipped with the reason.
#pragma once

#include <string_view>

namespace quorvex::testsupport {

// Whether this run must have everything scripts/setup installs.
bool SetupRequired();

// Fails the test (under scripts/test) or skips it: `what` is missing. Call it from SetUp, or
// return right after it in a test's body.
void MissingFromSetup(std::string_view what);

}  // namespace quorvex::testsupport
