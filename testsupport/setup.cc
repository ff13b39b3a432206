/*
 * Fails or skips a test whose installed tool is missing, by whether the variable is set.
 */
#include "testsupport/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvex::testsupport {

bool SetupRequired() { return std::getenv("QUORVEX_TEST_REQUIRE_SETUP") != nullptr; }

void MissingFromSetup(std::string_view what) {
  // FAIL returns from this function, so a required run fails without also skipping.
  if (SetupRequired()) FAIL() << what << " is missing, though scripts/setup installs it";
  GTEST_SKIP() << what << " is missing (scripts/setup installs it)";
}

}  // namespace quorvex::testsupport
