/*
 * Checks that every listed client's installer commands fetch their scripts over https, both the
 * Windows command and the Linux command.
 */
#include "delivery/sources.h"

#include <gtest/gtest.h>

namespace quorvex::delivery {
namespace {

TEST(SourcesTest, InstallerAddressesAreHttps) {
  for (const char* id : {"claude-code", "codex", "grok", "hermes", "openclaw"}) {
    SCOPED_TRACE(id);
    const auto row = SourceFor(id, "");
    // ASSERT returns from the whole test on a missing row, so later ids go unchecked and row is
    // never dereferenced empty.
    ASSERT_TRUE(row);
    EXPECT_NE(row->nativeWin.find("irm https://"), std::string::npos);
    EXPECT_NE(row->nativeLinux.find("-fsSL https://"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvex::delivery
