// The version order judged by npm's semver package, which node runs from where scripts/setup
// puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/path.h"
#include "core/strings.h"
#include "json/encode.h"
#include "platform/environment.h"
#include "testsupport/setup.h"
#include "testsupport/tool_folder.h"
#include "versions/semver.h"

namespace quorvex::versions {
namespace {

// Every pair of a grid of versions, ordered by npm's semver package and by us.
TEST(SemverTest, CompareVersionsAgreesWithNpmSemver) {
  // A directory fixed at build time; without semver installed there, the test is reported as
  // missing from setup rather than failing.
  const std::filesystem::path oracle = QUORVEX_SEMVER_ORACLE;
  if (!std::filesystem::exists(oracle / "node_modules/semver/package.json")) {
    return testsupport::MissingFromSetup("npm's semver in " + core::Utf8(oracle));
  }
  std::vector<std::string> versions;
  // 9 cores times 19 suffixes give 171 versions, each compared with every other both ways and with
  // itself.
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
  // Only PATH is copied into the tool environment, so node can be found; the fallback keeps a path
  // when PATH is unset.
  tools.env.Set("PATH", platform::SystemEnvironment().Get("PATH").value_or("/usr/bin:/bin"));
  // semver.compare gives -1, 0 or 1, and adding 1 makes each pair one digit, so character j of row
  // i is the order of versions i and j.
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
      const int order = CompareVersions(versions[i], versions[j]);
      // Undoes the +1: '0' becomes -1 and '2' becomes 1.
      ASSERT_EQ((order > 0) - (order < 0), rows[i][j] - '0' - 1);
    }
  }
}

}  // namespace
}  // namespace quorvex::versions
