// A real global npm install through the runner, in the form the plans give, from the official
// registry into a temporary prefix.
#include <gtest/gtest.h>

#include "install/runner.h"
#include "platform/fake/environment.h"
#include "testsupport/fake_clock.h"
#include "testsupport/setup.h"
#include "testsupport/temp_dir.h"

namespace quorvex::install {
namespace {

// A small package with a command and no dependencies, pinned so the test sees one thing.
constexpr std::string_view kPackage = "semver";
// The test swaps the plan's "@latest" argument for this pinned form, so what the installed command
// prints at the end stays fixed.
constexpr std::string_view kPinned = "semver@7.6.3";

TEST(NpmInstallTest, InstallsAPackageGloballyThroughTheOfficialRegistryStep) {
  testsupport::TempDir prefix;
  platform::fake::FakeEnvironment env;
  // Copying the real environment lets npm find its PATH and Node.js; the prefix override then
  // sends the global install into the temporary folder instead of the machine's own.
  for (const auto& [name, value] : platform::SystemEnvironment().All()) env.Set(name, value);
  env.Set("npm_config_prefix", prefix.path().string());
  env.Set("npm_config_update_notifier", "false");
  platform::fake::FakeFolders folders(prefix.path());
  testsupport::FakeClock clock;
  proc::Tools tools(env, folders, platform::SystemProcesses(), clock,
                    platform::SystemProgramConvention());
  // Without npm in the search folders, the test ends through MissingFromSetup instead of failing.
  if (!tools.LookPath("npm")) return testsupport::MissingFromSetup("npm");

  // With npmFound true on Linux, NpmSteps gives the mirror step first and the official step
  // second, which is why index 1 is taken below.
  const auto steps =
      detail::NpmSteps(true, delivery::Source{.npm = std::string(kPackage)}, Host::kLinux);
  ASSERT_EQ(steps.size(), 2u);
  Step official = steps[1];
  ASSERT_EQ(official.Args.back(), "--registry=https://registry.npmjs.org");
  for (std::string& arg : official.Args) {
    // Only the package argument matches "semver@latest"; the flags and the registry stay as the
    // plan gave them.
    if (arg == std::string(kPackage) + "@latest") arg = kPinned;
  }
  ASSERT_EQ(official.Args, (std::vector<std::string>{"install", "-g", std::string(kPinned),
                                                     "--registry=https://registry.npmjs.org"}));

  std::vector<Event> events;
  const auto st = install::Run(
      core::Context::Background(), {official}, [&](const Event& e) { events.push_back(e); }, tools);
  ASSERT_TRUE(st) << st.error().Text();
  ASSERT_GE(events.size(), 2u);
  // There is a single step, so index 0 marks both the first event ("start") and the last one
  // ("done"), and every event between them must be a "line" of npm output.
  EXPECT_EQ(events.front(), (Event{0, "start", official.Label + "：" + official.Display}));
  EXPECT_EQ(events.back(), (Event{0, "done", "npm（官方源）"}));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].Kind, "line");

  // With npm_config_prefix set, a global install on Linux puts the package's command under
  // prefix/bin.
  const auto installed = prefix / "bin" / "semver";
  ASSERT_TRUE(std::filesystem::exists(installed));
  // Passing a version and a range makes the installed command print the version back, as the
  // expectation "1.2.3" shows, which proves the install runs.
  const auto out = tools.Output(core::Context::Background(), std::chrono::seconds(30),
                                installed.string(), {"1.2.3", "-r", ">=1.0.0"});
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_EQ(*out, "1.2.3");
}

}  // namespace
}  // namespace quorvex::install
