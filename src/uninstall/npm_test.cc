// A package that the real npm installed globally into a temporary prefix is recognised by its
// Linux layout, planned and removed by npm itself, and verified gone. The package is packed
// locally, so nothing is fetched.
#include <gtest/gtest.h>

#include "core/path.h"
#include "testsupport/setup.h"
#include "uninstall/testbed.h"

namespace quorvex::uninstall {
namespace {

using testing::Bed;
namespace fs = std::filesystem;

TEST(NpmUninstallTest, RemovesARealGlobalInstall) {
  // Without npm on PATH the test is reported as missing from setup instead of failing.
  auto npm = proc::LookPath("npm");
  if (!npm) return testsupport::MissingFromSetup("npm");
  Bed bed;
  const fs::path source = bed / "src";
  testsupport::WriteFileOrDie(source / "package.json",
                              R"({"name":"cline","version":"1.0.0","bin":{"cline":"cli.js"}})");
  testsupport::WriteFileOrDie(source / "cli.js", "#!/usr/bin/env node\nconsole.log('hi')\n");
  const fs::path prefix = bed / "prefix";
  bed.Env().Set("npm_config_cache", (bed / "npm-cache").string());
  bed.SetPath({core::PathFromUtf8(*npm).parent_path()});
  // Each npm run gets the bed's HOME and cache and runs in the bed, so npm reads no user config
  // and writes only inside the bed.
  auto run = [&](std::vector<std::string> args) {
    proc::Cmd cmd = proc::CurrentTools().Command(core::Context::Background(), *npm, args);
    cmd.env.push_back("HOME=" + bed.Home().string());
    cmd.env.push_back("npm_config_cache=" + (bed / "npm-cache").string());
    cmd.dir = bed / "";
    return cmd.RunCombined();
  };
  const proc::Outcome packed =
      run({"pack", "--pack-destination", (bed / "").string(), source.string()});
  ASSERT_TRUE(packed.status) << packed.out;
  const proc::Outcome installed =
      run({"install", "-g", "--prefix", prefix.string(), "--offline", "--no-audit", "--no-fund",
           (bed / "cline-1.0.0.tgz").string()});
  ASSERT_TRUE(installed.status) << installed.out;
  const fs::path command = prefix / "bin/cline";
  ASSERT_TRUE(fs::is_symlink(command)) << "npm links the command into the prefix's bin";

  const Removal r = bed.U().Plan("cline", command.string(), "");
  ASSERT_EQ(r.Reason, "");
  ASSERT_EQ(r.Steps.size(), 1u);
  // Args[4] is the value following --prefix in the planned npm command.
  EXPECT_EQ(r.Steps[0].Args[4], prefix.string());

  std::vector<install::Event> events;
  const core::Status done = bed.U().Uninstall(
      core::Context::Background(), r, [&](const install::Event& e) { events.push_back(e); });
  ASSERT_TRUE(done) << done.error().Text();
  // Two events are expected, the last one of kind "done".
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Kind, "done");
  // symlink_status also catches a link whose target is gone, so a dangling command link would fail
  // here.
  EXPECT_FALSE(fs::exists(fs::symlink_status(command)));
  EXPECT_FALSE(fs::exists(prefix / "lib/node_modules/cline"));
}

}  // namespace
}  // namespace quorvex::uninstall
