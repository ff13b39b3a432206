#include "versions/semver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/strings.h"
#include "json/encode.h"
#include "platform/environment.h"
#include "testsupport/tool_folder.h"

namespace quorvex::versions {
namespace {

int Sign(int n) { return (n > 0) - (n < 0); }

// Each list is in ascending precedence; every pair must compare as its positions do.
TEST(SemverTest, CompareVersionsFollowsPrecedence) {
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
  for (const auto& [a, b] : std::vector<Equal>{{"1.2.3+build.1", "1.2.3+build.2"},
                                               {"v1.2.3", "1.2.3"},
                                               {"1.2.3-rc.1+x", "1.2.3-rc.1"}}) {
    SCOPED_TRACE(a + " = " + b);
    EXPECT_EQ(CompareVersions(a, b), 0);
  }
}

// Every pair of a grid of versions, ordered by npm's semver package and by us.
TEST(SemverTest, CompareVersionsAgreesWithNpmSemver) {
  const std::filesystem::path oracle = QUORVEX_SEMVER_ORACLE;
  if (!std::filesystem::exists(oracle / "node_modules/semver/package.json")) {
    if (std::getenv("CI")) FAIL() << "npm semver is missing in " << oracle << " (scripts/setup)";
    GTEST_SKIP() << "npm semver is missing in " << oracle << " (scripts/setup puts it there)";
  }
  std::vector<std::string> versions;
  for (const char* core :
       {"0.0.0", "0.0.1", "0.1.0", "1.0.0", "1.2.9", "1.2.10", "1.10.0", "10.0.0", "v2.0.0"}) {
    for (const char* pre :
         {"", "-0", "-1", "-10", "-2", "-alpha", "-alpha.1", "-alpha.beta", "-beta", "-beta.2",
          "-beta.11", "-rc.1", "-rc.1.1", "-a-b", "-A", "-z9", "-1a", "+build.1", "-rc.1+b"}) {
      versions.push_back(std::string(core) + pre);
    }
  }
  json::Array list(versions.begin(), versions.end());
  testsupport::ToolFolder tools;
  tools.env.Set("PATH", platform::SystemEnvironment().Get("PATH").value_or("/usr/bin:/bin"));
  const std::string script =
      "const semver = require(process.argv[1] + '/node_modules/semver');"
      "const vs = JSON.parse(process.argv[2]);"
      "console.log(vs.map(a => vs.map(b => semver.compare(a, b) + 1).join('')).join('\\n'));";
  const auto out = tools.tools.Output(core::Context::Background(), std::chrono::seconds(60), "node",
                                      {"-e", script, oracle.string(), json::Encode(list).value()});
  ASSERT_TRUE(out) << out.error().Text();
  std::vector<std::string> rows;
  for (std::string_view row : core::Split(*out, '\n')) rows.emplace_back(row);
  ASSERT_EQ(rows.size(), versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      SCOPED_TRACE(versions[i] + " vs " + versions[j]);
      ASSERT_EQ(Sign(CompareVersions(versions[i], versions[j])), rows[i][j] - '0' - 1);
    }
  }
}

TEST(SemverTest, CompareParts) {
  struct Case {
    std::string a, b;
    int want;
  };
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

}  // namespace
}  // namespace quorvex::versions
