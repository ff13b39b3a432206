/*
 * Pins the version helpers with tables. It covers precedence chains, whose every pair must compare
 * as their positions do, and CompareParts on package-style texts. It also covers which texts count
 * as semantic or package versions, and how KnownVersion treats the unknown marker.
 */
#include "versions/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::versions {
namespace {

// Only the sign of an order is specified, so results are normalized before comparing.
int Sign(int n) { return (n > 0) - (n < 0); }

// Each list is in ascending precedence; every pair must compare as its positions do.
TEST(SemverTest, CompareVersionsFollowsPrecedence) {
  // Each chain is compared in all i,j pairs, each element with itself included, so one misplaced
  // element fails several pairs.
  const std::vector<std::vector<std::string>> chains = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"0.9.9", "1.2.9", "1.2.10", "v1.10.0", "2.0.0-0", "2.0.0", "10.0.0"},
      {"1.2.3-beta.1", "1.2.3"},
      {"1.2.3-1", "1.2.3-2", "1.2.3-10", "1.2.3-a"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        SCOPED_TRACE(chain[i] + " vs " + chain[j]);
        EXPECT_EQ(Sign(CompareVersions(chain[i], chain[j])), Sign(static_cast<int>(i) - int(j)));
      }
    }
  }
  struct Equal {
    std::string a, b;
  };
  // Build data and a leading v never change the order.
  for (const auto& [a, b] : std::vector<Equal>{{"1.2.3+build.1", "1.2.3+build.2"},
                                               {"v1.2.3", "1.2.3"},
                                               {"1.2.3-rc.1+x", "1.2.3-rc.1"}}) {
    SCOPED_TRACE(a + " = " + b);
    EXPECT_EQ(CompareVersions(a, b), 0);
  }
}

TEST(SemverTest, CompareParts) {
  struct Case {
    std::string a, b;
    int want;
  };
  // "01" ranks above "1" because a longer digit run wins, even with leading zeros.
  const std::vector<Case> cases = {
      {"1.2.3.0", "1.2.3.0", 0},
      {"1.2.10.0", "1.2.9.0", 1},
      {"1.2", "1.2.0", -1},
      {"01", "1", 1},
      {"1", "a", -1},
      {"b", "a", 1},
      {"0.12.3.0", "0.12.3.1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(Sign(CompareParts(c.a, c.b)), c.want);
  }
}

TEST(SemverTest, Forms) {
  struct Case {
    std::string text;
    bool semantic;
    bool package;
  };
  // "01.2.3" is a package version but not a semantic one, and "v1.2.3" is only semantic; five
  // parts, a stray space or a non-ASCII byte make neither.
  const std::vector<Case> cases = {
      {"1.2.3", true, true},           {"v1.2.3", true, false},   {"0.0.0", true, true},
      {"01.2.3", false, true},         {"1.2", false, false},     {"1.2.3.4", false, true},
      {"1.2.3-rc.1+b-7", true, false}, {"1.2.3-", false, false},  {"1.2.3-a..b", false, false},
      {"1.2.3+", false, false},        {"1.2.3-ü", false, false}, {"", false, false},
      {"1.2.x", false, false},         {" 1.2.3", false, false},  {"1.2.3.4.5", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValidVersion(c.text), c.semantic);
    EXPECT_EQ(PackageVersion(c.text), c.package);
  }
  EXPECT_EQ(Major("v2.0.1"), "2");
  EXPECT_EQ(Major("17"), "17");
}

TEST(SemverTest, KnownVersionIsNeitherAbsentNorUnknown) {
  struct Case {
    std::string text;
    bool known;
  };
  const std::vector<Case> cases = {
      {"", false}, {"?", false}, {"1.2.3", true}, {"??", true}, {"26.1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KnownVersion(c.text), c.known);
  }
}

}  // namespace
}  // namespace quorvex::versions
