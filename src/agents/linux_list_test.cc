// The list's desktop clients over a Linux home, found by the system's own listing of installed
// applications.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "agents/list.h"
#include "agents/manager_testing.h"
#include "desktop/launch.h"
#include "desktop/linux_world_test.h"

namespace quorvex::agents {
namespace {

// The desktop clients of a Linux home are found as the user installed them, with their versions,
// and each can be launched: the listing and the launch use the same discovery.
TEST(AllTest, FindsTheDesktopClientsOfALinuxHome) {
  desktop::testing::LinuxMachine m;
  testing::Machine machine(m.dir.path());
  const std::string workbuddy = m.Program("home/Applications/WorkBuddy-2.3.0-x86_64.AppImage");
  const std::string codebuddy = m.Program("opt/CodeBuddy/codebuddy");
  m.Entry("usr/share/applications/codebuddy.desktop", "Name=CodeBuddy\nExec=" + codebuddy + " %F");
  const std::string claude = m.Program("opt/Claude/claude-desktop");
  const auto claudeEntry =
      m.Entry("usr/share/applications/claude-desktop.desktop", "Name=Claude\nExec=" + claude);
  m.Dpkg("claude-desktop", "0.14.10", claudeEntry);
  const std::string deepseek = m.Program("home/Downloads/DeepSeek-Harness-1.1.0.AppImage");
  const std::string cline = m.Program("home/.local/bin/cline-app");
  m.Entry("home/Desktop/cline.desktop", "Name=Cline\nExec=cline-app");
  const std::string cherry = m.Program("opt/Cherry Studio/cherrystudio");
  m.Entry("home/.local/share/applications/cherry.desktop",
          "Name=Cherry Studio\nExec=\"" + cherry + "\" %U");
  m.roots.programFolders.push_back(m.home / ".local/bin");

  struct Case {
    std::string id, version, path;
  } cases[] = {
      {"workbuddy", "2.3.0", workbuddy},
      {"codebuddy", "?", codebuddy},
      {"claude-desktop", "0.14.10", claude},
      {"deepseek-desktop", "1.1.0", deepseek},
      {"cline", "?", cline},
      {"cherry-studio", "?", cherry},
  };
  const auto apps = platform::MakeInstalledApps(m.roots, platform::SystemProcesses());
  const desktop::Facilities f = m.On(m.clock, apps.get());
  for (const AgentPtr& agent : All(machine.Deps(), f)) {
    const std::string id = agent->Info().ID;
    const auto c =
        std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return c.id == id; });
    if (c == std::end(cases)) continue;
    SCOPED_TRACE(id);
    const Detection d = agent->Detect(core::Context::Background());
    EXPECT_TRUE(d.Installed);
    EXPECT_EQ(d.Desktop, c->version);
    // Claude desktop's and DeepSeek Harness's detections hold no executable; their launch
    // targets say where they are.
    if (id != "claude-desktop" && id != "deepseek-desktop") {
      EXPECT_EQ(d.DesktopPath, c->path);
    }
    EXPECT_EQ(desktop::DesktopLaunchTarget(f, id), c->path);
  }
}

}  // namespace
}  // namespace quorvex::agents
