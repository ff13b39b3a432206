/*
 * Checks ApplicationID against a table of origins: plain, with uppercase, port and path, a hyphen,
 * a numeric address, a character outside the allowed set, and an empty string.
 */
#include "shell/identity.h"

#include <gtest/gtest.h>

namespace quorvex::shell {
namespace {

TEST(ApplicationID, ReverseDomainOfTheWebOrigin) {
  struct Case {
    std::string origin, want;
  };
  for (const Case& c : std::vector<Case>{
           {"https://quorvex.example", "example.quorvex.Toolkit"},
           {"https://www.Quorvex.example:8443/path", "example.quorvex.www.Toolkit"},
           {"https://my-relay.example", "example.my-relay.Toolkit"},
           {"http://127.0.0.1:5000", "_1._0._0._127.Toolkit"},
           {"https://we+ird.example", "example.we_ird.Toolkit"},
           {"", "local.Toolkit"},
       }) {
    // Names the origin of a failing case, since all cases share one loop.
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(ApplicationID(c.origin), c.want);
  }
}

}  // namespace
}  // namespace quorvex::shell
